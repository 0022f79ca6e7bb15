import { describe, expect, it } from "vitest";
import type { Cell } from "./circuitRules";
import { legParts, legSheet, readLegSteps, straightLink, walkedLink, wayPointCost, wayPoints, type CellWalk, type LegAnswer, type LegStep } from "./circuitLegs";

// a walk graph stand-in: walks along x first, then y, one cell at a time; unknown beyond x = 50
const walk: CellWalk = (a, b) => {
  if (a[0] > 50 || b[0] > 50) return null;
  const out: Cell[] = [a];
  let [x, y] = a;
  while (x !== b[0]) out.push([(x += Math.sign(b[0] - x)), y]);
  while (y !== b[1]) out.push([x, (y += Math.sign(b[1] - y))]);
  return out;
};

const step = (type: string, from: Cell | null, to: Cell | null, extra: Partial<LegStep> = {}): LegStep => ({ type, from, to, world: 1, toWorld: 1, cost: 0, passages: [], worldName: null, gateName: null, ...extra });
const at = (x: number, y: number, world = 1) => ({ cell: [x, y] as Cell, world });

describe("a link's cells", () => {
  it.each([
    ["same row", [0, 0], [3, 0], [[0, 0], [3, 0]]],
    ["same column", [2, 1], [2, -4], [[2, 1], [2, -4]]],
    ["a corner where both change", [0, 0], [2, 3], [[0, 0], [2, 0], [2, 3]]],
  ] as const)("straight runs: %s", (_, a, b, cells) => expect(straightLink(a, b)).toEqual(cells));

  it.each([
    ["no walk graph yet: straight", null, [0, 0], [2, 1], [[0, 0], [2, 0], [2, 1]]],
    ["the walk graph's path", walk, [0, 0], [2, 1], [[0, 0], [1, 0], [2, 0], [2, 1]]],
    ["the graph has no walk: straight", walk, [60, 0], [61, 1], [[60, 0], [61, 0], [61, 1]]],
    ["one cell: itself", walk, [4, 4], [4, 4], [[4, 4], [4, 4]]],
  ] as const)("%s", (_, w, a, b, cells) => expect(walkedLink(w, a, b)).toEqual(cells));
});

describe("reading a streamed connection's steps", () => {
  it("keeps cells, worlds, costs, passages and names; leaves out what is not a step", () => {
    const steps = readLegSteps({
      steps: [
        { type: "walk", from: [0, 0], to: [3, 1], world_map: 1, to_world_map: 1, cost_kamas: 0 },
        { type: "transporter", from: [3, 1], to: [9, 9], cost_kamas: 40, passages: [{ from: [3, 1], to: [5, 5], cost_kamas: 15 }, { from: "x" }] },
        null,
        { type: "world_crossing", from: [9, 9], to: [0, 0], world_map: 1, to_world_map: 2, world_name: "Incarnam", gate_name: "Portail" },
        { type: "walk", from: [null, 2], to: [1, 1] },
      ],
    });
    expect(steps).toEqual([
      step("walk", [0, 0], [3, 1]),
      step("transporter", [3, 1], [9, 9], { world: null, toWorld: null, cost: 40, passages: [{ from: [3, 1], to: [5, 5], cost: 15 }] }),
      step("world_crossing", [9, 9], [0, 0], { toWorld: 2, worldName: "Incarnam", gateName: "Portail" }),
      step("walk", null, [1, 1], { world: null, toWorld: null }),
    ]);
  });
  it.each([[null], [{}], [{ steps: "no" }]])("no steps in %j", (c) => expect(readLegSteps(c as never)).toEqual([]));
});

