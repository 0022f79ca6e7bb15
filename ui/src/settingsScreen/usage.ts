// The usage tab's summary of the local statistics: time played and sessions per day over the
// last two weeks, from the newest runs of the history.
import { localMidnight, localTimeMs } from "../stats/time";

export const USAGE_DAYS = 14;
/** The runs read for the summary: more than two weeks of a busy computer's sessions. */
export const USAGE_ROWS = 1000;

export interface UsageDay {
  /** Local midnight of the day (ms). */
  day: number;
  playedS: number;
  sessions: number;
}

const played = (r: Record<string, unknown>): number => {
  for (const k of ["played_s", "duration_s"]) {
    const v = r[k];
    if (typeof v === "number" && Number.isFinite(v)) return Math.max(0, v);
  }
  return 0;
};

/** The last `days` days up to today, oldest first; runs whose start cannot be read are left out. */
export function usageByDay(rows: readonly Record<string, unknown>[], now: number, days = USAGE_DAYS): UsageDay[] {
  const first = localMidnight(now, -(days - 1));
  const out: UsageDay[] = Array.from({ length: days }, (_, i) => ({ day: localMidnight(first, i), playedS: 0, sessions: 0 }));
  for (const r of rows) {
    const at = localTimeMs(r.started_at);
    if (Number.isNaN(at) || at < first || at >= localMidnight(now, 1)) continue;
    // by calendar day, so a day of 23 or 25 hours still lands right
    const slot = out.findIndex((d, i) => at >= d.day && (i === out.length - 1 || at < out[i + 1]!.day));
    if (slot < 0) continue;
    out[slot]!.playedS += played(r);
    out[slot]!.sessions += 1;
  }
  return out;
}
