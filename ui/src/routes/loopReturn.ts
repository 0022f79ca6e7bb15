// The way back from a saved sequence's last step to its first, asked of the route worker and
// kept per route: at least 200 answers (the number of sequences plus 200), a request in flight
// shared, a failure remembered. A trace waits a little for its answer, then draws without it.
import { backendApi } from "../api/backend";
import { enqueueEditorRequest, UNAVAILABLE } from "./editorQueue";
import type { Json } from "./shared";

export interface LoopReturn {
  steps: Json[] | null;
  cells: [number, number][] | null;
}
type Entry = { answer: LoopReturn | null } | { pending: Promise<LoopReturn | null> };

export const loopReturnTimings = { traceWaitMs: 300 };
const MIN_ENTRIES = 200;
const cache = new Map<string, Entry>();
let capacity = MIN_ENTRIES;

export const routeKey = (steps: readonly { map: number; direction: string | null }[]): string => steps.map((s) => `${s.map}:${s.direction ?? ""}`).join(">");

/** The cache keeps at least the number of sequences plus 200 answers. */
export function sizeLoopReturnCache(sequenceCount: number): void {
  capacity = Math.max(MIN_ENTRIES, sequenceCount + MIN_ENTRIES);
  trim();
}
function trim(): void {
  while (cache.size > capacity) cache.delete(cache.keys().next().value!);
}

/** The way back of a route (null when the worker could not say); shared while asked. */
export function loopReturn(steps: readonly { map: number; direction: string | null }[]): Promise<LoopReturn | null> {
  const key = routeKey(steps);
  const hit = cache.get(key);
  if (hit) {
    cache.delete(key);
    cache.set(key, hit);
    return "answer" in hit ? Promise.resolve(hit.answer) : hit.pending;
  }
  const pending = enqueueEditorRequest(() => backendApi.sequenceLoopReturn(steps)).then(
    (answer) => {
      // a run in progress is no answer: the next trace asks again
      if (answer === UNAVAILABLE) return (cache.delete(key), null);
      const a = answer as Json;
      const value: LoopReturn = { steps: Array.isArray(a.steps) ? (a.steps as Json[]) : null, cells: Array.isArray(a.cells) ? (a.cells as [number, number][]) : null };
      cache.set(key, { answer: value });
      trim();
      return value;
    },
    (err: unknown) => {
      console.warn("[loop-return] retour de boucle indisponible", err);
      cache.set(key, { answer: null });
      trim();
      return null;
    },
  );
  cache.set(key, { pending });
  trim();
  return pending;
}

/** What a trace draws with: the answer if it comes within 300 ms, else nothing yet. */
export function loopReturnForTrace(steps: readonly { map: number; direction: string | null }[]): Promise<LoopReturn | null> {
  return Promise.race([loopReturn(steps), new Promise<null>((r) => setTimeout(() => r(null), loopReturnTimings.traceWaitMs))]);
}

/** One walked leg (drawn as cells) rather than transport legs. */
export function isWalkedReturn(r: LoopReturn | null): boolean {
  const legs = r?.steps ?? [];
  const leg = legs[0];
  return legs.length === 1 && !!leg && leg.type === "autopilot" && Array.isArray(leg.waypoints) && leg.waypoints.length >= 2 && !(Array.isArray(leg.passages) && leg.passages.length > 0);
}

/** Tests: an empty cache. */
export function clearLoopReturnCache(): void {
  cache.clear();
  capacity = MIN_ENTRIES;
}
