import { describe, expect, it } from "vitest";
import { huntMapView, rewardLines } from "./huntMap";
import { parseHuntState } from "./places";

const state = (extra: Record<string, unknown>) => parseHuntState({ huntId: 1, step: 1, stepCount: 3, startX: 0, startY: 0, ...extra })!;
const clue = (status: string, x: number | null, y: number | null, poiId: number | null = 5) => ({ status, x, y, poiId });

describe("the hunt card's map", () => {
  it.each([
    ["the current clue, from the clue before it", [clue("found", 1, 0), clue("current", 3, 0)], false, { from: [1, 0], to: [3, 0], rank: 2, fight: false }],
    ["the first clue under way, from the step start", [clue("current", 2, 2)], false, { from: [0, 0], to: [2, 2], rank: 1, fight: false }],
    ["no clue under way: the step start to the last clue", [clue("found", 1, 0), clue("found", 4, 4)], false, { from: [0, 0], to: [4, 4], rank: 2, fight: false }],
    ["a clue before it without position is skipped", [clue("found", 1, 1), clue("found", null, null), clue("current", 3, 3)], false, { from: [1, 1], to: [3, 3], rank: 3, fight: false }],
    ["the guardian in the final step", [clue("current", 6, 6, null)], true, { from: [0, 0], to: [6, 6], rank: 1, fight: true }],
    ["a current clue whose place is not known yet", [clue("found", 1, 0), clue("current", null, null)], false, null],
  ])("marks the leg with %s", (_name, clues, final, leg) => {
    expect(huntMapView(state({ clues, final }), [], null, true).leg).toEqual(leg);
  });

  it("draws the route through the known positions and the walked maps with a position", () => {
    const v = huntMapView(state({ clues: [clue("found", 1, 0), clue("current", null, null), clue("found", 2, 5)] }), [{ mapId: 1, x: 0, y: 1 }, { mapId: 2, x: null, y: null }], null, true);
    expect(v.route).toEqual([[0, 0], [1, 0], [2, 5]]);
    expect(v.walked).toEqual([[0, 1]]);
  });

  it.each([
    ["the player when following", [9, 9], true, {}, [9, 9]],
    ["the leg's origin when not following", [9, 9], false, { clues: [clue("found", 1, 0), clue("current", 3, 0)] }, [1, 0]],
    ["the leg's origin while the player is unknown", null, true, { clues: [clue("current", 3, 0)] }, [0, 0]],
    ["the route's first point without a leg", null, true, { startX: null, startY: null, clues: [clue("found", 4, 4), clue("current", null, null)] }, [4, 4]],
    ["nothing without any position", null, true, { startX: null, startY: null, clues: [clue("current", null, null)] }, null],
  ])("centres on %s", (_name, player, following, extra, centre) => {
    expect(huntMapView(state({ clues: [], ...extra }), [], player as [number, number] | null, following).centre).toEqual(centre);
  });

  it("refuses a start position that is not an integer", () => {
    expect(parseHuntState({ huntId: 1, step: 1, stepCount: 3, startX: "0", startY: 0 })).toBeNull();
  });

  it.each([
    [0, 0, 0],
    [4, 4, 0],
    [7, 4, 3],
  ])("lists %i chest items as %i shown and %i more", (n, shown, more) => {
    const r = rewardLines(Array.from({ length: n }, (_, i) => i));
    expect([r.shown.length, r.more]).toEqual([shown, more]);
  });
});
