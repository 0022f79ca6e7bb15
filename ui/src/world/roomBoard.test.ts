import { describe, expect, it } from "vitest";
import { arenaCells, boardCells, cellCentre, cellsFrame, edgeNeighbours, readBitSet, readFloors, readMapGrid, thumbnailFrame } from "./roomBoard";

const bits = (cells: number[], bytes = 70): string => {
  const a = new Uint8Array(bytes);
  for (const c of cells) a[c >> 3]! |= 1 << (c & 7);
  return btoa(String.fromCharCode(...a));
};

describe("room board", () => {
  it.each([
    [0, 374, 65.5],
    [15, 503, 87],
    [14, 417, 87],
    [559, 331 + 86 * 13 + 43 + 43, 44 + 21.5 * 39 + 21.5],
  ])("cell %i is centred at (%f, %f)", (i, x, y) => expect(cellCentre(i)).toEqual({ x, y }));

  it.each([
    ["the right length", bits([0, 9, 559]), [0, 9, 559]],
    ["a set of 10 bytes", "AAAAAAAAAAAAAA==", null],
    ["not base64", "%%%", null],
    ["absent", null, null],
  ] as [string, unknown, number[] | null][])("reads a bit set of %s", (_n, b64, cells) => {
    const set = readBitSet(b64);
    expect(set ? set.flatMap((b, i) => (b ? [i] : [])) : null).toEqual(cells);
  });

  it.each([
    ["walkable cells inside the zone", { mov: bits([1, 2, 3]), zone: bits([2, 3, 4]), red: null, blue: null }, [2, 3]],
    ["every walkable cell with placements", { mov: bits([1, 2]), zone: bits([2]), red: bits([1]), blue: null }, [1, 2]],
    ["every walkable cell when none lies inside", { mov: bits([1, 2]), zone: bits([5]) }, [1, 2]],
    ["a wrong-length zone is ignored", { mov: bits([1, 2]), zone: "AAAAAAAAAAAAAA==" }, [1, 2]],
  ])("the arena is %s", (_n, row, cells) => expect(arenaCells(readMapGrid(row))).toEqual(cells));

  it.each([
    ["an even row", 29, [14, 15, 42, 43]],
    ["an odd row", 15, [1, 2, 29, 30]],
    ["the first cell", 0, [14]],
    ["the last cell", 559, [545]],
  ])("the edge neighbours of a cell in %s", (_n, i, around) => {
    expect(edgeNeighbours(i).sort((a, b) => a - b)).toEqual(around);
    // neighbours touch: their centres are half a diamond apart on both axes
    for (const n of edgeNeighbours(i)) {
      expect(Math.abs(cellCentre(n).x - cellCentre(i).x)).toBe(43);
      expect(Math.abs(cellCentre(n).y - cellCentre(i).y)).toBe(21.5);
    }
  });

  const floors = (heights: Record<number, number>): string => btoa(String.fromCharCode(...Array.from({ length: 560 }, (_, i) => (heights[i] ?? 0) & 0xff)));
  it("reads floor heights in steps of 10 px, signed, and ignores a wrong length", () => {
    const f = readFloors(floors({ 3: 2, 4: -1 }))!;
    expect([f[3], f[4], f[5]]).toEqual([20, -10, 0]);
    expect(readFloors(btoa("\x01\x02"))).toBeNull();
  });

  it.each([
    ["floor", [{ id: 29, kind: "tile", raise: 0 }]],
    ["tactical", [{ id: 29, kind: "tile", raise: 30 }, { id: 15, kind: "obstacle", raise: 0 }, { id: 43, kind: "obstacle", raise: 0 }]],
  ] as const)("the %s style draws its cells", (style, cells) => {
    // cell 29's neighbours: 15 and 43 block sight (obstacles), 14 is a hole that does not, 42 is walkable
    const g = readMapGrid({ mov: bits([29, 42]), los: bits([14, 29, 42]), zone: bits([29]) });
    expect(boardCells(g, style, readFloors(floors({ 29: 3 })))).toEqual(cells);
  });

  it("draws fight placements as ally and enemy cells", () => {
    const g = readMapGrid({ mov: bits([1, 2, 3]), los: bits([1, 2, 3]), red: bits([1]), blue: bits([3]) });
    expect(boardCells(g, "floor").map((c) => c.kind)).toEqual(["ally", "tile", "enemy"]);
  });

  it("frames the arena, a thumbnail with one cell more, inside the picture", () => {
    expect(cellsFrame([0], { width: 1750, height: 880 })).toEqual({ x: 331, y: 44, width: 86, height: 43 });
    expect(thumbnailFrame([0])).toEqual({ x: 245, y: 1, width: 258, height: 129 });
    expect(cellsFrame([], { width: 1750, height: 880 })).toBeNull();
  });
});
