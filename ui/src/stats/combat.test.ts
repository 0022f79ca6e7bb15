import { describe, expect, it } from "vitest";
import {
  challengeFigures,
  combatIssue,
  combatTrends,
  daySlots,
  familyLines,
  filterCounts,
  groupCombats,
  groupLevel,
  levelBands,
  lifeLostShare,
  outcomeKey,
  outcomeSeries,
  sortCombats,
  summarizeCombats,
  withoutSummons,
  type CombatLookup,
  type CombatRecord,
  type MonsterInfo,
} from "./combat";

let nextId = 1;
function combat(over: Partial<CombatRecord> = {}): CombatRecord {
  const id = nextId++;
  return {
    combatId: id,
    sessionId: "s1",
    startedAt: new Date(2026, 0, 1, 10, 0, id).getTime(),
    durationS: 60,
    outcome: "victory",
    abandoned: false,
    initiatedBy: "bot",
    kamasGained: 100,
    experienceGained: 1000,
    turns: 5,
    lifeStart: 1000,
    lifeEnd: 800,
    damageDone: 500,
    damageTaken: 200,
    mapId: 1,
    monsters: [],
    loot: [],
    challenge: null,
    characterWisdom: 100,
    hasReplay: false,
    ...over,
  };
}

const info = (raceId: number, levels: [number, number][]): MonsterInfo => ({ raceId, gradeLevels: new Map(levels), isBoss: false, isArchmonster: false });
const lookup: CombatLookup = {
  monster: (id) => ({ 1: info(10, [[1, 3], [2, 5]]), 2: info(10, [[1, 140], [2, 110]]), 3: info(20, [[1, 420]]), 9: info(99, [[1, 1]]) })[id],
  summonsFamily: null,
};

describe("issue and summary", () => {
  it.each([
    [{ abandoned: true, outcome: "victory" }, "fuite", "abandoned"],
    [{ abandoned: false, outcome: "victory" }, "victoire", "victory"],
    [{ abandoned: false, outcome: "defeat" }, "defaite", "defeat"],
    [{ abandoned: false, outcome: "fled" }, "autre", "unknown"],
    [{ abandoned: false, outcome: "tax" }, "autre", "tax"],
    [{ abandoned: false, outcome: null }, "autre", "unknown"],
  ] as const)("%o is %s (label %s)", (c, issue, label) => {
    expect(combatIssue(c)).toBe(issue);
    expect(outcomeKey(c)).toBe(label);
  });

  it.each([
    [{ lifeStart: 0, lifeEnd: 0 }, null],
    [{ lifeStart: null, lifeEnd: 10 }, null],
    [{ lifeStart: 1000, lifeEnd: null }, null],
    [{ lifeStart: 1000, lifeEnd: 250 }, 0.75],
    [{ lifeStart: 1000, lifeEnd: 1200 }, 0],
    [{ lifeStart: 1000, lifeEnd: -5 }, 1],
  ])("life lost share of %o is %s", (c, share) => expect(lifeLostShare(c)).toBe(share));

  it("sums gains, durations and tallies; zero divisors give no value", () => {
    const s = summarizeCombats([
      combat({ loot: [{ itemId: 1, quantity: 2, kamas: 50, resourceType: null }, { itemId: 2, quantity: 1, kamas: null, resourceType: null }] }),
      combat({ outcome: "defeat", durationS: 0, initiatedBy: "agression", lifeStart: 0 }),
      combat({ abandoned: true, durationS: null, initiatedBy: null, kamasGained: null, experienceGained: null }),
      combat({ outcome: "fled", durationS: 120 }),
    ]);
    expect(s).toMatchObject({ combats: 4, kamas: 350, kamasLoot: 50, kamasWon: 300, timeS: 180, avgCombatS: 90, experience: 3000, won: 1, lost: 1, surrendered: 1, suffered: 1, chosen: 2 });
    expect(s.winRate).toBeCloseTo(1 / 3);
    expect(s.kamasPerHour).toBeCloseTo(7000);
    expect(s.avgLifeLostShare).toBeCloseTo(0.2);
    const none = summarizeCombats([combat({ outcome: "fled", durationS: null })]);
    expect(none.winRate).toBeNull();
    expect(none.kamasPerHour).toBeNull();
    expect(summarizeCombats([]).kamasPerCombat).toBeNull();
  });
});

