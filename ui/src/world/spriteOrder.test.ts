import { describe, expect, it } from "vitest";
import { paintOrder } from "./engine";
import { firstFrom, mergeLayers, sortLayer } from "./spriteOrder";

/** Seeded layers of points on a coarse grid, so that many share a y (the tie-breaks matter). */
function layersOf(sizes: number[], seed = 7) {
  let s = seed;
  const next = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  return sizes.map((n) => {
    const x = Float64Array.from({ length: n }, () => Math.floor(next() * 40) * 1.75);
    const y = Float64Array.from({ length: n }, () => Math.floor(next() * 25) * -2.5);
    return { x, y };
  });
}

describe("sprite paint order", () => {
  it.each([
    { sizes: [0], scales: [1] },
    { sizes: [1, 0, 3], scales: [0.5] },
    { sizes: [0, 70, 0], scales: [1, 2 ** -1.5] },
    { sizes: [400], scales: [1, 2 ** -2.25] },
    { sizes: [300, 5, 120, 1], scales: [1, 2 ** -1, 2 ** -2.25, 2 ** 1.5] },
  ])("merges layers as one sort by y, layer, index would: $sizes", ({ sizes, scales }) => {
    const layers = layersOf(sizes);
    const merged = mergeLayers(layers.map((l) => sortLayer(l.x, l.y, 0, 0)));
    expect(merged.length).toBe(sizes.reduce((a, b) => a + b, 0));
    const got = Array.from({ length: merged.length }, (_, k) => `${merged.layer[k]}:${merged.item[k]}`);
    // the order found at scale 1 is the order at every zoom's scale
    for (const scale of scales) {
      const want = paintOrder(layers.flatMap((l, li) => Array.from(l.y, (y, index) => ({ y: y * scale, layer: li, index, value: `${li}:${index}` }))));
      expect(got).toEqual(want);
    }
    for (let k = 0; k < merged.length; k++) {
      const l = layers[merged.layer[k]!]!;
      expect([merged.x[k], merged.y[k]]).toEqual([l.x[merged.item[k]!], l.y[merged.item[k]!]]);
    }
  });

  it("keeps the sprites' reach above and below their anchors, the most of any layer", () => {
    const [a, b] = layersOf([2, 2]);
    const merged = mergeLayers([sortLayer(a!.x, a!.y, 12, 4), sortLayer(b!.x, b!.y, 5, 30)]);
    expect([merged.above, merged.below]).toEqual([12, 30]);
    expect([mergeLayers([]).above, mergeLayers([]).below, mergeLayers([]).length]).toEqual([0, 0, 0]);
  });

  it("finds the first row at or below a screen y, at a zoom's scale", () => {
    const y = Float64Array.from([-10, -4, -4, 0, 6, 6, 9]);
    const merged = mergeLayers([sortLayer(new Float64Array(y.length), y, 0, 0)]);
    const cases: [scale: number, value: number, first: number][] = [
      [1, -Infinity, 0],
      [1, -10, 0],
      [1, -9.99, 1],
      [1, -4, 1],
      [1, -3, 3],
      [1, 6, 4],
      [1, 9.5, 7],
      [0.5, 3, 4],
      [0.5, 3.01, 6],
      [2, -8, 1],
      [2, 18, 6],
    ];
    for (const [scale, value, first] of cases) expect([scale, value, firstFrom(merged, scale, value)]).toEqual([scale, value, first]);
  });
});
