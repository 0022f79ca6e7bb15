import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import {
  deleteSessionEverywhere,
  dungeonFigures,
  entityCardFigures,
  entityFiguresVersion,
  figureSection,
  loadRouteFigures,
  peekRouteFigures,
  PENDING,
  resetEntityFiguresForAccountSwitch,
  routeFigures,
  sortByFigure,
  type EntityFigures,
} from "./entityFigures";

const figures = (over: Partial<EntityFigures> = {}): EntityFigures => ({ kamasPerHour: null, xpPerHour: null, unitSeconds: null, resourcesPerHour: null, unitsDone: null, unitsStarted: null, sessions: null, kamasPerUnit: null, xpPerUnit: null, ...over });

describe("route figures", () => {
  it("sum the rows per key, leave out other sources, and count a hunt place's hunts", () => {
    const answer = [
      { source_file: "db://7", sessions: 2, kamas_value: 1000, combat_kamas_won: 500, loot_value: 500, played_s: 3600.5, loop_count: 4, harvest_quantity: 100, experience: 7200, hunt_session_ids: [] },
      { source_file: "db://7", sessions: 1, kamas_value: 0, combat_kamas_won: 0, loot_value: 0, played_s: 3599.5, loop_count: 0, harvest_quantity: 0, experience: 0, hunt_session_ids: [] },
      { source_file: "hunt://88", sessions: 3, kamas_value: 0, combat_kamas_won: 0, loot_value: 0, played_s: 900, loop_count: 0, harvest_quantity: 0, experience: 0, hunt_session_ids: ["h1", "h2"] },
      { source_file: "route_3.json", sessions: 9, kamas_value: 9, combat_kamas_won: 0, loot_value: 0, played_s: 9, loop_count: 9, harvest_quantity: 9, experience: 9, hunt_session_ids: [] },
    ];
    const m = routeFigures(answer, (ids) => ({ started: ids.length + 1, won: 1 }));
    expect([...m.keys()]).toEqual(["7", "hunt://88"]);
    expect(m.get("7")).toMatchObject({ kamasPerHour: 1000, xpPerHour: 3600, resourcesPerHour: 50, unitSeconds: 1800, unitsDone: 4, sessions: 3 });
    expect(m.get("hunt://88")).toMatchObject({ unitsDone: 1, unitsStarted: 3, unitSeconds: 300 });
  });

  it("a dungeon without a completed run has no time or kamas per dungeon; unknown experience stays unknown", () => {
    const m = dungeonFigures([
      { dungeon_id: 12, started: 2, completed: 0, seconds: 600, kamas_gained: 1000, kamas_spent: 400, experience: null, fights: 3, fights_won: 2 },
      { dungeon_id: 13, started: 4, completed: 2, seconds: 3600, kamas_gained: 5000, kamas_spent: 1000, experience: 2000, fights: 3, fights_won: 2 },
    ]);
    expect(m.get("12")).toMatchObject({ unitSeconds: null, kamasPerUnit: null, xpPerHour: null, kamasPerHour: 3600 });
    expect(m.get("13")).toMatchObject({ unitSeconds: 1800, kamasPerUnit: 2000, xpPerUnit: 1000, kamasPerHour: 4000 });
  });
});

describe("the service", () => {
  let calls: string[];
  let failing: boolean;
  beforeEach(() => {
    resetEntityFiguresForAccountSwitch();
    calls = [];
    failing = false;
    setInvoke(async (cmd, a) => {
      calls.push(cmd);
      if (failing) throw new Error("❌ Erreur lecture chiffres des parcours: disque");
      if (cmd === "get_entity_figures") return [{ source_file: "hunt://5", sessions: 1, played_s: 60, hunt_session_ids: ["a"] }] as never;
      if (cmd === "get_sessions_hunts") return (((a as { sessionIds: string[] }).sessionIds).map((sessionId) => ({ sessionId, won: true }))) as never;
      return null as never;
    });
  });

  it("loads once, answers pending meanwhile and undefined for a route never played", async () => {
    expect(peekRouteFigures("hunt://5")).toBe(PENDING);
    await loadRouteFigures();
    await loadRouteFigures();
    expect(calls.filter((c) => c === "get_entity_figures")).toHaveLength(1);
    expect(peekRouteFigures("hunt://5")).toMatchObject({ unitsDone: 1, unitsStarted: 1 });
    expect(peekRouteFigures("99")).toBeUndefined();
  });

  it("a failed load stays unknown and is tried again; a deletion makes the figures load again", async () => {
    failing = true;
    await expect(loadRouteFigures()).rejects.toThrow();
    failing = false;
    // still unknown, and the look starts the next load
    expect(peekRouteFigures("hunt://5")).toBe(PENDING);
    await loadRouteFigures();
    expect(peekRouteFigures("hunt://5")).not.toBe(PENDING);
    const v = entityFiguresVersion();
    await deleteSessionEverywhere("a");
    expect(entityFiguresVersion()).toBeGreaterThan(v);
    expect(calls).toContain("delete_session");
    await loadRouteFigures();
    expect(calls.filter((c) => c === "get_sessions_hunts").length).toBeGreaterThanOrEqual(2);
  });
});

describe("cards and catalogues", () => {
  it("a hunt place with 3 hunts started and 1 won shows its completion slot", () => {
    const slots = entityCardFigures("hunt", figures({ unitsDone: 1, unitsStarted: 3 }));
    expect(slots.map((s) => s.slot)).toEqual(["kamasPerHour", "xpPerHour", "unitSeconds", "completion"]);
    expect(slots[3]).toMatchObject({ done: 1, started: 3, tooltipKey: "entityFigures.completion.hunt" });
    expect(entityCardFigures("sequence", figures()).map((s) => s.slot)).toContain("resourcesPerHour");
  });

  it("sorts by figure: duration ascending, others descending, unknown last, ties by name", () => {
    const items = [
      { name: "écume", f: figures({ kamasPerHour: 10, unitSeconds: 50 }) },
      { name: "Abra", f: figures({ kamasPerHour: 10, unitSeconds: 90 }) },
      { name: "zèbre", f: undefined },
      { name: "Blé", f: figures({ kamasPerHour: 30 }) },
    ];
    expect(sortByFigure(items, "kamasPerHour", (i) => i.f, (i) => i.name).map((i) => i.name)).toEqual(["Blé", "Abra", "écume", "zèbre"]);
    expect(sortByFigure(items, "duration", (i) => i.f, (i) => i.name).map((i) => i.name)).toEqual(["écume", "Abra", "Blé", "zèbre"]);
  });

  it.each([
    ["kamasPerHour", figures({ kamasPerHour: 1_000_000 }), { key: "atLeast", value: 1_000_000 }],
    ["kamasPerHour", figures({ kamasPerHour: 600_000 }), { key: "between", from: 500_000, to: 1_000_000 }],
    ["kamasPerHour", figures({ kamasPerHour: 99_999 }), { key: "under", value: 100_000 }],
    ["resourcesPerHour", figures({ resourcesPerHour: 500 }), { key: "between", from: 500, to: 1000 }],
    ["duration", figures({ unitSeconds: 599 }), { key: "under", value: 600 }],
    ["duration", figures({ unitSeconds: 3600 }), { key: "atLeast", value: 3600 }],
    ["completed", figures({ unitsDone: 1, unitsStarted: 2 }), { key: "between", from: 0.5, to: 1 }],
    ["completed", undefined, { key: "never" }],
  ] as const)("puts %s %j in its section", (sort, f, section) => {
    expect(figureSection(sort, f)).toEqual(section);
  });
});