describe("reading the answer", () => {
  it("reads combats per session in start order and leaves out rows without id or session", () => {
    const answer = [
      { combatId: 2, sessionId: "a", startedAt: "2026-01-01T10:05:00", monsters: [{ monsterId: 1, grade: null, killed: true }, { monsterId: "x" }], loot: [{ itemId: 3, quantity: 2, kamas: null }], challenge: { challengeId: 7, bonus: null, kind: "zombie", success: null, played: null } },
      { combatId: 1, sessionId: "a", startedAt: "2026-01-01T10:00:00", abandoned: true, challenge: null },
      { sessionId: "a" },
      { combatId: 3, sessionId: "elsewhere" },
      "not an object",
    ];
    const out = groupCombats(answer, ["a", "b"]);
    expect(out.get("b")).toEqual([]);
    const a = out.get("a")!;
    expect(a.map((c) => c.combatId)).toEqual([1, 2]);
    expect(a[1]!.monsters).toEqual([{ monsterId: 1, grade: null, killed: true }]);
    expect(a[1]!.challenge).toEqual({ challengeId: 7, bonus: null, kind: "zombie", success: null, played: null });
    expect(a[0]!.abandoned).toBe(true);
  });
});

describe("levels and families", () => {
  it.each([
    [[{ monsterId: 1, grade: 1 }, { monsterId: 2, grade: 2 }], 113],
    [[{ monsterId: 1, grade: null }, { monsterId: 2, grade: 2 }], null],
    [[{ monsterId: 1, grade: 7 }], null],
    [[{ monsterId: 404, grade: 1 }], null],
    [[], null],
  ])("group level of %o is %s", (ms, level) => expect(groupLevel(combat({ monsters: ms.map((m) => ({ ...m, killed: true })) }), lookup)).toBe(level));

  it("group levels 3 to 420 take bands of 100; an unknown grade stays out", () => {
    const bands = levelBands(
      [combat({ monsters: [{ monsterId: 1, grade: 1, killed: true }] }), combat({ monsters: [{ monsterId: 3, grade: 1, killed: true }] }), combat({ monsters: [{ monsterId: 2, grade: null, killed: true }] })],
      lookup,
    );
    expect(bands.map((b) => [b.from, b.to, b.summary.combats])).toEqual([
      [1, 100, 1],
      [101, 200, 0],
      [201, 300, 0],
      [301, 400, 0],
      [401, 500, 1],
    ]);
  });

  it.each([
    [[3, 8], 10, 1],
    [[3, 75], 10, 8],
    [[3, 81], 20, 5],
    [[140, 145], 10, 2],
    [[141, 150], 10, 1],
  ])("levels %o: width %i, %i bands", (levels, width, count) => {
    const one: CombatLookup = { monster: (id) => info(1, [[1, id]]), summonsFamily: null };
    const bands = levelBands(levels.map((l) => combat({ monsters: [{ monsterId: l, grade: 1, killed: true }] })), one);
    expect(bands).toHaveLength(count);
    expect(bands[0]!.to - bands[0]!.from + 1).toBe(width);
  });

  it("a combat counts once per family; unknown monsters join the misc family; the icon is the lowest-level monster", () => {
    const fam = familyLines(
      [
        combat({ kamasGained: 10, monsters: [{ monsterId: 2, grade: 2, killed: true }, { monsterId: 1, grade: 2, killed: true }, { monsterId: 1, grade: 1, killed: true }] }),
        combat({ kamasGained: 500, monsters: [{ monsterId: 3, grade: 1, killed: true }, { monsterId: 404, grade: 1, killed: false }] }),
      ],
      lookup,
    );
    expect(fam.map((f) => [f.raceId, f.summary.combats, f.summary.kamas])).toEqual([
      [20, 1, 500],
      [-1, 1, 500],
      [10, 1, 10],
    ]);
    const f10 = fam.find((f) => f.raceId === 10)!;
    expect(f10.iconMonster).toBe(1);
    expect(f10.monsters.find((m) => m.monsterId === 1)).toMatchObject({ levelMin: 3, levelMax: 5 });
  });

  it("the summons family's monsters leave every combat once it is known", () => {
    const c = [combat({ monsters: [{ monsterId: 9, grade: 1, killed: true }, { monsterId: 1, grade: 1, killed: true }] })];
    expect(withoutSummons(c, lookup)[0]!.monsters).toHaveLength(2);
    expect(withoutSummons(c, { ...lookup, summonsFamily: 99 })[0]!.monsters.map((m) => m.monsterId)).toEqual([1]);
  });
});

