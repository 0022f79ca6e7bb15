// A run the view showed that ends on its own (no stop asked, no interruption, no failure to
// explain, no planned relaunch due) takes the view back to the entity's own panel.
import { runViewHooks, useRunViewStore } from "../bot/runView";
import { isInterruptionHeld, useBotStore, type BotStoreState } from "../bot/store";

/** How long the end is let settle (the end record and its error come with the state change). */
export const ownEndTimings = { settleMs: 250 };

const stopAsked = (s: BotStoreState) => s.stopRequested || s.stopIntent;

/** Whether the run, now stopped, still holds the view: anything the user must see or decide. */
export function runStillHolds(s: BotStoreState): boolean {
  return s.botState !== "stopped" || s.launchPending || !!s.launcherError || isInterruptionHeld(s) || s.stopReason === "interrupted" || runViewHooks.plannedRelaunchDue();
}

/** Follows the run; answers the function that stops following. */
export function installOwnEndReturn(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = useBotStore.subscribe((s, prev) => {
    if (prev.botState === "stopped" || s.botState !== "stopped") return;
    if (stopAsked(prev) || stopAsked(s)) return;
    const view = useRunViewStore.getState();
    if (!view.open || !view.context) return;
    const shown = view.context;
    clearTimeout(timer);
    timer = setTimeout(() => {
      const now = useBotStore.getState();
      const v = useRunViewStore.getState();
      if (v.context !== shown || !v.open || stopAsked(now) || runStillHolds(now)) return;
      now.resetExecution();
      v.close();
      if (runViewHooks.guardsAllowLeaving()) runViewHooks.openEntityPanel(shown);
    }, ownEndTimings.settleMs);
  });
  return () => {
    clearTimeout(timer);
    stop();
  };
}
