import { describe, expect, it } from "vitest";
import type { CombatRecord } from "./combat";
import { readReward, combatsOfHunts, dungeonSummary, lootTop, readDrops, groupDungeonRuns, groupHunts, hardestMonsters, huntEntries, huntIssue, huntSummary, readDungeonSums, runIssue, runSeconds, sumRuns } from "./runs";

const run = (over: Record<string, unknown> = {}) => ({ sessionId: "s1", dungeonId: 1, startedAt: "2026-01-01T10:00:00", endedAt: "2026-01-01T10:10:00", outcome: "completed", rooms: [{ map_id: 5, state: "done", duration_s: 60, defeats: 1, group: [] }], kamasGained: 1000, kamasSpent: 100, experience: 500, fights: 2, fightsWon: 2, ...over });

describe("dungeon runs", () => {
  it.each([
    [{}, 600],
    [{ endedAt: null }, null],
    [{ endedAt: "2026-01-01T09:00:00" }, null],
    [{ startedAt: "soon" }, null],
  ])("seconds of %o: %s", (over, seconds) => expect(runSeconds(groupDungeonRuns([run(over)], ["s1"]).get("s1")![0]!)).toBe(seconds));

  it.each([
    ["completed", "completed"],
    ["objective", "objective"],
    ["given_up", "given_up"],
    ["skipped_no_key", "skipped"],
    ["skipped_unreachable", "skipped"],
    ["slot_end", "slot_end"],
    [null, "interrupted"],
    ["whatever", "interrupted"],
  ])("outcome %s is %s", (outcome, issue) => expect(runIssue({ outcome })).toBe(issue));

  it("sums runs per dungeon: a run without end adds 0 s, experience none once one run lacks it", () => {
    const runs = groupDungeonRuns([run(), run({ endedAt: null, outcome: "given_up" }), run({ dungeonId: 2, experience: null, outcome: "objective" }), { dungeonId: 3 }], ["s1"]).get("s1")!;
    const sums = sumRuns(runs);
    expect(sums.map((s) => [s.dungeonId, s.started, s.completed, s.seconds, s.experience])).toEqual([
      [1, 2, 1, 600, 1000],
      [2, 1, 1, 600, null],
    ]);
    const s = dungeonSummary(sums);
    expect(s).toMatchObject({ started: 3, completed: 2, seconds: 1200, secondsPerDungeon: 600, xpPerHour: null, fights: 6, fightsWon: 6, winRate: 1 });
    expect(s.kamasPerHour).toBeCloseTo((2700 * 3600) / 1200);
    expect(dungeonSummary(readDungeonSums([{ dungeon_id: 1, started: 1, completed: 0, seconds: 0, kamas_gained: 0, kamas_spent: 0, experience: null, fights: 0, fights_won: 0 }, { nope: 1 }]))).toMatchObject({ started: 1, kamasPerHour: null, winRate: null, secondsPerDungeon: null });
  });

  it("ranks the hardest monsters of the combats matched to runs by their room maps", () => {
    const runs = groupDungeonRuns([run()], ["s1"]).get("s1")!;
    const c = (id: number, outcome: string, mapId: number, monsters: number[]) => ({ combatId: id, sessionId: "s1", startedAt: NaN, durationS: 30, outcome, abandoned: false, mapId, monsters: monsters.map((monsterId) => ({ monsterId, grade: 1, killed: true })) }) as unknown as CombatRecord;
    const hard = hardestMonsters([c(1, "defeat", 5, [7, 8]), c(2, "defeat", 5, [8]), c(3, "victory", 5, [9]), c(4, "defeat", 6, [10])], runs);
    expect(hard.map((m) => [m.monsterId, m.fights, m.defeats, m.wins])).toEqual([
      [8, 2, 2, 0],
      [7, 1, 1, 0],
      [9, 1, 0, 1],
    ]);
  });
});

