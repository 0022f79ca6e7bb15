// The tutorials' host on the main screen: the blockers from the bot's state and the screens'
// signals, and the end of the active tutorial when the account changes.
import { useEffect } from "react";
import { useBusyStore } from "../maintenance/busy";
import type { Blocker, Signals } from "./catalogue";
import { useTutorialSignals } from "./signals";
import { useTutorialStore } from "./store";

/** The blockers of the moment: a bot not stopped, the session screen, an entity view on the map. */
export function blockersOf(botState: string, s: Signals): Blocker[] {
  const out: Blocker[] = [];
  if (botState !== "stopped") out.push("bot");
  if (s.sessionOpen) out.push("session");
  const view = String(s.entityView ?? "");
  if (view === "sequence") out.push("sequenceView");
  if (view === "circuit") out.push("circuitView");
  if (view === "place") out.push("placeView");
  return out;
}

export function useTutorialHost(accountId: string | null): void {
  useEffect(() => {
    const update = () => useTutorialStore.getState().setBlockers(blockersOf(useBusyStore.getState().botState, useTutorialSignals.getState().signals));
    update();
    const a = useBusyStore.subscribe(update);
    const b = useTutorialSignals.subscribe(update);
    return () => (a(), b());
  }, []);
  useEffect(() => () => useTutorialStore.getState().stop(), [accountId]);
}
