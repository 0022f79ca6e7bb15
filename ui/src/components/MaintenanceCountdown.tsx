// The countdown before a maintenance shut-down: 10 s, then the bot is stopped and the account
// session ends; the saved token is kept so the session comes back once the service is online.
import { useEffect, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { resetAccountState } from "../auth/services";
import { withLimit } from "../boot/gauge";
import { useT } from "../i18n";
import { stopStatusPolling } from "../maintenance/status";
import { setToken } from "../service/http";
import { useAccountStore } from "../stores/account";
import { useAppStore, type MaintenanceShutdown } from "../stores/app";
import { botStopped } from "../maintenance/busy";
import { DialogShell, DialogTitle } from "./DialogShell";
import { reasonText } from "./MaintenanceCard";

/** Hooks of the areas that take part: the circuit editor's pending save, the run store's reset. */
export const shutdownHooks = { flushEditors: async (): Promise<void> => {}, botStopped, resetRun: (): void => {} };
export const countdownTimings = { seconds: 10, tickMs: 1_000, stopMs: 3_000 };

export function MaintenanceCountdown({ record, onDone }: { record: MaintenanceShutdown; onDone: (r: MaintenanceShutdown) => void }) {
  const t = useT();
  const [left, setLeft] = useState(countdownTimings.seconds);
  const fired = useRef(false);
  useEffect(() => {
    const timer = setInterval(() => setLeft((s) => Math.max(0, s - 1)), countdownTimings.tickMs);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (left > 0 || fired.current) return;
    fired.current = true;
    void (async () => {
      await shutdownHooks.flushEditors().catch(() => {});
      if (!shutdownHooks.botStopped()) await withLimit(backendApi.botStop().catch(() => {}), countdownTimings.stopMs);
      shutdownHooks.resetRun();
      const app = useAppStore.getState();
      onDone(record);
      app.setScreen("welcome");
      app.clearUpdateAvailable();
      app.clearMaintenanceShutdown();
      stopStatusPolling();
      setToken(null); // the stored token stays in the credential store
      await resetAccountState();
      useAccountStore.getState().logout();
    })();
  }, [left, record, onDone]);
  return (
    <DialogShell testId="maintenance-countdown" tone="amber" maintenanceExempt>
        <DialogTitle>{record.title ?? t("maintenance.countdownTitle")}</DialogTitle>
        <p>{reasonText(t, record) ?? t("maintenance.countdownSubtitle")}</p>
        <div className="gauge">
          <div className="bar" style={{ width: `${(left / countdownTimings.seconds) * 100}%` }} />
        </div>
        <p className="gauge-label">{left > 0 ? `${t("maintenance.gaugeLabel")} · ${left}` : t("maintenance.shuttingDown")}</p>
    </DialogShell>
  );
}
