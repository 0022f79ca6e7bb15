// The root of the UI tree: server check, session restore, component bootstrap, then the
// welcome screen or the main screen.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { appVersion, logLine } from "../api/plugins";
import { restoreSession } from "../auth/authClient";
import { cloudGate } from "../auth/cloudGate";
import { signOutEverywhere } from "../auth/session";
import { ComponentBootstrap, componentLabel, INITIAL_BOOTSTRAP, type BootstrapState } from "../bootstrap/components";
import { MaintenanceCard } from "../components/MaintenanceCard";
import { MaintenanceCountdown } from "../components/MaintenanceCountdown";
import { onDragStrip, WelcomeFrame } from "../components/WelcomeFrame";
import { WelcomeScreen } from "../components/WelcomeScreen";
import { UpdateLaunchDialog, UpdateRequiredDialog, updateView } from "../components/UpdateDialogs";
import { loadScreenTexts, t as tr, useT } from "../i18n";
import { applyAccountLocale } from "../i18n/locale";
import { emitJournalEvent } from "../journal/emit";
import { readBootStatus, type ServiceStatus } from "../maintenance/status";
import { useBusyStore } from "../maintenance/busy";
import { optionalOffer, startOptionalOffer, useOptionalOfferActive } from "../maintenance/optionalOffer";
import { checkForUpdate } from "../maintenance/update";
import { listen } from "../shell";
import { BackendLost } from "../components/BackendLost";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { installCloseHandler } from "./closeHandler";
import { BootLatches } from "./decision";
import { enterAfterSignIn } from "./enter";
import { StartupGauge, withLimit } from "./gauge";
import { LoadingOverlay } from "./LoadingOverlay";
import { presenceTexts } from "../settingsScreen/discord";

// the map screen and everything under it load once it is asked for, not with the sign-in screen
// the main screen comes with its texts (a part that does not load leaves its keys to the fallback)
const MainScreen = lazy(() =>
  Promise.all([import("../components/MainScreen"), loadScreenTexts().catch((err: unknown) => console.error("❌ Table de textes illisible :", err))]).then(([m]) => ({ default: m.MainScreen })),
);

export const LAST_VERSION_KEY = "pellmora.lastVersion";
export const rootTimings = { restoreMs: 15_000, settleMs: 400 };

let settingsListenerStarted = false;

