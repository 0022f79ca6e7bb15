// The fits' geometry and the arrival's phases, as tables.
import { describe, expect, it } from "vitest";
import { CELL_HEIGHT, CELL_WIDTH } from "../world/geometry";
import { arrivalClasses, calmForReveal, nextPhase, railMayShow, type ArrivalEvent } from "./arrival";
import { alreadyAt, arrivalCellOf, boundsZoom, compactFit, FIT, passageArrivalView, dezoomZoom, FitChain, fitTiming, flyTarget, paddedBounds, sequenceFrameCells, type ArrivalPhase } from "./fits";

const VIEW = { w: 1400, h: 900 };

describe("fits", () => {
  it("pads the bounds of the cells' centres; fewer than two cells give none", () => {
    expect(paddedBounds([[0, 0], [10, 4]], 0.3)).toEqual({ minX: -2.5, minY: -0.7, maxX: 13.5, maxY: 5.7 });
    expect(paddedBounds([[3, 3]], 0.3)).toBeNull();
    expect(paddedBounds([], 0.3)).toBeNull();
  });

  it("zooms so that the bounds fill the padded viewport along the tighter axis", () => {
    const z = boundsZoom({ minX: 0, minY: 0, maxX: 20, maxY: 2 }, VIEW, 48, 48);
    expect(2 ** z * 20 * CELL_WIDTH).toBeCloseTo(VIEW.w - 96);
    expect(2 ** z * 2 * CELL_HEIGHT).toBeLessThan(VIEW.h - 96);
  });

  it.each([
    ["a close fit stays at the chain's start", -0.5, -1, -1],
    ["a wide fit dezooms", -1.25, -0.75, -1.25],
    ["never beyond -1.5", -4, -0.5, -1.5],
  ])("dynamic dezoom: %s", (_, fit, reference, zoom) => expect(dezoomZoom(fit, reference)).toBe(zoom));

  it("a chain of fits keeps the zoom it started at until one completes", () => {
    const chain = new FitChain();
    const cells: [number, number][] = [[0, 0], [2, 1]];
    const first = flyTarget(cells, VIEW, chain, -1, false)!;
    expect(first.zoom).toBe(-1);
    expect(flyTarget(cells, VIEW, chain, 0, false)!.zoom).toBe(-1);
    chain.complete();
    expect(flyTarget(cells, VIEW, chain, -0.5, false)!.zoom).toBe(-0.5);
    // the rail's overlap moves the centre left by half of it
    const withRail = flyTarget(cells, VIEW, new FitChain(), -1, true)!;
    expect((first.center[0] - withRail.center[0]) * CELL_WIDTH * 2 ** -1).toBeCloseTo(189 / 2);
  });

  it("the compact fit caps its zoom, keeps the floor, shifts left and down, and knows when the map is already there", () => {
    const near = compactFit([[0, 0], [1, 0]], VIEW, -1.5)!;
    expect(near.zoom).toBe(-0.5);
    expect(near.floor).toBe(-1.5);
    expect((1 - near.center[0]) * CELL_WIDTH * 2 ** near.zoom).toBeCloseTo(24);
    expect((near.center[1] - 0.5) * CELL_HEIGHT * 2 ** near.zoom).toBeCloseTo(28);
    expect(compactFit([[-80, -60], [80, 60]], VIEW, -1.5)!.zoom).toBe(-1.5);
    expect(compactFit([[0, 0]], VIEW, -1.5)).toBeNull();
    expect(alreadyAt({ center: [near.center[0] + 0.001, near.center[1]], zoom: near.zoom + 1e-7 }, near)).toBe(true);
    expect(alreadyAt({ center: [near.center[0] + 0.1, near.center[1]], zoom: near.zoom }, near)).toBe(false);
    expect(alreadyAt({ center: near.center, zoom: near.zoom + 0.01 }, near)).toBe(false);
  });

  it.each([
    ["the entry fit", FIT.compactPadX],
    ["the open sequence's bounds", FIT.openSequencePadX],
  ])("%s leaves its horizontal padding on each side of a wide route, below the cap and above the floor", (_, padX) => {
    const wide = compactFit([[0, 0], [40, 0]], VIEW, -3, FIT.compactCap, padX)!;
    // the centres span 40 cells, padded 4 % on each side
    expect(40 * 1.08 * CELL_WIDTH * 2 ** wide.zoom).toBeCloseTo(VIEW.w - 2 * padX);
    expect((20.5 - wide.center[0]) * CELL_WIDTH * 2 ** wide.zoom).toBeCloseTo(24);
  });

  it.each([
    ["several coordinates: only those within 30 cells of the preferred centre", [[0, 0], [25, -30], [31, 0]], [0, 0], [[0, 0], [25, -30]]],
    ["none near: all of them", [[50, 50], [60, 60]], [0, 0], [[50, 50], [60, 60]]],
    ["one coordinate: itself", [[90, 90]], [0, 0], [[90, 90]]],
    ["no coordinates: the preferred centre", [], [4, 5], [[4, 5]]],
    ["no coordinates nor centre: nothing", [], null, []],
  ] as const)("a sequence's cells, %s", (_, coords, preferred, cells) => expect(sequenceFrameCells(coords, preferred)).toEqual(cells));

  it.each([
    ["loading", "setNow"],
    ["prepaint", "setNow"],
    ["reveal", "replayAfterArrival"],
    ["chrome", "replayAfterArrival"],
    ["ready", "fly"],
  ] as const)("a fit asked while %s: %s", (phase, timing) => expect(fitTiming(phase)).toBe(timing));
});

