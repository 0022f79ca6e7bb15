// The live progress: ten-minute slices from the run's start, each with its gain and its played
// time (its length up to now minus the pauses and interruptions inside it).
import type { Execution } from "./execution";

export const SLICE_MS = 10 * 60_000;
export const SLOTS = 16;

export interface Slice {
  start: number;
  end: number;
  gain: number;
  playedS: number;
  /** Kamas per hour, or null while the slice does not count yet. */
  perHour: number | null;
}
export type Slot = Slice | { upcoming: true };

/** Cumulative gain (harvest + loot + won) of the last sample at or before `t`. */
function gainAt(e: Execution, t: number): number {
  let g = 0;
  for (const s of e.gainSamples) {
    if (s.at > t) break;
    g = s.harvest + s.loot + s.won;
  }
  return g;
}

/** Pause spans: the recorded pauses, the interruptions, and a pause or interruption still open. */
function pauseSpans(e: Execution, now: number): [number, number][] {
  const spans: [number, number][] = e.pauseEvents.map((p) => [p.startTime, p.startTime + p.durationS * 1000]);
  for (const i of e.interruptionSpans) spans.push([i.start, i.end]);
  if (e._pauseStartMs > 0) spans.push([e._pauseStartMs, now]);
  if (e._interruptedAtMs > 0) spans.push([e._interruptedAtMs, now]);
  return spans;
}

/** Length of the union of the spans inside [a, b). */
function pausedWithin(spans: [number, number][], a: number, b: number): number {
  const cut = spans.map(([s, t]) => [Math.max(s, a), Math.min(t, b)] as [number, number]).filter(([s, t]) => t > s).sort((x, y) => x[0] - y[0]);
  let total = 0;
  let reach = -Infinity;
  for (const [s, t] of cut) {
    if (t <= reach) continue;
    total += t - Math.max(s, reach);
    reach = t;
  }
  return total;
}

/** "Now" of the progress: never before the last gain sample; once stopped, the later of that and the start. */
export function progressNow(e: Execution, now: number, stopped: boolean): number {
  const last = e.gainSamples.length ? e.gainSamples[e.gainSamples.length - 1]!.at : 0;
  return stopped ? Math.max(last, e.startTime) : Math.max(now, last);
}

export function liveSlices(e: Execution | null, now: number): Slice[] {
  if (!e || e.startTime <= 0 || now <= e.startTime) return [];
  const spans = pauseSpans(e, now);
  const out: Slice[] = [];
  for (let start = e.startTime; start < now; start += SLICE_MS) {
    const end = Math.min(start + SLICE_MS, now);
    const current = start + SLICE_MS > now;
    const gain = Math.max(0, gainAt(e, end) - gainAt(e, start));
    const playedS = Math.max(0, (end - start - pausedWithin(spans, start, end)) / 1000);
    const counts = playedS > 0 && !(current && playedS < 60);
    out.push({ start, end, gain, playedS, perHour: counts ? (3600 * gain) / playedS : null });
  }
  return out;
}

/** Sixteen slots: the last fifteen slices, then upcoming ones (all upcoming before any play). */
export function progressSlots(slices: Slice[]): Slot[] {
  const played = slices.filter((s) => s.playedS > 0);
  if (!played.length) return Array.from({ length: SLOTS }, () => ({ upcoming: true as const }));
  const shown = slices.slice(-15);
  return [...shown, ...Array.from({ length: SLOTS - shown.length }, () => ({ upcoming: true as const }))];
}
