import { describe, expect, it } from "vitest";
import { newExecution, type Execution } from "./execution";
import { liveSlices, progressNow, progressSlots } from "./progress";
import { liveFigures, RATE_MIN_SPAN_S } from "./controls";
import type { BotStoreState } from "./store";

const MIN = 60_000;
const run = (over: Partial<Execution> = {}): Execution => ({ ...newExecution(), startTime: 1_000_000, ...over });
const sample = (at: number, harvest: number) => ({ at, harvest, loot: 0, won: 0 });

describe("live progress", () => {
  it("twenty-five minutes in: two full slices and the current one, then thirteen upcoming slots", () => {
    const e = run({ gainSamples: [sample(1_000_000 + 5 * MIN, 600), sample(1_000_000 + 15 * MIN, 1200), sample(1_000_000 + 24 * MIN, 1500)] });
    const slices = liveSlices(e, 1_000_000 + 25 * MIN);
    expect(slices.map((s) => [s.gain, s.playedS])).toEqual([[600, 600], [600, 600], [300, 300]]);
    expect(slices[0]!.perHour).toBe(3600);
    const slots = progressSlots(slices);
    expect(slots.length).toBe(16);
    expect(slots.filter((s) => "upcoming" in s).length).toBe(13);
    // the current slice counts only once it holds 60 played seconds
    expect(liveSlices(e, 1_000_000 + 20 * MIN + 59_000)[2]!.perHour).toBeNull();
    expect(liveSlices(e, 1_000_000 + 21 * MIN)[2]!.perHour).toBe(0);
  });

  it("a ten-minute slice with four minutes of pause divides its gain by six minutes of play", () => {
    const e = run({ gainSamples: [sample(1_000_000 + 9 * MIN, 600)], pauseEvents: [{ startTime: 1_000_000 + 2 * MIN, durationS: 180, mapCoords: null }], interruptionSpans: [{ start: 1_000_000 + 4 * MIN, end: 1_000_000 + 6 * MIN }] });
    const [first] = liveSlices(e, 1_000_000 + 12 * MIN);
    expect(first!.playedS).toBe(360); // 3 min of pause and 2 of interruption overlapping 1: 4 min
    expect(first!.perHour).toBe(6000);
  });

  it("shows sixteen upcoming slots while nothing was played, and never counts now before the last sample", () => {
    expect(progressSlots([]).every((s) => "upcoming" in s)).toBe(true);
    const e = run({ gainSamples: [sample(2_000_000, 5)] });
    expect(progressNow(e, 1_500_000, false)).toBe(2_000_000);
    expect(progressNow(run(), 9_000_000, true)).toBe(1_000_000);
  });
});

describe("hourly rates of the run's figures", () => {
  const figures = (playedMs: number, kamas: number) =>
    liveFigures({ execution: run({ totalKamasValue: kamas, harvestCount: 3 }) } as unknown as BotStoreState, 1_000_000 + playedMs);
  it.each([
    { name: "one second in: no rate, however much was gained", playedMs: 1_000, kamas: 2_500, perHour: null },
    { name: "just under the minimum span: still none", playedMs: RATE_MIN_SPAN_S * 1000 - 1, kamas: 2_500, perHour: null },
    { name: "at the minimum span: the rate", playedMs: RATE_MIN_SPAN_S * 1000, kamas: 2_500, perHour: 150_000 },
    { name: "nothing gained: none", playedMs: 10 * MIN, kamas: 0, perHour: null },
  ])("$name", ({ playedMs, kamas, perHour }) => {
    const f = figures(playedMs, kamas)!;
    expect(f.kamasPerHour).toBe(perHour);
    expect(f.mapsPerHour === null).toBe(playedMs < RATE_MIN_SPAN_S * 1000);
  });
});
