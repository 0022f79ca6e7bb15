import { describe, expect, it } from "vitest";
import { inWorldOf, sequenceTrace, type TraceStep, type Walker } from "./traces";

const step = (x: number, y: number, level = 0, harvest = true): TraceStep => ({ map: (x + 100) * 1000 + (y + 100), x, y, level, harvest });
const cellOfMap = (m: number): [number, number] => [Math.floor(m / 1000) - 100, (m % 1000) - 100];

describe("a sequence's trace", () => {
  it.each([
    { name: "neighbours in a row make one run", steps: [step(0, 0), step(1, 0), step(2, 0)], runs: [[[0, 0], [2, 0]]], closed: false, start: [0, 0] },
    { name: "a diagonal jump gets a corner", steps: [step(0, 0), step(2, 3)], runs: [[[0, 0], [2, 0], [2, 3]]], closed: false, start: [0, 0] },
    { name: "a loop back to a neighbouring start is closed", steps: [step(0, 0), step(1, 0), step(1, 1), step(0, 1)], runs: [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]], closed: true, start: [0, 0] },
    { name: "steps of another level break the path", steps: [step(0, 0), step(1, 0), step(5, 5, -1), step(3, 0), step(4, 0)], runs: [[[0, 0], [1, 0]], [[3, 0], [4, 0]]], closed: false, start: [0, 0] },
    { name: "a lone step draws no line", steps: [step(4, 4)], runs: [], closed: false, start: [4, 4] },
  ])("$name", ({ steps, runs, closed, start }) => {
    const t = sequenceTrace(steps, 0);
    expect([t.runs, t.closed, t.start]).toEqual([runs, closed, start]);
  });

  // maps of another world: their cells would land on this world's grid
  const elsewhere = (x: number, y: number): TraceStep => ({ ...step(x, y), map: 9_000_000 + x * 100 + y });
  const inWorld = (s: TraceStep) => s.map < 9_000_000;
  it.each([
    { name: "a loop that returns through another world keeps its way home", steps: [step(0, 0), step(1, 0), elsewhere(0, 5), elsewhere(1, 5), step(1, 1), step(0, 1)], runs: [[[0, 0], [1, 0]], [[1, 1], [0, 1], [0, 0]]], closed: true, start: [0, 0] },
    { name: "a route that ends in another world is not closed", steps: [step(0, 0), step(1, 0), step(1, 1), step(0, 1), elsewhere(3, 3)], runs: [[[0, 0], [1, 0], [1, 1], [0, 1]]], closed: false, start: [0, 0] },
    { name: "a route that starts in another world has no start here", steps: [elsewhere(0, 0), step(4, 0), step(5, 0)], runs: [[[4, 0], [5, 0]]], closed: false, start: null },
  ])("$name", ({ steps, runs, closed, start }) => {
    const t = sequenceTrace(steps, 0, null, inWorld);
    expect([t.runs, t.closed, t.start]).toEqual([runs, closed, start]);
    // only this world's step cells are tinted
    expect(t.cells.length).toBe(steps.filter(inWorld).length);
  });

  // the shown world's cells hold every cell of the trip, as the cells of a small second world do
  // on a large first one: only the maps' own worlds tell the trip apart
  describe("by the worlds of its maps", () => {
    const there = (x: number, y: number): TraceStep => ({ ...step(x, y), map: 300_000 + x * 100 + y });
    const loop = [step(-3, 1), step(-2, 1), step(-1, 1), there(0, 0), there(1, 0), there(1, 1), step(-3, -1), step(-3, 0)];
    const cellsHere: (s: TraceStep) => boolean = () => true;
    const worlds = (known: TraceStep[], world: number) => new Map(known.map((s) => [s.map, world] as [number, number]));
    it.each([
      {
        name: "a loop through another world leaves that world's steps out and draws its way home",
        worldOf: new Map([...worlds(loop.filter((s) => s.map < 300_000), 1), ...worlds(loop.filter((s) => s.map >= 300_000), 2)]),
        runs: [[[-3, 1], [-1, 1]], [[-3, -1], [-3, 1]]],
        closed: true,
        cells: 5,
      },
      {
        name: "maps whose world is not known are left to the guess",
        worldOf: worlds(loop.filter((s) => s.map >= 300_000), 2),
        runs: [[[-3, 1], [-1, 1]], [[-3, -1], [-3, 1]]],
        closed: true,
        cells: 5,
      },
      {
        name: "an unanswered world keeps the step",
        worldOf: new Map<number, number | null>(loop.map((s) => [s.map, null])),
        runs: [[[-3, 1], [0, 1], [0, 0], [1, 0], [1, 1], [-3, 1], [-3, -1], [-3, 1]]],
        closed: true,
        cells: 8,
      },
    ])("$name", ({ worldOf, runs, closed, cells }) => {
      const t = sequenceTrace(loop, 0, null, inWorldOf(1, worldOf, cellsHere));
      expect([t.runs, t.closed, t.cells.length]).toEqual([runs, closed, cells]);
      expect(t.start).toEqual([-3, 1]);
      expect(t.maps.every((m) => m < 300_000)).toBe(cells === 5);
    });
  });

  it("follows the walk graph where it knows the maps, straight where it does not", () => {
    // around a wall at (1, 0): (0, 0) → (0, 1) → (1, 1) → (2, 1) → (2, 0)
    const walk: Walker = (from, to) => {
      const [a, b] = [cellOfMap(from), cellOfMap(to)];
      return a[0] === 0 && b[0] === 2 ? [a, [0, 1], [1, 1], [2, 1], b] : null;
    };
    const t = sequenceTrace([step(0, 0), step(2, 0), step(2, 2)], 0, walk);
    // the line reaches the step on (2, 0) before it turns back down to (2, 2)
    expect(t.runs).toEqual([[[0, 0], [0, 1], [2, 1], [2, 0], [2, 2]]]);
  });

  it("lists each step cell once, harvested when any of its steps harvests, and only the shown level's", () => {
    const t = sequenceTrace([step(0, 0, 0, false), step(1, 0, 0, false), step(0, 0, 0, true), step(9, 9, -1)], 0);
    expect(t.cells).toEqual([{ x: 0, y: 0, harvest: true }, { x: 1, y: 0, harvest: false }]);
    expect(sequenceTrace([step(9, 9, -1), step(1, 1)], 0).start).toBeNull();
  });
});
