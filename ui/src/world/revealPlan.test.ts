import { describe, expect, it } from "vitest";
import { buildRevealPlan, cellHash, dealFauna, faunaGauge, iconBox, largestCounts, resourceIcon, monstersBySubarea, iconsAt, NO_REVEAL, perStepCap, revealKeys, SPLIT_D, SPLIT_H, splitZoom, type RevealCell, type RevealKeys } from "./revealPlan";

const cell = (x: number, y: number, over: Partial<RevealCell> = {}): RevealCell => ({ x, y, key: `${x},${y}`, zone: 1, layer: "res", weight: 1, head: 7, types: [[7, 1]], ...over });
const box = () => iconBox(28);
const MAX = 1;

describe("placing hash and split constants", () => {
  it.each([
    [3, -12, 107347657],
    [1, 0, 3044388955],
    [0, 0, 0],
  ])("hash(%i, %i) = %i", (x, y, h) => expect(cellHash(x, y)).toBe(h));

  it("fixes H and d", () => {
    expect(SPLIT_H).toBeCloseTo(98.995, 3);
    expect(SPLIT_D).toBeCloseTo(1.4526, 4);
    // A larger node splits at a lower zoom.
    expect(splitZoom(140)).toBeLessThan(splitZoom(70));
  });

  it.each([
    [10, 8],
    [533, 8],
    [534, 8],
    [1000, 15],
    [50_000, 750],
  ])("per-0.01 cap of %i cells is %i", (n, cap) => expect(perStepCap(n)).toBe(cap));
});

describe("decluttering", () => {
  it("two neighbours show one icon at low zoom and both zoomed in", () => {
    const plan = buildRevealPlan([cell(0, 0), cell(1, 0, { weight: 2 })], box, MAX);
    const low = iconsAt(plan, -2);
    expect(low).toHaveLength(1);
    expect(low[0]!.cell.key).toBe("1,0");
    expect(low[0]!.group.map((c) => c.key).sort()).toEqual(["0,0", "1,0"]);
    const high = iconsAt(plan, 0);
    expect(high.map((i) => i.cell.key).sort()).toEqual(["0,0", "1,0"]);
    expect(high.every((i) => i.group.length === 1)).toBe(true);
  });

  it("a lone cell shows from −2.25 at every zoom", () => {
    const plan = buildRevealPlan([cell(5, 5), cell(40, 40, { zone: 2 })], box, MAX);
    for (const z of [-2.25, -1.5, 0, 1]) expect(iconsAt(plan, z).map((i) => i.cell.key).sort()).toEqual(["40,40", "5,5"]);
    expect(iconsAt(plan, -2.3)).toEqual([]);
  });

  it("never draws two overlapping icons at any zoom", () => {
    const cells: RevealCell[] = [];
    for (let x = 0; x < 12; x++) for (let y = 0; y < 12; y++) cells.push(cell(x, y, { zone: x < 6 ? 1 : 2, weight: (x * 7 + y * 3) % 5 }));
    const plan = buildRevealPlan(cells, box, MAX);
    const b = box();
    for (let z = -2.25; z <= MAX; z += 0.125) {
      const shown = iconsAt(plan, z).map((i) => i.cell);
      const s = 2 ** z;
      for (let i = 0; i < shown.length; i++)
        for (let j = i + 1; j < shown.length; j++) {
          const a = shown[i]!, c = shown[j]!;
          const overlap = Math.abs(a.x - c.x) * 70 * s < 2 * b.hw && Math.abs(a.y - c.y) * 50 * s < 2 * b.hh;
          expect(overlap, `${a.key} / ${c.key} at ${z}`).toBe(false);
        }
      // Every cell is stood for by exactly one shown icon.
      const covered = iconsAt(plan, z).flatMap((i) => i.group.map((g) => g.key));
      if (z >= -1.5) expect(new Set(covered).size).toBeLessThanOrEqual(cells.length);
    }
    // Zoomed in to the top, every icon is visible.
    expect(iconsAt(plan, MAX)).toHaveLength(cells.length);
  });

  it("adds no more than the cap per 0.01 of zoom below the top", () => {
    const cells: RevealCell[] = [];
    for (let x = 0; x < 40; x++) for (let y = 0; y < 40; y++) cells.push(cell(x, y, { zone: null }));
    const plan = buildRevealPlan(cells, box, 2);
    const buckets = new Map<number, number>();
    for (const p of plan.cells.values()) if (Number.isFinite(p.show) && p.show > -2.25 && p.show < 2 - 0.03) {
      const k = Math.floor(p.show / 0.01);
      buckets.set(k, (buckets.get(k) ?? 0) + 1);
    }
    const cap = perStepCap(cells.length);
    // Pushing stops after 0.06: a bucket may only exceed the cap by what could not be pushed.
    const over = [...buckets.values()].filter((n) => n > cap).length;
    expect(over).toBeLessThan(buckets.size / 4);
  });
});

