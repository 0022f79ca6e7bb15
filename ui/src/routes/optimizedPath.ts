// The optimised path of a saved sequence shown with some maps disabled. A path already computed
// for the same sequence and disabled set is used at once; otherwise it is asked 300 ms after the
// last change and the "computing" state lasts at least 800 ms so the change reads. A newer change
// makes older answers void; on failure the plain trace stays (path null).
import { backendApi } from "../api/backend";

export const optimizedPathTimings = { debounceMs: 300, minComputingMs: 800 };

export interface OptimizedPathState {
  path: unknown;
  computing: boolean;
}

type Timers = { set(fn: () => void, ms: number): unknown; clear(handle: unknown): void; now(): number };
const realTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>), now: () => Date.now() };

export function createOptimizedPathView(onChange: (state: OptimizedPathState) => void, timers: Timers = realTimers) {
  let timer: unknown = null;
  let generation = 0;
  let shown: unknown = null;
  const publish = (path: unknown, computing: boolean) => onChange({ path, computing });
  const wait = (ms: number) => new Promise<void>((r) => (ms > 0 ? timers.set(r, ms) : r()));
  return {
    set(sequenceId: string, disabledMapIds: readonly (string | number)[]): void {
      if (timer !== null) timers.clear(timer);
      timer = null;
      const mine = ++generation;
      if (disabledMapIds.length === 0) {
        shown = null;
        return publish(null, false);
      }
      const ids = disabledMapIds.map(String);
      const cached = backendApi.peekOptimizedPath(sequenceId, ids);
      if (cached !== undefined) {
        shown = cached;
        return publish(cached, false);
      }
      timer = timers.set(async () => {
        timer = null;
        const started = timers.now();
        publish(shown, true);
        let path: unknown = null;
        try {
          path = await backendApi.computeOptimizedPath(sequenceId, ids);
        } catch (err) {
          console.warn("Erreur calcul chemin optimisé:", err);
        }
        if (mine !== generation) return;
        await wait(optimizedPathTimings.minComputingMs - (timers.now() - started));
        if (mine !== generation) return;
        shown = path;
        publish(path, false);
      }, optimizedPathTimings.debounceMs);
    },
    dispose(): void {
      if (timer !== null) timers.clear(timer);
      timer = null;
      generation++;
    },
  };
}
