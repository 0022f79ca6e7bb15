import { describe, expect, it } from "vitest";
import type { Cell } from "../world/geometry";
import { itineraryLegs, liveMapView, runsOf, tourCrossings, tourLines, tourMarks, zaapDoors, type ZaapMark } from "./mapMarks";
import type { LevelDoor, PlaceGroup } from "../world/sources";
import { itineraryOf, parseTourReply, type TourReply } from "./tour";

// World 1 holds zaaps 100 (the start), 200, 400 (known), 500 (too expensive) and 600 (too
// dangerous, left out); 300 lies in world 2, reached through a crossing at [5, 5].
const CELLS: Record<number, Cell> = { 100: [0, 0], 200: [4, 2], 400: [8, 8], 500: [-3, 1], 600: [2, -6] };
const cellOf = (m: number): Cell | null => CELLS[m] ?? null;
const step = (type: string, from: Cell, to: Cell, world = 1, toWorld = world) => ({ type, from, to, world_map: world, to_world_map: toWorld, cost_time_s: 10 });
const raw = (over: Record<string, unknown> = {}) => ({
  zaaps: [
    { map: 100, status: "to_discover", order: 1 },
    { map: 200, status: "to_discover", order: 2 },
    { map: 300, status: "quest", order: 3, requirements: [{ kind: "level", value: 60 }] },
    { map: 400, status: "known" },
    { map: 500, status: "too_expensive", kamas: 900 },
    { map: 600, status: "too_dangerous", dangerous: true },
  ],
  legs: [
    { from: [0, 0], to: [0, 0], steps: [] },
    { from: [0, 0], to: [4, 2], steps: [step("autopilot", [0, 0], [4, 2])] },
    { from: [4, 2], to: [9, 9], steps: [step("autopilot", [4, 2], [5, 5]), step("transporter", [5, 5], [9, 9], 1, 2), step("autopilot", [9, 9], [9, 10], 2)] },
  ],
  total_time_s: 30,
  total_kamas: 0,
  danger_known: true,
  purse_known: true,
  ...over,
});
const reply = (over: Record<string, unknown> = {}): TourReply => parseTourReply(raw(over))!;

describe("the tour's zaaps on the map", () => {
  it.each([
    ["the proposed tour", null, false, [["100", "start", 1], ["200", "stop", 2], ["500", "out", null], ["600", "candidate", null]]],
    ["known zaaps on demand", null, true, [["100", "start", 1], ["200", "stop", 2], ["400", "known", null], ["500", "out", null], ["600", "candidate", null]]],
    // the user took 200 out and put 600 in: 600 is numbered after the start, 200 is offered again
    ["the user's order", [600], false, [["100", "start", 1], ["600", "stop", 2], ["200", "candidate", null], ["500", "out", null]]],
  ] as const)("%s", (_name, order, showDiscovered, expected) => {
    const r = reply();
    const marks = tourMarks(r, itineraryOf(r, order ? [...order] : null), showDiscovered, cellOf);
    expect(marks.map((m) => [String(m.map), m.look, m.rank])).toEqual(expected);
  });

  it("lets only the tour's editable zaaps be toggled, never the start, and names what a click does", () => {
    const r = reply();
    const marks = new Map(tourMarks(r, itineraryOf(r, null), true, cellOf).map((m) => [m.map, m]));
    expect([...marks.values()].filter((m) => m.editable).map((m) => m.map)).toEqual([200, 600]);
    expect(marks.get(600)!.tags.map((t) => t.key)).toContain("zaapTour.tag.danger");
    expect(marks.get(500)!.tags.map((t) => t.key)).toContain("zaapTour.tag.outOfReach");
    expect(marks.get(600)!.tags.map((t) => t.key)).not.toContain("zaapTour.tag.removed");
    const edited = tourMarks(r, itineraryOf(r, [600]), false, cellOf).find((m) => m.map === 200)!;
    expect(edited.tags[0]!.key).toBe("zaapTour.tag.removed");
  });

  it("draws the legs walked in the shown world as horizontal and vertical runs, a transport straight", () => {
    const r = reply();
    const legs = itineraryLegs(r, itineraryOf(r, null));
    expect(tourLines(legs, 1)).toEqual([
      { kind: "walk", cells: [[0, 0], [4, 0], [4, 2]] },
      { kind: "walk", cells: [[4, 2], [5, 2], [5, 5]] },
    ]);
    expect(tourLines(legs, 2)).toEqual([{ kind: "walk", cells: [[9, 9], [9, 10]] }]);
    expect(runsOf([0, 0], [3, 3], "transport")).toEqual([[0, 0], [3, 3]]);
  });

  it("leaves out an unreachable leg and steps without cells", () => {
    const r = reply({ legs: [...raw().legs.slice(0, 2).map((l, i) => (i === 1 ? { ...l, unreachable: true } : l)), { from: null, to: null, steps: [{ type: "autopilot" }] }] });
    expect(tourLines(itineraryLegs(r, itineraryOf(r, null)), 1)).toEqual([]);
  });

  it("marks where the tour leaves the world, with the zaaps it goes to discover there", () => {
    const r = reply();
    expect(tourCrossings(r, itineraryOf(r, null), 1)).toEqual([{ cell: [5, 5], world: 2, zaaps: [300] }]);
    expect(tourCrossings(r, itineraryOf(r, null), 2)).toEqual([]);
  });

  it("refuses a step whose world is not an integer", () => {
    expect(parseTourReply(raw({ legs: [{ from: null, to: null, steps: [] }, { from: null, to: null, steps: [{ type: "autopilot", world_map: "1" }] }, raw().legs[2]] }))).toBeNull();
  });
});

