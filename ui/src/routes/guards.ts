// The three guards of the map screen's moves, in the order they are asked: a run in progress,
// then the two building guards (an unsaved circuit draft, an unsaved sequence).
import { stopBot, waitForStop } from "../bot/stop";
import { inLaunchPhase, isInterruptionHeld, isStopUnderway, launchOrResumeInFlight, useBotStore } from "../bot/store";
import type { GuardAnswer, GuardProgress } from "./navigationGuard";

const stopping = (): GuardProgress => ({
  title: useBotStore.getState().isDisconnecting ? "execution.leave.closingGame" : "execution.leave.stopping",
  text: "execution.leave.stoppingText",
});

/** "bot-running": waits for a stop underway, stops a launch still starting, asks while a run goes on or an interruption waits for its closure. */
export function botRunningGuard(): GuardAnswer {
  const s = useBotStore.getState();
  if (isStopUnderway(s)) return { wait: { until: () => waitForStop(), progress: stopping() } };
  if (inLaunchPhase(s)) return { wait: { until: () => stopBot(), progress: stopping() } };
  if (s.botState !== "stopped" || launchOrResumeInFlight(s))
    return {
      prompt: {
        title: "execution.leave.title",
        description: "execution.leave.running",
        confirmLabel: "execution.leave.confirm",
        variant: "destructive",
        sessionBound: true,
        testId: "leave-dialog",
        progress: stopping(),
        onBeforeProceed: async () => {
          if (!(await stopBot())) throw new Error("la session ne s'est pas arrêtée");
        },
      },
    };
  if (isInterruptionHeld(s) && (s.interruptReason === "error" || s.interruptReason === "memoire_insuffisante"))
    return {
      prompt: {
        title: "execution.leave.title",
        description: "execution.leave.interrupted",
        confirmLabel: "execution.leave.confirm",
        variant: "destructive",
        sessionBound: true,
        testId: "leave-dialog",
        onBeforeProceed: async () => useBotStore.getState().clearInterrupted(),
      },
    };
  return undefined;
}
