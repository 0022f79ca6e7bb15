// One queue for every request the editors send to the route worker (sequence builder, circuit
// editor, zaap tour): requests run one after another, and only while the bot is stopped; a
// request reached while it is not resolves to "unavailable" without being sent.
import { useBotStore } from "../bot/store";

export const UNAVAILABLE = "unavailable" as const;
export type Queued<T> = T | typeof UNAVAILABLE;

let tail: Promise<unknown> = Promise.resolve();

export function enqueueEditorRequest<T>(call: () => Promise<T>): Promise<Queued<T>> {
  const next = (): Promise<Queued<T>> | Queued<T> => (useBotStore.getState().botState === "stopped" ? call() : UNAVAILABLE);
  const run: Promise<Queued<T>> = tail.then(next, next);
  tail = run.catch(() => undefined);
  return run;
}