describe("what a link draws", () => {
  const kinds = (from: ReturnType<typeof at>, to: ReturnType<typeof at>, answer: LegAnswer) => legParts(from, to, answer, 1, walk).map((p) => [p.kind, p.cells]);
  it.each([
    ["no strategy: a plain segment", at(0, 0), at(2, 1), { kind: "noStrategy" }, [["walk", [[0, 0], [2, 0], [2, 1]]]]],
    ["no strategy, a jump between worlds: nothing", at(0, 0), at(2, 1, 2), { kind: "noStrategy" }, []],
    ["answered unreachable: nothing", at(0, 0), at(2, 1), { kind: "notFound" }, []],
    ["no answer, both in the shown world: a straight walk", at(0, 0), at(2, 1), { kind: "pending" }, [["walk", [[0, 0], [2, 0], [2, 1]]]]],
    ["no answer towards another world: nothing", at(0, 0), at(2, 1, 2), { kind: "pending" }, []],
  ] as const)("%s", (_, from, to, answer, parts) => expect(kinds(from, to, answer as LegAnswer)).toEqual(parts));

  it("a computed leg: walked steps along the walk graph, transports as transport parts, other worlds and crossings left out", () => {
    const steps = [
      step("walk", [0, 0], [2, 0]),
      step("zaap", [2, 0], [8, 5]),
      step("walk", [8, 5], [8, 6]),
      step("havresac", [8, 6], [8, 6]),
      step("world_crossing", [8, 6], [1, 1], { toWorld: 2 }),
      step("walk", [1, 1], [3, 3], { world: 2, toWorld: 2 }),
      step("walk", [4, 4], [4, 4]),
      step("walk", null, [5, 5]),
    ];
    expect(kinds(at(0, 0), at(3, 3, 2), { kind: "steps", steps })).toEqual([
      ["walk", [[0, 0], [1, 0], [2, 0]]],
      ["transport", [[2, 0], [8, 0], [8, 5]]],
      ["walk", [[8, 5], [8, 6]]],
      ["transport", [[8, 6], [8, 6]]],
    ]);
  });
});

describe("automatic transports and world crossings", () => {
  it("each end once, passages of the shown world, crossings of the shown world only", () => {
    const legs = [
      [step("walk", [0, 0], [2, 0]), step("zaap", [2, 0], [8, 5], { cost: 120 })],
      null,
      [step("zaap", [8, 5], [2, 0]), step("transporter", [8, 5], [9, 9], { passages: [{ from: [8, 5], to: [7, 7], cost: 20 }] })],
      [step("world_crossing", [9, 9], [1, 1], { toWorld: 2, gateName: "Portail", worldName: "Incarnam" }), step("zaap", [4, 4], [6, 6], { world: 2, toWorld: 2 })],
      [step("world_crossing", [3, 3], [5, 5], { world: 2, toWorld: 1 })],
    ];
    expect(wayPoints(legs, 1).map((p) => [p.kind, p.cell, p.departure, p.leg])).toEqual([
      ["zaap", [2, 0], true, 0],
      ["zaap", [8, 5], false, 0],
      ["transporter", [9, 9], false, 2],
      ["passage", [7, 7], false, 2],
      ["crossing", [5, 5], false, 4],
    ]);
    expect(wayPoints(legs, 2).map((p) => [p.kind, p.cell])).toEqual([["crossing", [1, 1]], ["zaap", [4, 4]], ["zaap", [6, 6]], ["crossing", [3, 3]]]);
  });
  it.each([
    ["its own cost", step("zaap", [0, 0], [1, 1], { cost: 120 }), 120],
    ["else its paid passages", step("transporter", [0, 0], [1, 1], { passages: [{ from: [0, 0], to: [1, 0], cost: 15 }, { from: [1, 0], to: [1, 1], cost: 5 }] }), 20],
    ["free", step("havresac", [0, 0], [1, 1]), 0],
  ] as const)("cost: %s", (_, s, cost) => expect(wayPointCost({ cell: [0, 0], kind: "zaap", step: s, departure: true, leg: 0 })).toBe(cost));
});

describe("the legs' computing sheet", () => {
  it.each([
    ["nothing asked", [], { total: 0, done: 0, computing: false, label: "analysing" }],
    ["before the first answer", ["computing", undefined], { total: 2, done: 0, computing: true, label: "analysing" }],
    ["after one answer", ["done", "computing", "computing"], { total: 3, done: 1, computing: true, label: "searching" }],
    ["an unreachable leg is answered", ["notFound", "computing"], { total: 2, done: 1, computing: true, label: "searching" }],
    ["every leg answered", ["done", "notFound"], { total: 2, done: 2, computing: false, label: "searching" }],
  ] as const)("%s", (_, states, sheet) => expect(legSheet(states)).toEqual(sheet));
});
