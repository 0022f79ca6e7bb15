import { describe, expect, it } from "vitest";
import type { CombatRecord } from "./combat";
import { periodProgress } from "./figures";
import { combatPeriodRows, dungeonPeriodRows } from "./periodRows";
import type { DungeonRun } from "./runs";

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
const fight = (sessionId: string, startedAt: number, kamasGained: number | null, durationS: number | null) => ({ sessionId, startedAt, kamasGained, durationS }) as CombatRecord;
const run = (sessionId: string, startedAt: number, endedAt: number, kamasGained: number, kamasSpent: number) => ({ sessionId, startedAt, endedAt, kamasGained, kamasSpent }) as DungeonRun;
const starts: Record<string, string> = { a: "2026-12-20 10:00:00", b: "2026-12-21T09:30:00" };
const startOf = (id: string) => starts[id];

describe("the combat view's period rows", () => {
  it.each<[string, CombatRecord[][], { id: string; started_at: number; loot_value: number; played_s: number }[]]>([
    ["sums each session's gains and durations", [[fight("a", at(2026, 12, 20), 100, 60), fight("a", at(2026, 12, 20), 50, 30)]], [{ id: "a", started_at: at(2026, 12, 20, 10), loot_value: 150, played_s: 90 }]],
    ["unknown gains and durations count nothing", [[fight("b", at(2026, 12, 21), null, null), fight("b", at(2026, 12, 21), 10, -5)]], [{ id: "b", started_at: new Date(2026, 11, 21, 9, 30).getTime(), loot_value: 10, played_s: 0 }]],
    ["without a recorded start, the first fight's", [[fight("x", at(2026, 12, 22, 15), 1, 1), fight("x", at(2026, 12, 22, 14), 1, 1)]], [{ id: "x", started_at: at(2026, 12, 22, 14), loot_value: 2, played_s: 2 }]],
    ["sessions without fights are left out", [[]], []],
  ])("%s", (_, perSession, expected) => {
    expect(combatPeriodRows(perSession, startOf)).toEqual(expected);
  });
});

describe("the dungeon view's period rows", () => {
  it.each<[string, { id: string; runs: DungeonRun[] }[], { id: string; kamas_value: number; played_s: number }[]]>([
    ["net kamas and run seconds", [{ id: "a", runs: [run("a", at(2026, 12, 20, 10), at(2026, 12, 20, 11), 1000, 200), run("a", at(2026, 12, 20, 11), at(2026, 12, 20, 11) + 90_000, 0, 50)] }], [{ id: "a", kamas_value: 750, played_s: 3690 }]],
    ["a run without a readable end lasts nothing", [{ id: "b", runs: [run("b", at(2026, 12, 21), NaN, 10, 0)] }], [{ id: "b", kamas_value: 10, played_s: 0 }]],
    ["sessions without runs are left out", [{ id: "c", runs: [] }], []],
  ])("%s", (_, sessions, expected) => {
    expect(dungeonPeriodRows(sessions, startOf)).toMatchObject(expected);
  });

  it("feeds the period progress: one slot per day of the week, gains where the sessions started", () => {
    const now = at(2026, 12, 26, 18);
    const rows = combatPeriodRows([[fight("a", NaN, 3600, 3600)], [fight("b", NaN, 7200, 3600)]], startOf);
    const p = periodProgress(rows, "7d", "played", now);
    const filled = p.slots.filter((s) => !s.upcoming);
    expect(filled).toHaveLength(7);
    expect(filled.filter((s) => s.count > 0).map((s) => [new Date(s.start).getDate(), s.perHour])).toEqual([
      [20, 3600],
      [21, 7200],
    ]);
  });
});
