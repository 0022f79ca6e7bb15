// The daily hunt mark of the signed-in account: read once when the account becomes current,
// moved by `bot:hunt_day_done`, kept in memory and in local storage.
import { create } from "zustand";
import { onBotEvent } from "../bot/intake";
import { useBotStore } from "../bot/store";
import { useAccountStore } from "../stores/account";
import { markAfterDayDone, readHuntMark, writeHuntMark } from "./huntDay";

export const useHuntMark = create<{ account: string | null; doneAt: number | null }>(() => ({ account: null, doneAt: null }));

function follow(account: string | null): void {
  if (useHuntMark.getState().account === account) return;
  useHuntMark.setState({ account, doneAt: account ? readHuntMark(account) : null });
}

/** `bot:hunt_day_done` {won, at}: the mark moves, and a win closes the live hunt. */
export function onHuntDayDone(payload: unknown): void {
  const p = (payload && typeof payload === "object" ? payload : {}) as { won?: unknown; at?: unknown };
  const at = typeof p.at === "number" && Number.isFinite(p.at) ? p.at : null;
  if (at === null) return;
  const won = p.won === true;
  const account = useAccountStore.getState().user?.id ?? null;
  follow(account);
  if (won) {
    useBotStore.getState().update((e) => {
      const hunt = e.hunt as { stepCount?: unknown } | null;
      return hunt && typeof hunt === "object" && typeof hunt.stepCount === "number" ? { ...e, hunt: { ...hunt, step: hunt.stepCount + 1, clues: [], endedAt: at } } : e;
    });
  }
  if (!account) return;
  const next = markAfterDayDone(useHuntMark.getState().doneAt, { won, at });
  if (next === useHuntMark.getState().doneAt) return;
  useHuntMark.setState({ doneAt: next });
  if (next !== null) writeHuntMark(account, next);
}

let installed = false;
export function installHuntMark(): () => void {
  follow(useAccountStore.getState().user?.id ?? null);
  const stop = useAccountStore.subscribe((s) => follow(s.user?.id ?? null));
  if (!installed) {
    installed = true;
    onBotEvent("bot:hunt_day_done", onHuntDayDone);
  }
  return stop;
}
