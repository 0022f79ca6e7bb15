// The combat view over the 500-session window against 50 sessions, in the scale profile's shape
// (up to 19 combats a run, two monsters, loot and a challenge on half of them): every figure the
// view computes, both sizes in one run. Run with `npx vitest bench --run src/stats/combat.bench.ts`;
// the summary prints the ratio.
import { bench, describe } from "vitest";
import { byInitiative, challengeFigures, combatTrends, daySlots, familyLines, filterCounts, levelBands, monsterTop, outcomeSeries, sortCombats, summarizeCombats, type CombatLookup, type CombatRecord } from "./combat";

const lookup: CombatLookup = { monster: (id) => ({ raceId: id % 37, gradeLevels: new Map([[1, 10 + (id % 90)], [2, 20 + (id % 90)], [3, 30 + (id % 90)], [4, 40 + (id % 90)], [5, 50 + (id % 90)]]), isBoss: false, isArchmonster: false }), summonsFamily: null };
function sessions(n: number): CombatRecord[][] {
  let id = 0;
  return Array.from({ length: n }, (_, s) =>
    Array.from({ length: (s * 7) % 20 }, (_, k) => {
      id++;
      return {
        combatId: id,
        sessionId: `r${s}`,
        startedAt: Date.UTC(2026, 0, 1) + s * 7_200_000 + k * 60_000,
        durationS: 5 + (id % 115),
        outcome: ["victory", "defeat", "fled"][id % 3]!,
        abandoned: id % 5 === 0,
        initiatedBy: id % 4 ? "bot" : "agression",
        kamasGained: id % 500,
        experienceGained: id % 9000,
        turns: 1 + (id % 19),
        lifeStart: 1000,
        lifeEnd: id % 1000,
        damageDone: id % 5000,
        damageTaken: id % 1000,
        mapId: 2000 + k,
        monsters: [{ monsterId: 1 + (id % 499), grade: 1 + (id % 5), killed: true }, { monsterId: 1 + ((id * 7) % 499), grade: 1 + (id % 4), killed: id % 2 === 0 }],
        loot: [{ itemId: 300 + (id % 3), quantity: 1 + (id % 9), kamas: id % 400, resourceType: "Plume" }],
        challenge: id % 2 ? { challengeId: 1 + (id % 50), bonus: id % 40, kind: id % 4 === 1 ? "xp" : "drop", success: id % 3 !== 0, played: true } : null,
        characterWisdom: id % 300,
        hasReplay: false,
      };
    }),
  );
}

function view(perSession: CombatRecord[][]) {
  const all = perSession.flat();
  summarizeCombats(all);
  combatTrends(perSession);
  outcomeSeries(all);
  daySlots(all);
  summarizeCombats(byInitiative(all, "chosen"));
  summarizeCombats(byInitiative(all, "suffered"));
  familyLines(all, lookup);
  monsterTop(all, lookup);
  levelBands(all, lookup);
  challengeFigures(all, "all");
  filterCounts(all);
  sortCombats(all, "combat", true);
}

const small = sessions(50);
const window = sessions(500);
describe("combat view", () => {
  bench("50 sessions", () => view(small));
  bench("500-session window", () => view(window));
});
