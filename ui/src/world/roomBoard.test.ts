import { describe, expect, it } from "vitest";
import { arenaCells, cellCentre, readBitSet, readMapGrid } from "./roomBoard";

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
});
