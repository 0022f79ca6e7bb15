// Every wait of the planning, with its default; non-release bundles read overrides from local
// storage (browser tests), unit tests set them directly. Every "now" goes through the clock.
import { TEST_HOOKS } from "../config";

export interface PlanningTimings {
  tickMs: number;
  afterChangeMs: number;
  afterFireMs: number;
  resumeAlertMs: number;
  upcomingHorizonMs: number;
  launchCheckMs: number;
  retryMs: readonly number[];
  restopMs: number;
  lastSeenMs: number;
}

export const DEFAULT_PLANNING_TIMINGS: PlanningTimings = Object.freeze({
  tickMs: 10_000,
  afterChangeMs: 1_000,
  afterFireMs: 50,
  resumeAlertMs: 30_000,
  upcomingHorizonMs: 60_000,
  launchCheckMs: 2_000,
  retryMs: [10_000, 30_000, 60_000],
  restopMs: 30_000,
  lastSeenMs: 30_000,
});

const TEST_KEY = "pellmora.test.planningTimings";

function initial(): PlanningTimings {
  const out = { ...DEFAULT_PLANNING_TIMINGS } as Record<string, unknown>;
  if (!TEST_HOOKS) return out as unknown as PlanningTimings;
  try {
    const raw = globalThis.localStorage?.getItem(TEST_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    if (parsed && typeof parsed === "object")
      for (const [k, v] of Object.entries(parsed)) {
        if (!(k in out)) continue;
        if (typeof v === "number" && v >= 0) out[k] = v;
        else if (Array.isArray(v) && v.every((x) => typeof x === "number" && x >= 0)) out[k] = v;
      }
  } catch {
    // the defaults stay
  }
  return out as unknown as PlanningTimings;
}

export const planningTimings: PlanningTimings = initial();
export const planningClock = { now: (): Date => new Date() };