describe("hunts", () => {
  const hunt = (over: Record<string, unknown> = {}) => ({ sessionId: "h", startedAt: "2026-01-01T10:00:00", endedAt: "2026-01-01T10:20:00", won: null, step: 2, stepCount: 4, retries: 0, steps: [{ step: 1, outcome: "ok" }, { step: 2, outcome: "ok" }], clues: [{ step: 1 }, { step: 2 }], walked: [{ mapId: 9 }], bonusExperience: 100, chestItemId: null, chestOpened: false, reward: [], ...over });
  it("a hunt resumed under a new record in the same session counts once", () => {
    const hunts = groupHunts([hunt(), hunt({ startedAt: "2026-01-01T10:30:00", endedAt: "2026-01-01T10:50:00", won: true, steps: [{ step: 2, outcome: "ok" }, { step: 3, outcome: "ok" }], clues: [{ step: 2 }, { step: 3 }], bonusExperience: 50 })], ["h"]).get("h")!;
    expect(hunts).toHaveLength(1);
    expect(hunts[0]).toMatchObject({ won: true, bonusExperience: 150, startedAt: new Date(2026, 0, 1, 10, 0).getTime() });
    expect(hunts[0]!.steps.map((s) => s.step)).toEqual([1, 2, 3]);
    expect(hunts[0]!.clues.map((s) => s.step)).toEqual([1, 2, 3]);
  });

  it.each([
    ["a won first hunt", { won: true }, {}],
    ["a lost last step", { steps: [{ step: 2, outcome: "lost" }] }, {}],
    ["another step count", {}, { stepCount: 5 }],
    ["another start map", {}, { walked: [{ mapId: 1 }] }],
    ["another step", {}, { steps: [{ step: 3, outcome: "ok" }] }],
  ])("%s is not resumed", (_, first, second) => {
    expect(groupHunts([hunt(first), hunt({ startedAt: "2026-01-01T10:30:00", ...second })], ["h"]).get("h")).toHaveLength(2);
  });

  it.each([
    [{ won: true, steps: [] }, "won"],
    [{ won: false, steps: [{ step: 1, outcome: "lost", reason: null }] }, "lost"],
    [{ won: false, steps: [{ step: 1, outcome: "ok", reason: null }] }, "interrupted"],
    [{ won: null, steps: [] }, "interrupted"],
  ] as const)("issue of %o is %s", (h, issue) => expect(huntIssue(h)).toBe(issue));

  it("gives each combat to the hunt started last before it and not yet ended; sums experience", () => {
    const hunts = groupHunts([hunt({ won: true }), hunt({ startedAt: "2026-01-01T11:00:00", endedAt: null, walked: [], bonusExperience: 0 })], ["h"]).get("h")!;
    const c = (id: number, at: string, xp: number | null) => ({ combatId: id, sessionId: "h", startedAt: new Date(at).getTime(), experienceGained: xp, monsters: [] }) as unknown as CombatRecord;
    const combats = [c(1, "2026-01-01T10:05:00", 200), c(2, "2026-01-01T10:40:00", 5), c(3, "2026-01-01T11:30:00", null)];
    expect(combatsOfHunts(hunts, combats).map((l) => l.map((x) => x.combatId))).toEqual([[1], [3]]);
    const entries = huntEntries([{ hunts, combats }]);
    expect(entries.map((e) => [e.rank, e.issue, e.experience, e.seconds])).toEqual([
      [2, "interrupted", null, null],
      [1, "won", 300, 1200],
    ]);
    expect(huntSummary(entries)).toMatchObject({ hunts: 2, won: 1, interrupted: 1, experience: 300, xpPerHunt: 300, avgSeconds: 1200 });
  });

  it("gives a hunt its final combat when it was won or its last step ended on the fight, never otherwise", () => {
    const c = (id: number, at: string) => ({ combatId: id, sessionId: "h", startedAt: new Date(at).getTime(), experienceGained: null, monsters: [], loot: [] }) as unknown as CombatRecord;
    const combats = [c(1, "2026-01-01T10:05:00"), c(2, "2026-01-01T10:15:00")];
    const finalOf = (over: Record<string, unknown>) => huntEntries([{ hunts: groupHunts([hunt(over)], ["h"]).get("h")!, combats }])[0]!.finalCombat?.combatId ?? null;
    expect(finalOf({ won: true })).toBe(2);
    expect(finalOf({ won: false, steps: [{ step: 1, outcome: "ok" }, { step: 2, outcome: "lost", reason: "fight" }] })).toBe(2);
    expect(finalOf({ won: false, steps: [{ step: 2, outcome: "lost", reason: "tries" }] })).toBeNull();
    expect(huntEntries([{ hunts: groupHunts([hunt({ won: true })], ["h"]).get("h")!, combats: [] }])[0]!.finalCombat).toBeNull();
    // the summary counts the final combats, won and decided
    const fought = (outcome: string | null, startedAt: string) => ({ ...c(9, startedAt), outcome, abandoned: false }) as CombatRecord;
    const two = groupHunts([hunt({ won: true }), hunt({ startedAt: "2026-01-01T11:00:00", endedAt: "2026-01-01T11:20:00", won: false, walked: [], steps: [{ step: 2, outcome: "lost", reason: "fight" }] }), hunt({ startedAt: "2026-01-01T12:00:00", endedAt: "2026-01-01T12:20:00", won: false, walked: [{ mapId: 3 }] })], ["h"]).get("h")!;
    const entries = huntEntries([{ hunts: two, combats: [fought("victory", "2026-01-01T10:10:00"), fought(null, "2026-01-01T11:10:00"), fought("defeat", "2026-01-01T12:10:00")] }]);
    expect(huntSummary(entries).finalCombats).toEqual({ count: 2, won: 1, decided: 1 });
  });

  it.each([
    ["a list of items", [{ itemId: 5, quantity: 2 }, { id: 6 }, { itemId: 7, qty: 3 }], [[5, 2], [6, 1], [7, 3]]],
    ["an object with its items", { kamas: 10, items: [{ itemId: 5, quantity: 1 }] }, [[5, 1]]],
    ["items without an id, a fractional id or no quantity left", [{ quantity: 2 }, { itemId: 1.5 }, { itemId: 8, quantity: 0 }, "x", null], []],
    ["no reward", null, []],
    ["another shape", { gold: 3 }, []],
  ])("reads the chest's reward from %s", (_, v, items) => expect(readReward(v).map((r) => [r.itemId, r.quantity])).toEqual(items));
});