export function Root() {
  const t = useT();
  const screen = useAppStore((s) => s.currentScreen);
  const locale = useAppStore((s) => s.locale);
  const update = useAppStore((s) => s.updateAvailable);
  const shutdown = useAppStore((s) => s.maintenanceShutdown);
  const userId = useAccountStore((s) => s.user?.id ?? null);
  const [preflightDone, setPreflightDone] = useState(false);
  const [maintenance, setMaintenance] = useState<ServiceStatus | null>(null);
  const [restoring, setRestoring] = useState(true);
  const [restoreProgress, setRestoreProgress] = useState(0);
  const [sessionPassed, setSessionPassed] = useState(false);
  const [unreachable, setUnreachable] = useState(false);
  const [bootstrap, setBootstrap] = useState<BootstrapState>(INITIAL_BOOTSTRAP);
  const latches = useRef(new BootLatches());
  const runner = useMemo(() => new ComponentBootstrap(setBootstrap), []);

  const optionalActive = useOptionalOfferActive();
  const botStopped = useBusyStore((s) => s.botState === "stopped");
  const current = useAppStore((s) => s.currentVersion);
  useEffect(() => installCloseHandler(), []);
  useEffect(() => startOptionalOffer(), []);

  useEffect(() => {
    backendApi.setDiscordPresenceTexts(presenceTexts(tr)).catch((err: unknown) => console.warn("⚠️ Textes de présence Discord :", err));
  }, [locale]);

  useEffect(() => {
    if (settingsListenerStarted) return;
    settingsListenerStarted = true;
    listen("settings:refreshed", () => {
      console.info("[settings] Settings refreshed depuis cloud, invalidation des stores");
      applyAccountLocale().catch((err: unknown) => console.warn("⚠️ Langue du compte :", err));
    }).catch(() => {});
  }, []);

  // Server check and version check.
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const status = await readBootStatus();
      if (cancelled) return;
      if (status && status.status !== "online") setMaintenance(status);
      try {
        const version = await appVersion();
        useAppStore.getState().setCurrentVersion(version);
        const last = localStorage.getItem(LAST_VERSION_KEY);
        if (last && last !== version) emitJournalEvent("appUpdated", { version });
        localStorage.setItem(LAST_VERSION_KEY, version);
        if (!status || status.status === "online") {
          const offer = await checkForUpdate(version, status, () => emitJournalEvent("updateCheckFailed"));
          if (offer && !cancelled) {
            emitJournalEvent("updateAvailable", { version: offer.version });
            useAppStore.getState().setUpdateAvailable({ ...offer, confirmed: true });
          }
        }
      } catch {
        // ignored
      }
      if (!cancelled) setPreflightDone(true);
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  const decision = latches.current.update({
    preflightDone,
    maintenance: !!maintenance && maintenance.status !== "online",
    updateBlocking: screen === "welcome" && !!update?.confirmed,
    restoring,
    mapRequested: screen === "map",
    componentsReady: bootstrap.status === "ready",
  });

  useEffect(() => {
    if (decision.screen === "blocked" && latches.current.blockedByMaintenance && restoring) setRestoring(false);
  }, [decision.screen, restoring]);

  // Session restore.
  const restoreStarted = useRef(false);
  useEffect(() => {
    if (!decision.restoreOn || decision.screen === "blocked" || restoreStarted.current || !restoring) return;
    restoreStarted.current = true;
    let cancelled = false;
    void (async () => {
      const gauge = new StartupGauge(["session", "profile"], setRestoreProgress);
      const controller = new AbortController();
      const result = await withLimit(restoreSession(controller.signal), rootTimings.restoreMs, () => controller.abort());
      if (cancelled) return;
      if (result === "timeout" || result.kind === "unreachable") return setUnreachable(true);
      if (result.kind !== "session") return setRestoring(false);
      gauge.pass("session");
      setSessionPassed(true);
      await enterAfterSignIn(result.user, (step) => gauge.pass(step));
      gauge.finish();
      logLine(gauge.timingLine());
      if (!cancelled) setRestoring(false);
    })();
    return () => {
      cancelled = true;
    };
  }, [decision.restoreOn, decision.screen, restoring]);

  // Component bootstrap for the signed-in account.
  useEffect(() => {
    if (!decision.componentsOn) return;
    if (!userId) return runner.invalidate();
    void runner.run();
  }, [decision.componentsOn, userId, runner]);
  useEffect(() => () => runner.invalidate(), [runner]);
  useEffect(() => cloudGate.setComponentsReady(bootstrap.status === "ready"), [bootstrap.status]);
  useEffect(() => {
    if (bootstrap.errorKind !== "session") return;
    useAccountStore.getState().logout();
    useAppStore.getState().closeOverlay();
    useAppStore.getState().setScreen("welcome");
    void signOutEverywhere();
  }, [bootstrap.errorKind]);

  // the end of a maintenance runs once at a time; a failure still shows the sign-in card
  const endingMaintenance = useRef(false);
  const onMaintenanceOver = useCallback(async (last: ServiceStatus) => {
    if (endingMaintenance.current) return;
    endingMaintenance.current = true;
    try {
      const version = useAppStore.getState().currentVersion ?? (await appVersion().catch(() => null));
      if (version) useAppStore.getState().setCurrentVersion(version);
      const offer = version ? await checkForUpdate(version, last) : null;
      if (offer) useAppStore.getState().setUpdateAvailable({ ...offer, confirmed: true });
      else {
        const controller = new AbortController();
        const result = await withLimit(restoreSession(controller.signal), rootTimings.restoreMs, () => controller.abort());
        if (result !== "timeout" && result.kind === "session") await enterAfterSignIn(result.user);
      }
    } catch (err) {
      console.warn("⚠️ Fin de maintenance :", err);
    } finally {
      endingMaintenance.current = false;
      setMaintenance(null);
    }
  }, []);

  const overlay = (() => {
    if (decision.screen === "preflight") return <LoadingOverlay progress={0} text={t("app.checkingServer")} />;
    if (decision.screen === "restore")
      return unreachable ? (
        <LoadingOverlay progress={restoreProgress} errorTitle={t("app.unreachableTitle")} errorDesc={t("app.unreachableDesc")} onRetry={() => location.reload()} />
      ) : (
        <LoadingOverlay progress={restoreProgress} text={sessionPassed ? t("app.loadingProfile") : t("app.restoringSession")} />
      );
    if (decision.screen === "components") {
      const label = bootstrap.component ? componentLabel(bootstrap.component) : null;
      const component = label ? t(label.key, { defaultValue: label.fallback }) : "";
      const text = bootstrap.status === "error" ? t(bootstrap.errorKind === "installing" ? "bootstrap.error.installing" : "bootstrap.error.checking") : t(bootstrap.textKey, { component });
      return (
        <LoadingOverlay
          progress={bootstrap.progress}
          text={text}
          sizeBadge={bootstrap.sizeLabel ? t("bootstrap.sizeLabel", bootstrap.sizeLabel) : null}
          steps={{ current: bootstrap.stepCurrent, total: bootstrap.stepTotal }}
          onRetry={bootstrap.status === "error" && bootstrap.errorKind !== "session" ? () => void runner.run() : undefined}
        />
      );
    }
    return null;
  })();
  if (overlay)
    return (
      <>
        {overlay}
        <BackendLost />
      </>
    );

  return (
    <div className="app-root">
      <div className="drag-strip" onMouseDown={onDragStrip} />
      <BackendLost />
      {shutdown && <MaintenanceCountdown record={shutdown} onDone={(r) => setMaintenance({ status: r.status, message: r.message ?? undefined, estimatedReturnAt: r.estimatedReturnAt ?? undefined, reason: r.reason ?? undefined, gameVersion: r.gameVersion ?? undefined })} />}
      {(() => {
        const view = updateView({ offer: update, screen, optionalActive, currentVersion: current, botStopped });
        const forcedByWelcome = screen === "welcome" && !!update?.confirmed;
        if (view === "launch" && update)
          return (
            <UpdateLaunchDialog
              offer={update}
              onNotAvailable={() => (optionalOffer.dismiss(Date.now()), useAppStore.getState().clearUpdateAvailable())}
              onFailed={() => !forcedByWelcome && optionalOffer.dismiss(Date.now())}
            />
          );
        if (view === "required" && update && current) return <UpdateRequiredDialog offer={update} current={current} />;
        return null;
      })()}
      {screen === "map" ? (
        <Suspense fallback={null}>
          <MainScreen />
        </Suspense>
      ) : (
        <WelcomeFrame hideLogo={!!maintenance || !!update?.confirmed}>
          {maintenance && maintenance.status !== "online" ? <MaintenanceCard status={maintenance} onOnline={onMaintenanceOver} /> : <WelcomeScreen online={!maintenance} />}
        </WelcomeFrame>
      )}
    </div>
  );
}


