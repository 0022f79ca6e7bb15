// The optimised path of a saved sequence shown with some maps disabled: asked 300 ms after the
// last change, only when a map is disabled, through the command client's cache; when it replaces
// a path already shown, the "computing" state lasts at least 800 ms so the change reads.
import { backendApi } from "../api/backend";

export const optimizedPathTimings = { debounceMs: 300, minComputingMs: 800 };

export interface OptimizedPathState {
  path: unknown;
  computing: boolean;
}

export function createOptimizedPathView(onChange: (state: OptimizedPathState) => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;
  let shown: unknown = null;
  const publish = (path: unknown, computing: boolean) => onChange({ path, computing });
  return {
    set(sequenceId: string, disabledMapIds: readonly (string | number)[]): void {
      if (timer) clearTimeout(timer);
      const mine = ++generation;
      if (disabledMapIds.length === 0) {
        shown = null;
        return publish(null, false);
      }
      timer = setTimeout(async () => {
        timer = null;
        const replacing = shown !== null;
        const started = Date.now();
        publish(shown, true);
        let path: unknown = null;
        try {
          path = await backendApi.computeOptimizedPath(sequenceId, [...disabledMapIds]);
        } catch (err) {
          console.warn("⚠️ Parcours optimisé indisponible :", err);
        }
        if (mine !== generation) return;
        const wait = replacing ? optimizedPathTimings.minComputingMs - (Date.now() - started) : 0;
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        if (mine !== generation) return;
        shown = path;
        publish(path, false);
      }, optimizedPathTimings.debounceMs);
    },
    dispose(): void {
      if (timer) clearTimeout(timer);
      generation++;
    },
  };
}
