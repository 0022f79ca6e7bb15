import { describe, expect, it } from "vitest";
import { activityYield, kpiTrends, periodProgress, progressSeries, records, resourceTop, routes, sessionProgress, summarize, timeParts } from "./figures";
import { emptyActivity, type Activity } from "./loading";
import type { SessionRow } from "./sessions";

const NOW = new Date(2026, 11, 28, 12, 0, 0).getTime();
const DAY = 86_400_000;
const at = (ms: number) => {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:00`;
};
let n = 0;
const row = (over: Partial<SessionRow> = {}): SessionRow => ({ id: `s${++n}`, started_at: at(NOW - n * 3600_000), status: "completed", played_s: 3600, duration_s: 3600, kamas_value: 1000, ...over });
const split = { time_harvest_s: 1000, time_travel_s: 500, time_depot_s: 100, time_combat_s: 200, time_pause_s: 300 };

describe("set figures", () => {
  it("uses the played basis for the whole set when one session lacks its pause time", () => {
    const s = summarize([row(split), row({ ...split, time_pause_s: null })]);
    expect(s.timeBasis).toBe("played");
    expect(s.timeS).toBe(7200);
    expect(summarize([row(split), row(split)]).timeS).toBe(3200);
  });

  it("shows no trend with 3 sessions; with 4 compares the last 3 with all 4", () => {
    expect(kpiTrends([row(), row(), row()], "played")).toBeNull();
    const rows = [0, 1, 2, 3].map((i) => row({ started_at: at(NOW - (10 - i) * DAY), kamas_value: i === 0 ? 0 : 3000 }));
    const t = kpiTrends(rows, "played")!;
    // all four: 9000 / 4; the last three: 9000 / 3
    expect(t.kamas).toBeCloseTo(3000 / 2250);
    expect(t.kamasPerHour).toBeCloseTo(3000 / 2250);
  });

  it("never sets the best kamas per hour record with a session under 600 played seconds", () => {
    const short = row({ played_s: 599, kamas_value: 1_000_000 });
    const long = row({ played_s: 600, kamas_value: 100 });
    expect(records([short, long]).bestRate!.row.id).toBe(long.id);
    expect(records([short]).bestRate).toBeNull();
    expect(records([short, long]).mostKamas!.id).toBe(short.id);
  });

  it("groups routes by their db:// id, drops those without kamas, best rate first", () => {
    const rs = routes([row({ source_file: "db://7", name: "A" }), row({ source_file: "db://7", name: "A2", played_s: 1800 }), row({ source_file: "route_3.json", kamas_value: 5000 }), row({ source_file: "db://9", kamas_value: 0 })], "played");
    expect(rs.map((r) => [r.key, r.sessions])).toEqual([["route_3.json", 1], ["7", 2]]);
    expect(rs[1]!.name).toBe("A");
  });

  it("takes the sale seconds out of the depot when a split has no sale time", () => {
    const a: Activity = { ...emptyActivity(), events: [{ eventType: "sale", durationS: 40 }] };
    const r = row(split);
    const parts = timeParts([r], () => a);
    expect([parts.depot, parts.sale]).toEqual([60, 40]);
  });

  it("sums the events of sessions without a split and counts the rest as harvest", () => {
    const a: Activity = { ...emptyActivity(), events: [{ eventType: "combat", durationS: 600 }, { eventType: "pause", durationS: 300 }] };
    const parts = timeParts([row()], () => a);
    expect([parts.harvest, parts.combat, parts.pause, parts.travel]).toEqual([2700, 600, 300, null]);
  });

  it("draws at most 40 sessions in the progress series", () => {
    expect(progressSeries(Array.from({ length: 55 }, () => row()), "played")).toHaveLength(40);
  });

  it("falls back to the activities' harvests without database totals", () => {
    const r = row();
    const a: Activity = { ...emptyActivity(), harvests: [{ resourceType: "frêne", displayed: 10, kamas: 50 }, { resourceType: "blé", displayed: 0, kamas: null }] };
    expect(resourceTop([r], "played", () => a, null).map((l) => [l.type, l.quantity, l.kamas])).toEqual([["frêne", 10, 50]]);
    const totals = { quantity: { frêne: 690, blé: 278 }, kamas: { frêne: 100, blé: 900 } };
    expect(resourceTop([r], "played", () => a, totals).map((l) => l.type)).toEqual(["blé", "frêne"]);
  });
});

describe("yield by activity", () => {
  it("rates combat over harvest and combat seconds, from the split or the events", () => {
    const withSplit = row({ ...split, kamas_value: 1600, loot_value: 200, combat_kamas_won: 200 });
    const a: Activity = { ...emptyActivity(), events: [{ eventType: "combat", durationS: 1800 }, { eventType: "pause", durationS: 600 }] };
    const noSplit = row({ duration_s: 3600, kamas_value: 1200, loot_value: 0, combat_kamas_won: 0 });
    const y = activityYield([withSplit, noSplit], (id) => (id === noSplit.id ? a : undefined));
    // harvest seconds: 1600 (split) + 3600 − 1800 − 600; combat seconds: 200 + 1800
    expect(y.harvest.perHour).toBeCloseTo((3600 * 2800) / 2800);
    expect(y.combat!.perHour).toBeCloseTo((3600 * 400) / (2800 + 2000));
    expect(y.combat!.share).toBeCloseTo(400 / 3200);
    expect(activityYield([row()], () => undefined).combat).toBeNull();
  });
});

describe("period progress", () => {
  it("draws seven daily slots and nine upcoming ones for 7 days", () => {
    const p = periodProgress([row()], "7d", "played", NOW);
    expect(p.grain).toEqual({ unit: "day", size: 1 });
    expect(p.slots.filter((s) => !s.upcoming)).toHaveLength(7);
    expect(p.slots).toHaveLength(16);
  });

  it("chooses two-month slots for two years when one-month slots would pass 16", () => {
    const old = row({ started_at: at(NOW - 2 * 365 * DAY) });
    const p = periodProgress([old, row()], "all", "played", NOW);
    expect(p.grain).toEqual({ unit: "month", size: 2 });
    expect(p.slots.length).toBeLessThanOrEqual(16);
  });

  it("never draws more than 16 slots", () => {
    for (const period of ["7d", "30d", "90d", "all"] as const) expect(periodProgress([row({ started_at: at(NOW - 3000 * DAY) }), row()], period, "played", NOW).slots.length).toBe(16);
  });
});

describe("in-session progress", () => {
  const START = new Date(2026, 11, 28, 10, 0, 0).getTime();
  const MIN = 60_000;
  /** Cumulative kamas every 5 minutes, `gain(i)` in the i-th 5 minutes. */
  const samples = (count: number, gain: (i: number) => number) => {
    let total = 0;
    return Array.from({ length: count }, (_, i) => ({ atMs: START + (i + 1) * 5 * MIN, harvest: (total += gain(i)), loot: 0, won: 0 }));
  };
  const row = (endMs: number): SessionRow => ({ id: "s", started_at: at(START), ended_at: at(endMs) });
  const of = (endMs: number, gainSamples: Record<string, unknown>[], events: Record<string, unknown>[] = []) => sessionProgress(row(endMs), { ...emptyActivity(), gainSamples, events });
  it.each<[string, ReturnType<typeof of>, { minutes: number; slices: number; perHour?: (number | null)[]; ratio: number | null | "up" }]>([
    ["an hour of steady gains: twelve 5-minute slices at 1,200 an hour, no change at the end", of(START + 60 * MIN, samples(12, () => 100)), { minutes: 5, slices: 12, ratio: 1 }],
    ["the last 15 minutes earn twice as much: the last 3 slices beat the session", of(START + 60 * MIN, samples(12, (i) => (i >= 9 ? 200 : 100))), { minutes: 5, slices: 12, ratio: "up" }],
    [
      "a pause spanning a slice takes that slice out; a pause inside a slice shortens its played time",
      of(START + 20 * MIN, samples(4, () => 100), [{ eventType: "pause", startedAt: at(START + 5 * MIN), durationS: 300 }, { eventType: "pause", startedAt: at(START + 10 * MIN), durationS: 150 }]),
      { minutes: 5, slices: 3, perHour: [1200, 2400, 1200], ratio: null },
    ],
    ["a final slice under 60 s does not count", of(START + 20 * MIN + 30_000, samples(4, () => 100)), { minutes: 5, slices: 4, ratio: 1 }],
    ["a falling cumulative never gives a negative slice", of(START + 20 * MIN, samples(4, (i) => (i === 2 ? -300 : 100))), { minutes: 5, slices: 4, perHour: [1200, 1200, 0, 1200], ratio: 800 / 900 }],
    ["five hours choose 20-minute slices", of(START + 300 * MIN, samples(60, () => 10)), { minutes: 20, slices: 15, ratio: 1 }],
  ])("%s", (_, got, want) => {
    expect(got).not.toBeNull();
    expect(got!.minutes).toBe(want.minutes);
    expect(got!.slices).toHaveLength(want.slices);
    if (want.perHour) expect(got!.slices.map((x) => x.perHour)).toEqual(want.perHour);
    if (want.ratio === "up") expect(got!.ratio!).toBeGreaterThan(1.05);
    else if (want.ratio === null) expect(got!.ratio).toBeNull();
    else expect(got!.ratio).toBeCloseTo(want.ratio, 6);
  });

  it("without gain samples or a readable start there is no progress", () => {
    expect(of(START + 60 * MIN, [])).toBeNull();
    expect(sessionProgress({ id: "s", started_at: "hier" }, { ...emptyActivity(), gainSamples: samples(2, () => 1) })).toBeNull();
  });
});