describe("dungeon loot", () => {
  it("gives drop rates over defeated droppers, none without one, and kamas per fight hour", () => {
    const runs = groupDungeonRuns([run()], ["s1"]).get("s1")!;
    const c = (id: number, outcome: string, monsters: [number, boolean][], loot: [number, number, number | null][]) =>
      ({ combatId: id, sessionId: "s1", startedAt: NaN, durationS: 1800, outcome, abandoned: false, mapId: 5, monsters: monsters.map(([monsterId, killed]) => ({ monsterId, grade: 1, killed })), loot: loot.map(([itemId, quantity, kamas]) => ({ itemId, quantity, kamas, resourceType: null })) }) as unknown as CombatRecord;
    const drops = readDrops([{ monster_id: 7, item_id: 100, rate_min: 1, rate_max: 2 }, { monster_id: 8, item_id: 100 }, { monster_id: "x", item_id: 1 }, { monster_id: 9, item_id: 200 }]);
    const top = lootTop([c(1, "victory", [[7, true], [8, true]], [[100, 3, 300]]), c(2, "defeat", [[7, false]], [[100, 1, 100]]), c(3, "victory", [[1, true]], [[300, 2, 50]])], runs, drops);
    expect(top.map((l) => [l.itemId, l.droppers, l.fights, l.won, l.defeated, l.dropRate, l.kamasPerHour])).toEqual([
      [100, [7, 8], 2, 1, 2, 2, 400],
      [300, [], 0, 0, 0, null, null],
    ]);
  });
});