describe("the tour's map while it runs", () => {
  const plan = reply();
  const walkOf = (legs: { steps: { type: string; from: Cell | null; to: Cell | null }[] }[]) => legs.map((l) => l.steps.map((s) => [s.type, s.from, s.to]));

  it("updates each zaap's status: missed is out of reach, reached or discovered is known", () => {
    const v = liveMapView(plan, [{ map: 100, state: "reached" }, { map: 200, state: "missed" }, { map: 300, state: "current" }], [600], null, 1, cellOf);
    const status = new Map(v.reply.zaaps.map((z) => [z.map, z.status]));
    expect([status.get(100), status.get(200), status.get(300), status.get(600)]).toEqual(["known", "unreachable", "quest", "known"]);
    expect(tourMarks(v.reply, v.itinerary, true, cellOf).map((m) => [m.map, m.look])).toEqual([[100, "known"], [200, "out"], [400, "known"], [500, "out"], [600, "known"]]);
  });

  it("follows the planned leg into the current target when the one before was reached", () => {
    const v = liveMapView(plan, [{ map: 100, state: "reached" }, { map: 200, state: "current" }, { map: 300, state: "pending" }], [], { cell: [1, 1], world: 1 }, 1, cellOf);
    expect(walkOf(v.legs)).toEqual([walkOf([plan.legs[1]!])[0], walkOf([plan.legs[2]!])[0]]);
    expect(v.centre).toEqual([1, 1]);
  });

  it("walks straight from the player when the target before was missed, and centres on the first target without a player", () => {
    const targets = [{ map: 100, state: "reached" }, { map: 600, state: "missed" }, { map: 200, state: "current" }] as const;
    const v = liveMapView(plan, targets, [], { cell: [1, 1], world: 1 }, 1, cellOf);
    expect(walkOf(v.legs)).toEqual([[["autopilot", [1, 1], [4, 2]]]]);
    const alone = liveMapView(plan, targets, [], null, 1, cellOf);
    expect(alone.legs).toEqual([]);
    expect(alone.centre).toEqual([4, 2]);
    // a player in another world gets no straight walk
    expect(liveMapView(plan, targets, [], { cell: [1, 1], world: 2 }, 1, cellOf).legs).toEqual([]);
  });

  it("without a plan, the targets are zaaps to discover in target order", () => {
    const v = liveMapView(null, [{ map: 200, state: "current" }, { map: 100, state: "pending" }], [], null, 1, cellOf);
    expect(tourMarks(v.reply, v.itinerary, false, cellOf).map((m) => [m.map, m.rank])).toEqual([[200, 1], [100, 2]]);
    expect(v.legs).toEqual([]);
  });
});

describe("the doors in front of the tour's zaaps", () => {
  // 200 lies in place group "a" of level 2, 600 in group "b" of level 2; 100 is outside
  const mark = (map: number, cell: Cell, rank: number | null): ZaapMark => ({ map, cell, look: rank === 1 ? "start" : rank === null ? "candidate" : "stop", rank, editable: true, inTour: rank !== null, tags: [] });
  const group = (id: string, cells: [number, number][], level = 2): PlaceGroup => ({ id, level, cells, useful: true, mapCount: cells.length, monsterIds: [], resources: [] });
  const door = (x: number, y: number, over: Partial<LevelDoor> = {}): LevelDoor => ({ level: 0, fromGroup: null, x, y, mapId: 9, targetLevel: 2, toGroups: ["a"], arrival: null, conditioned: false, ...over });
  const levels = new Map([[100, 0], [200, 2], [600, 2]]);
  const groups = [group("a", [[4, 2], [5, 2]]), group("b", [[2, -6]])];
  const marks = [mark(100, [0, 0], 1), mark(200, [4, 2], 2), mark(600, [2, -6], 3)];

  it.each([
    ["the door into the zaap's place", [door(6, 2)], [{ cell: [6, 2], maps: [200], conditioned: false }]],
    ["the nearest of two, then the unconditioned on a tie", [door(9, 9), door(5, 3, { conditioned: true }), door(3, 2)], [{ cell: [3, 2], maps: [200], conditioned: false }]],
    ["a conditioned door when it is the only one", [door(6, 2, { conditioned: true })], [{ cell: [6, 2], maps: [200], conditioned: true }]],
    ["a door from the exterior before a nearer one from inside", [door(4, 3, { level: 1 }), door(9, 2)], [{ cell: [9, 2], maps: [200], conditioned: false }]],
    ["no door into another place or level", [door(6, 2, { toGroups: ["z"] }), door(6, 3, { targetLevel: 3 })], []],
    ["one marker for two zaaps behind the same door", [door(6, 2, { toGroups: ["a", "b"] })], [{ cell: [6, 2], maps: [200, 600], conditioned: false }]],
    ["a door open to any place of the level", [door(6, 2, { toGroups: null })], [{ cell: [6, 2], maps: [200, 600], conditioned: false }]],
  ] as const)("%s", (_name, doors, expected) => {
    expect(zaapDoors(marks, levels, doors as unknown as LevelDoor[], groups)).toEqual(expected);
  });

  it("leaves out zaaps off the tour and those outside", () => {
    expect(zaapDoors([mark(100, [0, 0], 1), mark(200, [4, 2], null)], levels, [door(6, 2), door(1, 1, { targetLevel: 0 })], groups)).toEqual([]);
  });
});
