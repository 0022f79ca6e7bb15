// The map's arrival, run once per map screen: loading under the veil, prepaint once the tiles are
// in, reveal when the frame pacing is calm, chrome, ready. The phases and the frame tests are pure;
// the screen feeds them frame intervals and elapsed times.
import type { ArrivalPhase } from "./fits";

export const ARRIVAL = Object.freeze({
  sampleFrames: 8,
  calmFrames: 6,
  calmAfterMs: 2_500,
  revealAnywayMs: 4_000,
  chromeAnywayMs: 6_500,
  chromeDelayMs: 460,
  readyDelayMs: 220,
  fadeMs: 550,
  railFastFrames: 5,
  railFastMs: 70,
  railAnywayMs: 3_000,
  railCascadeMs: 850,
});

const median = (xs: readonly number[]): number => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
};

/** Whether the reveal may start: 6 frames in a row faster than the median of the first 8, after 2.5 s; any time after 4 s. */
export function calmForReveal(intervals: readonly number[], elapsedMs: number): boolean {
  if (elapsedMs >= ARRIVAL.revealAnywayMs) return true;
  if (elapsedMs < ARRIVAL.calmAfterMs || intervals.length < ARRIVAL.sampleFrames + ARRIVAL.calmFrames) return false;
  const threshold = median(intervals.slice(0, ARRIVAL.sampleFrames));
  return intervals.slice(-ARRIVAL.calmFrames).every((f) => f < threshold);
}

/** Whether the rail may show: 5 frames in a row under 70 ms, or 3 s after mount. */
export const railMayShow = (intervals: readonly number[], elapsedMs: number): boolean =>
  elapsedMs >= ARRIVAL.railAnywayMs || (intervals.length >= ARRIVAL.railFastFrames && intervals.slice(-ARRIVAL.railFastFrames).every((f) => f < ARRIVAL.railFastMs));

export type ArrivalEvent = "tilesReady" | "calm" | "revealEnded" | "chromeTimeout" | "chromeReady";

/** The next phase; an event out of its order changes nothing, tiles ready again after the arrival stay ready. */
export function nextPhase(phase: ArrivalPhase, event: ArrivalEvent): ArrivalPhase {
  switch (event) {
    case "tilesReady":
      return phase === "loading" ? "prepaint" : phase;
    case "calm":
      return phase === "prepaint" ? "reveal" : phase;
    case "revealEnded":
    case "chromeTimeout":
      return phase === "reveal" ? "chrome" : phase;
    case "chromeReady":
      return phase === "chrome" ? "ready" : phase;
  }
}

/** The body classes of a phase. */
export function arrivalClasses(phase: ArrivalPhase, layersParked: boolean): string[] {
  if (phase === "loading" || phase === "ready") return [];
  return ["arrival-prepaint", ...(layersParked ? ["arrival-layers-parked"] : [])];
}
