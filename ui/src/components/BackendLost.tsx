// The one state shown when the backend no longer answers (its event stream is gone and a probe got
// no answer): what it means and what the user can do. It goes away when the stream is back.
import { useSyncExternalStore } from "react";
import { useT } from "../i18n";
import { backendLiveness, type Liveness } from "../shell";
import { DialogDescription, DialogShell, DialogTitle } from "./DialogShell";

const noLiveness = (): (() => void) => () => {};
const alwaysLive = (): Liveness => "live";

/** "lost" while the backend does not answer (always "live" in the native window). */
export function useBackendLiveness(): Liveness {
  const liveness = backendLiveness();
  return useSyncExternalStore(
    liveness ? (fn) => liveness.subscribe(fn) : noLiveness,
    liveness ? () => liveness.get() : alwaysLive,
  );
}

export function BackendLost() {
  const t = useT();
  if (useBackendLiveness() !== "lost") return null;
  return (
    <DialogShell testId="backend-lost" tone="red" alert maintenanceExempt>
      <DialogTitle>{t("app.backendLost.title")}</DialogTitle>
      <DialogDescription>{t("app.backendLost.text")}</DialogDescription>
      <p>{t("app.backendLost.whatToDo")}</p>
      <p className="muted" role="status">
        <span className="spinner" aria-hidden /> {t("app.backendLost.retrying")}
      </p>
      <div className="actions">
        <button type="button" className="primary" data-testid="backend-lost-reload" onClick={() => location.reload()}>
          {t("app.reload")}
        </button>
      </div>
    </DialogShell>
  );
}