describe("the arrival", () => {
  const slow = Array(8).fill(40);
  it.each([
    ["calm frames before 2.5 s wait", [...slow, ...Array(6).fill(10)], 2_000, false],
    ["calm frames after 2.5 s reveal", [...slow, ...Array(6).fill(10)], 2_600, true],
    ["one slow frame among the last six waits", [...slow, 10, 10, 10, 50, 10, 10], 3_000, false],
    ["too few frames wait", [10, 10, 10], 3_000, false],
    ["after 4 s, whatever the frames", [100, 100], 4_000, true],
  ])("%s", (_, frames, elapsed, ready) => expect(calmForReveal(frames, elapsed)).toBe(ready));

  it.each([
    [[60, 60, 60, 60, 60], 500, true],
    [[60, 60, 90, 60, 60], 500, false],
    [[60, 60], 500, false],
    [[200], 3_000, true],
  ])("rail with frames %o at %i ms: %s", (frames, elapsed, shown) => expect(railMayShow(frames, elapsed)).toBe(shown));

  it("goes through its phases in order, ignores events out of order, stays ready when the tiles come again", () => {
    const run = (events: ArrivalEvent[]): ArrivalPhase => events.reduce<ArrivalPhase>(nextPhase, "loading");
    expect(run(["calm", "chromeReady"])).toBe("loading");
    expect(run(["tilesReady"])).toBe("prepaint");
    expect(run(["tilesReady", "calm", "chromeTimeout"])).toBe("chrome");
    expect(run(["tilesReady", "calm", "revealEnded", "chromeReady"])).toBe("ready");
    expect(run(["tilesReady", "calm", "revealEnded", "chromeReady", "tilesReady"])).toBe("ready");
    expect(arrivalClasses("prepaint", false)).toEqual(["arrival-prepaint"]);
    expect(arrivalClasses("reveal", true)).toEqual(["arrival-prepaint", "arrival-layers-parked"]);
    expect(arrivalClasses("ready", true)).toEqual([]);
  });
});

describe("the view a passage down arrives at", () => {
  const PLACES: [number, number][] = [[0, 0], [8, 4], [3, 2]];

  it("is the compact fit of the places when no door is given or the door is in sight", () => {
    const fit = compactFit(PLACES, VIEW, -3)!;
    expect(passageArrivalView(PLACES, VIEW, -3, null)).toEqual({ center: fit.center, zoom: fit.zoom });
    expect(passageArrivalView(PLACES, VIEW, -3, [3, 2])).toEqual({ center: fit.center, zoom: fit.zoom });
  });

  it("moves onto a door the fit would leave out of sight, at the fit's zoom", () => {
    const fit = compactFit(PLACES, VIEW, -3)!;
    expect(passageArrivalView(PLACES, VIEW, -3, [60, -40])).toEqual({ center: [60.5, -39.5], zoom: fit.zoom });
  });

  it.each([
    ["one cell is centred at the cap", [[5, 5]], -3, { center: [5.5, 5.5], zoom: -0.5 }],
    ["one cell under a higher floor", [[5, 5]], 0, { center: [5.5, 5.5], zoom: 0 }],
    ["no cell gives none", [], -3, null],
  ] as const)("%s", (_, cells, floor, view) => expect(passageArrivalView(cells, VIEW, floor, null)).toEqual(view));

  it.each([
    [[4, -2], [4, -2]],
    [{ x: 4, y: -2 }, [4, -2]],
    [null, null],
    [["4", 2], null],
    [{ x: Number.NaN, y: 1 }, null],
    ["4,2", null],
  ] as const)("the arrival cell %j reads %j", (raw, cell) => expect(arrivalCellOf(raw)).toEqual(cell));
});
