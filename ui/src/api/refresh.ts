// The two refresh events the client dispatches itself: each callback of the set runs in turn.
import { listen as shellListen, type UnlistenFn } from "../shell";

type Callback = () => void;
type Listen = (event: string, handler: () => void) => Promise<UnlistenFn>;

const sets = { "sequences:refreshed": new Set<Callback>(), "circuits:refreshed": new Set<Callback>() };

function add(set: Set<Callback>, cb: Callback): () => void {
  // a wrapper, so one function registered twice counts twice
  const entry = () => cb();
  set.add(entry);
  return () => void set.delete(entry);
}
export const onSequencesRefreshed = (cb: Callback) => add(sets["sequences:refreshed"], cb);
export const onCircuitsRefreshed = (cb: Callback) => add(sets["circuits:refreshed"], cb);

export function dispatchRefresh(event: keyof typeof sets): void {
  for (const cb of [...sets[event]]) {
    try {
      cb();
    } catch (err) {
      console.warn(`⚠️ ${event} callback:`, err);
    }
  }
}

let started = false;
/** Listens once to each refresh event for the life of the page. */
export function startRefreshListeners(listen: Listen = shellListen): void {
  if (started) return;
  started = true;
  for (const event of Object.keys(sets) as (keyof typeof sets)[]) {
    listen(event, () => dispatchRefresh(event)).catch((err) => console.warn(`⚠️ ${event} listener:`, err));
  }
}
