// Every wait of the run flows in the UI, with its default; tests (and the browser tests of
// non-release bundles) scale them down.
import { TEST_HOOKS } from "../config";

export interface RunTimings {
  /** A pause or resume command in flight is forgotten after this. */
  pendingCommandMs: number;
  /** The log intake's flush when display frames are not available. */
  frameFallbackMs: number;
  /** Stop procedure: a launch or resume in flight, the pause before stopping, the game close,
   * the finishing gestures, the end of the bot. */
  stopLaunchWaitMs: number;
  stopPauseWaitMs: number;
  stopCloseGameWaitMs: number;
  stopFinishWaitMs: number;
  stopEndWaitMs: number;
  /** The stop dialog's countdown (seconds). */
  stopCountdownS: number;
  /** The auto-pause dialog's countdown (seconds) and the window of three automatic resumes. */
  autoResumeS: number;
  autoResumeWindowMs: number;
}

export const DEFAULT_TIMINGS: RunTimings = Object.freeze({
  pendingCommandMs: 8_000,
  frameFallbackMs: 16,
  stopLaunchWaitMs: 30_000,
  stopPauseWaitMs: 10_000,
  stopCloseGameWaitMs: 15_000,
  stopFinishWaitMs: 15 * 60_000,
  stopEndWaitMs: 30_000,
  stopCountdownS: 3,
  autoResumeS: 60,
  autoResumeWindowMs: 10 * 60_000,
});

const TEST_KEY = "pellmora.test.runTimings";

function initial(): RunTimings {
  if (!TEST_HOOKS) return { ...DEFAULT_TIMINGS };
  try {
    const raw = globalThis.localStorage?.getItem(TEST_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    const out: RunTimings = { ...DEFAULT_TIMINGS };
    if (parsed && typeof parsed === "object")
      for (const [k, v] of Object.entries(parsed)) if (k in out && typeof v === "number" && v >= 0) (out as unknown as Record<string, number>)[k] = v;
    return out;
  } catch {
    return { ...DEFAULT_TIMINGS };
  }
}

export const runTimings: RunTimings = initial();

/** Tests replace some timings; answers the restore. */
export function setRunTimings(partial: Partial<RunTimings>): () => void {
  const before = { ...runTimings };
  Object.assign(runTimings, partial);
  return () => Object.assign(runTimings, before);
}
