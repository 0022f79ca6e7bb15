import { describe, expect, it } from "vitest";
import * as X from "../bot/execution";
import type { ExecutionContext } from "../bot/runView";
import { routeView } from "./routeTiles";

type Step = (e: X.Execution) => X.Execution;
const loop = (n: number): Step => (e) => X.loopStart(e, n, 1000);
const start = (index: number, type = "sequence"): Step => (e) => X.blockStart(e, { blockType: type, blockIndex: index, blockName: null }, 2000);
const done = (index: number): Step => (e) => X.blockComplete(e, { blockIndex: index, durationS: 5, harvests: null, costKamas: 0 }, 3000);
const step = (index: number, count: number): Step => (e) => ({ ...e, currentStep: { index, count } });
const run = (...steps: Step[]) => steps.reduce((e, f) => f(e), X.newExecution());

const sequence: ExecutionContext = { name: "Forêt", mode: "sequence", id: "1" };
const circuit: ExecutionContext = {
  name: "Tournée",
  mode: "circuit",
  id: "c",
  blocks: [
    { name: "Forêt", mapCount: 12 },
    { name: "Donjon", mapCount: 5, kind: "dungeon" },
    { name: "Plaine", mapCount: 8 },
  ],
};

describe("route tiles", () => {
  it.each<[string, ExecutionContext, X.Execution, string[] | null, number | null, { index: number; total: number } | null]>([
    ["a sequence before its block: one upcoming tile, share unknown", sequence, run(loop(1)), ["upcoming"], null, null],
    ["a sequence at step 3 of 10", sequence, run(loop(1), start(1), step(3, 10)), ["current"], 0.3, null],
    ["a sequence whose block closed in this loop", sequence, run(loop(1), start(1), done(1)), ["done"], 1, null],
    ["a circuit in its second block", circuit, run(loop(1), start(1), done(1), start(2, "dungeon"), step(1, 4)), ["done", "current", "upcoming"], 1.25 / 3, { index: 2, total: 3 }],
    ["an inserted deposit keeps the block it interrupted current", circuit, run(loop(1), start(1), done(1), start(2), start(3), start(-1, "depot")), ["done", "done", "current"], 2 / 3, { index: 3, total: 3 }],
    ["a new loop starts every block afresh", circuit, run(loop(1), start(1), done(1), start(2), done(2), loop(2)), ["upcoming", "upcoming", "upcoming"], null, null],
    ["a circuit whose blocks are unknown has no tiles", { ...circuit, blocks: undefined }, run(loop(1), start(1)), null, null, null],
  ])("%s", (_name, context, e, states, share, position) => {
    const view = routeView(e, context);
    if (states === null) return expect(view).toBeNull();
    expect(view!.tiles.map((t) => t.state)).toEqual(states);
    if (share === null) expect(view!.share).toBeNull();
    else expect(view!.share).toBeCloseTo(share);
    expect(view!.position).toEqual(position);
  });

  it("shows the current block's steps and the room count of a dungeon block", () => {
    const view = routeView(run(loop(1), start(1), done(1), start(2, "dungeon"), step(2, 5)), circuit)!;
    expect(view.tiles[1]).toMatchObject({ name: "Donjon", dungeon: true, mapCount: 5, step: { index: 2, count: 5 }, progress: 0.4 });
    expect(view.tiles[0]!.step).toBeNull();
  });
});