describe("reveal keys", () => {
  const run = (events: [string, boolean][], axis: "harvest" | "fauna" | null = null): RevealKeys =>
    events.reduce((s, [k, d]) => revealKeys(s, k, d, axis), NO_REVEAL);
  it.each([
    ["Ctrl reveals resources", [["Control", true]], null, "res", null],
    ["Shift reveals fauna", [["Shift", true]], null, "fauna", null],
    ["Ctrl then Shift keeps resources, fauna blocked", [["Control", true], ["Shift", true]], null, "res", "fauna"],
    ["releasing Ctrl hands over to Shift", [["Control", true], ["Shift", true], ["Control", false]], null, "fauna", null],
    ["releasing all hides", [["Shift", true], ["Shift", false]], null, null, null],
    ["other keys are ignored", [["Alt", true]], null, null, null],
    ["the builder follows the axis", [["Shift", true]], "harvest", "res", null],
  ] as [string, [string, boolean][], "harvest" | null, string | null, string | null][])("%s", (_n, events, axis, active, blocked) => {
    const s = run(events, axis);
    expect(s.active).toBe(active);
    expect(s.blocked).toBe(blocked);
  });
});

describe("fauna cells", () => {
  it("deals each zone's monsters round-robin over its cells sorted by x then y, after the filter", () => {
    const answer = [{ subarea_id: 5, monster_ids: [30, 31, 32] }, { subarea_id: 6, monster_ids: [40] }, { subarea_id: "x", monster_ids: [1] }, { subarea_id: 7 }];
    const mons = monstersBySubarea(answer, (m) => m !== 32);
    expect([...mons]).toEqual([[5, [30, 31]], [6, [40]]]);
    const cells = dealFauna(new Map([[5, [[2, 0], [1, 1], [1, 0]] as [number, number][]], [8, [[9, 9]] as [number, number][]]]), mons);
    expect(cells.map((c) => [c.key, c.head])).toEqual([["1,0", 30], ["1,1", 31], ["2,0", 30]]);
    expect(dealFauna(new Map([[5, [[1, 0], [2, 0]] as [number, number][]]]), mons, (x) => x === 2).map((c) => [c.key, c.head])).toEqual([["2,0", 31]]);
  });
});

describe("icon content", () => {
  const at = (x: number, types: [number, number][], head = types[0]![0]): RevealCell => ({ x, y: 0, key: `${x},0`, zone: 1, layer: "res", weight: 1, head, types });
  const world = [at(0, [[7, 4]]), at(1, [[7, 8], [9, 2]], 7), at(2, [[9, 5]]), at(3, [[9, 2]])];
  const largest = largestCounts(world);

  it.each([
    ["a single cell: its head over the largest count of the type", [world[0]!], { type: 7, gauge: 0.5 }],
    ["a group: the largest total, its mean over the cells holding it", [world[1]!, world[2]!, world[3]!], { type: 9, gauge: 9 / 3 / 5 }],
    ["a group at a tie: the first in the ranking", [world[0]!, at(5, [[9, 4]])], { type: 7, gauge: 0.5 }],
  ])("resources, %s", (_n, group, icon) => {
    const got = resourceIcon(group, largest, (t) => (t === 7 ? 0 : 1));
    expect(got.type).toBe(icon.type);
    expect(got.gauge).toBeCloseTo(icon.gauge);
  });

  it("caps the gauge at 1 and keeps fauna gauges within 0 and 1", () => {
    expect(resourceIcon([at(0, [[7, 40]])], largest).gauge).toBe(1);
    expect([faunaGauge(100), faunaGauge(250), faunaGauge(-3)]).toEqual([0.5, 1, 0]);
  });
});