describe("series, rhythm, trends", () => {
  it("keeps the decided issues and the running streak of victories", () => {
    const s = outcomeSeries([combat({ outcome: "defeat" }), combat(), combat({ outcome: "fled" }), combat()]);
    expect(s).toEqual({ issues: ["defaite", "victoire", "victoire"], streak: 2 });
    expect(outcomeSeries([combat(), combat({ abandoned: true })]).streak).toBe(0);
  });

  it("slots combats by 90 minutes of the day", () => {
    const at = (h: number, m: number) => combat({ startedAt: new Date(2026, 0, 1, h, m).getTime() });
    const slots = daySlots([at(0, 0), at(1, 29), at(1, 30), at(23, 59), combat({ startedAt: NaN })]);
    expect(slots[0]).toBe(2);
    expect(slots[1]).toBe(1);
    expect(slots[15]).toBe(1);
    expect(slots.reduce((a, b) => a + b)).toBe(4);
  });

  it("trends need more than 3 sessions with combats", () => {
    expect(combatTrends([[combat()], [combat()], [], [combat()]])).toBeNull();
    const t = combatTrends([[combat({ kamasGained: 100 })], [combat({ kamasGained: 100 })], [combat({ kamasGained: 400 })], [combat({ kamasGained: 400 })], [combat({ kamasGained: 400 })]]);
    expect(t!.kamasPerCombat).toBeCloseTo(400 / 280);
    expect(t!.winRate).toBe(1);
  });
});

describe("challenges", () => {
  const ch = (over: Partial<NonNullable<CombatRecord["challenge"]>>) => ({ challengeId: 1, bonus: 20, kind: "xp", success: true, played: true, ...over });
  it("counts played challenges with a known success; rows per kind tab", () => {
    const list = [
      combat({ challenge: ch({}) }),
      combat({ challenge: ch({ success: false }) }),
      combat({ challenge: ch({ challengeId: 2, kind: "drop", bonus: 30 }) }),
      combat({ challenge: ch({ played: false }) }),
      combat({ challenge: ch({ success: null }) }),
      combat({ challenge: ch({ challengeId: 3, kind: "zombie", played: null }) }),
      combat(),
    ];
    const all = challengeFigures(list, "all");
    expect(all).toMatchObject({ tried: 4, won: 3, rate: 0.75, streak: 2, last: [true, false, true, true] });
    expect(all.rows.map((r) => [r.challengeId, r.tried, r.won])).toEqual([
      [1, 2, 1],
      [2, 1, 1],
      [3, 1, 1],
    ]);
    expect(challengeFigures(list, "drop").rows.map((r) => r.challengeId)).toEqual([2]);
    expect(challengeFigures(list, "xp").rows.map((r) => r.challengeId)).toEqual([1]);
    expect(challengeFigures([], "all").rate).toBeNull();
  });

  it("estimates the experience of won experience challenges from bonus and wisdom", () => {
    const f = challengeFigures([combat({ experienceGained: 1200, characterWisdom: 80, challenge: ch({ bonus: 20 }) }), combat({ experienceGained: 800, characterWisdom: null, challenge: ch({}) }), combat({ experienceGained: 800, challenge: null })], "all");
    expect(f.xpEstimated).toBeCloseTo(120);
    expect(f.xpMissing).toBe(1);
    expect(f.xpShare).toBeCloseTo(120 / 2000);
    expect(f.bonusCombats).toBe(2);
  });
});

describe("the list", () => {
  it("counts the tabs and sorts with missing values last", () => {
    const list = [combat({ experienceGained: 5 }), combat({ outcome: "defeat", experienceGained: null }), combat({ abandoned: true, outcome: "victory", experienceGained: 50 }), combat({ outcome: "fled", experienceGained: 1 })];
    expect(filterCounts(list)).toEqual({ all: 4, victoire: 1, defaite: 1, fuite: 1 });
    expect(sortCombats(list, "experience", true).map((c) => c.experienceGained)).toEqual([50, 5, 1, null]);
    expect(sortCombats(list, "experience", false).map((c) => c.experienceGained)).toEqual([1, 5, 50, null]);
  });
});
