// The live hunt's book, fed by the bot's hunt events for as long as the application runs; a new
// run's execution record starts it again.
import { create } from "zustand";
import { onBotEvent } from "../bot/intake";
import { useBotStore } from "../bot/store";
import { EMPTY_BOOK, onBotStopped, onHuntReward, onHuntState, onHuntWalked, type HuntBook } from "./bookkeeping";

export const useHuntBook = create<{ book: HuntBook }>(() => ({ book: EMPTY_BOOK }));
const apply = (change: (b: HuntBook) => HuntBook) => useHuntBook.setState((s) => {
  const book = change(s.book);
  return book === s.book ? s : { book };
});

let installed = false;
export function installHuntBook(): void {
  if (installed) return;
  installed = true;
  let last: unknown;
  useBotStore.subscribe((s, prev) => {
    const payload = (s.execution as { hunt?: unknown } | null)?.hunt;
    if (payload !== last) {
      last = payload;
      if (payload === undefined || payload === null) {
        // a fresh execution record: a new run
        if (s.execution !== prev.execution && !s.execution?.hunt) apply(() => EMPTY_BOOK);
      } else apply((b) => onHuntState(b, payload, Date.now()));
    }
    if (prev.botState !== "stopped" && s.botState === "stopped") apply((b) => onBotStopped(b, Date.now()));
  });
  onBotEvent("bot:hunt_walked", (p) => apply((b) => onHuntWalked(b, p)));
  onBotEvent("bot:hunt_reward", (p) => apply((b) => onHuntReward(b, p)));
}
