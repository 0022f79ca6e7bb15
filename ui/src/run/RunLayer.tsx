// The run's screens over the map: the live view and its dialogs, with the flows they need.
import { useEffect } from "react";
import { TEST_HOOKS } from "../config";
import { useT } from "../i18n";
import { FnKey } from "./FnKey";
import { continueRun, finalise, installEndings, takeStartupNotices } from "../bot/endings";
import { runFlows } from "../bot/flows";
import { installJournalFeed } from "../bot/journalFeed";
import { guardedStart, installLaunchFlow, launchHooks, reopenRunningView, startCharacterSync } from "../bot/launch";
import { relaunch } from "../bot/relaunch";
import { useRunViewStore, type ExecutionContext } from "../bot/runView";
import { f8Binding, startShortcuts } from "../bot/shortcuts";
import { requestStop, stopBot } from "../bot/stop";
import { isInterruptionHeld, isStopUnderway, useBotStore } from "../bot/store";
import { installAutoResumes } from "../bot/autoResume";
import { installSyncedCharacters } from "../bot/characters";
import { installGameFiles } from "../dofus/gameFiles";
import { installRestoreAtClosing } from "../dofus/restoreAtClose";
import { prepareMessages } from "../notifications/messages";
import { RestoreDialog } from "./RestoreDialog";
import { AutoPauseDialog } from "./AutoPauseDialog";
import { GateDialog } from "./GateDialog";
import { InterruptionDialog } from "./InterruptionDialog";
import { LaunchErrorDialog } from "./LaunchErrorDialog";
import { LiveView } from "./LiveView";
import { StopDialog } from "./StopDialog";
import { GuardDialog } from "../routes/GuardDialog";
import { botRunningGuard } from "../routes/guards";
import { installSessionBoundClose, useNavigationGuard } from "../routes/navigationGuard";

function HeaderEnd() {
  const t = useT();
  const s = useBotStore();
  const mode = useRunViewStore((v) => v.context?.mode);
  const held = isInterruptionHeld(s) && (s.botState === "paused" || s.interruptReason === "error" || s.interruptReason === "memoire_insuffisante");
  if (!held || s.launchPending) return null;
  return (
    <span className="run-end" data-testid="run-end">
      {mode === "circuit" && (s.interruptBlockIndex ?? 0) > 1 && (
        <small>
          {t("execution.resumesAtBlock", { block: s.interruptBlockIndex })}
          {s.interruptBlockName ? ` — ${s.interruptBlockName}` : ""}
        </small>
      )}
      <button type="button" data-testid="run-finalise" disabled={s.pauseCmdPending === "resume"} onClick={() => void finalise()}>
        {t("execution.finalise")}
      </button>
      <button type="button" data-testid="run-continue" disabled={s.pauseCmdPending === "resume"} aria-busy={s.pauseCmdPending === "resume"} onClick={() => void continueRun()}>
        {t("execution.continue")} <FnKey k="F8" />
      </button>
    </span>
  );
}

function closeView(): void {
  useBotStore.getState().resetExecution();
  useRunViewStore.getState().close();
}

/** Leaving the view (back button, Escape): the "bot-running" guard decides whether to ask or to wait. */
function leaveView(): void {
  void useNavigationGuard.getState().guardedNavigate(closeView);
}

declare global {
  interface Window {
    __pellmoraRun?: { start(context: ExecutionContext): Promise<boolean>; sync(): Promise<boolean> };
  }
}

export function RunLayer() {
  useEffect(() => {
    installLaunchFlow();
    installEndings();
    installJournalFeed();
    installAutoResumes();
    installSyncedCharacters();
    installGameFiles();
    installRestoreAtClosing();
    runFlows.requestStop = requestStop;
    runFlows.leaveView = leaveView;
    useNavigationGuard.getState().registerGuard("bot-running", botRunningGuard);
    const stopSessionBound = installSessionBoundClose();
    runFlows.HeaderEnd = HeaderEnd;
    launchHooks.stopBeforeRelaunch = () => stopBot();
    f8Binding.action = () => {
      if (!useRunViewStore.getState().open || useBotStore.getState().launchPending) return;
      if (isInterruptionHeld(useBotStore.getState())) void continueRun();
      else void relaunch();
    };
    // a run's notifications are written in the five languages: their tables load now, after the first screen
    void prepareMessages().catch((err: unknown) => console.warn("⚠️ Textes des notifications indisponibles :", err));
    void takeStartupNotices();
    void reopenRunningView();
    const stopShortcuts = startShortcuts();
    // non-release bundles: the browser tests reach the start actions here
    if (TEST_HOOKS) window.__pellmoraRun = { start: (context) => guardedStart(context), sync: () => startCharacterSync() };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !useRunViewStore.getState().open) return;
      const target = e.target as HTMLElement | null;
      if (target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)) return;
      const s = useBotStore.getState();
      if ((s.botState !== "stopped" || s.launchPending) && !isStopUnderway(s)) runFlows.leaveView();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      stopShortcuts();
      stopSessionBound();
      useNavigationGuard.getState().unregisterGuard("bot-running");
      window.removeEventListener("keydown", onKey);
      delete window.__pellmoraRun;
    };
  }, []);
  return (
    <>
      <LiveView />
      <GateDialog />
      <InterruptionDialog />
      <AutoPauseDialog />
      <StopDialog />
      <LaunchErrorDialog />
      <GuardDialog />
      <RestoreDialog />
    </>
  );
}
