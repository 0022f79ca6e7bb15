import { describe, expect, it, vi } from "vitest";
import { cameraZooms, cellLabel, cellOf, gridRange, readWorldRecord, readWorldRecords, tileBounds, tileGrid, tileScale, type WorldRecord } from "./geometry";

const world = (over: Partial<WorldRecord> = {}): WorldRecord => ({
  id: 1,
  origineX: 0,
  origineY: 0,
  mapWidth: 100,
  mapHeight: 60,
  totalWidth: 1000,
  totalHeight: 600,
  zoom: [0.6],
  startScale: 0.6,
  visibleOnMap: true,
  ...over,
});

describe("cells", () => {
  it.each([
    [-0.1, 0.1, [0, 0]],
    [0.1, -0.1, [-1, -1]],
    [-50, 70, [1, 1]],
    [-49.9, 69.9, [0, 0]],
    [600, -140.5, [-3, -12]],
  ] as const)("(lat %s, lng %s) lies in cell %j", (lat, lng, cell) => {
    expect(cellOf(lat, lng)).toEqual(cell);
  });
  it("labels a cell with its two numbers in brackets", () => {
    expect(cellLabel(3, -12)).toBe("[3, -12]");
  });
});

describe("tile scheme", () => {
  it.each([
    [[], null, 0.6],
    [[0.3, 0.58, 1], null, 0.58],
    [[0.3, 0.58, 1], 1, 1],
    [[0.333, 1], 0.33, 0.33],
    [[0.3, 1], 0.6, 0.3],
  ] as const)("zoom list %j with start %s cuts at %s", (zoom, startScale, scale) => {
    expect(tileScale({ zoom: [...zoom], startScale })).toBe(scale);
  });

  it("cuts a 1,000 × 600 picture at 0.6 into 3 × 2 tiles numbered 1 to 6", () => {
    const w = world();
    const grid = tileGrid(w);
    expect(grid).toEqual({ scale: 0.6, perRow: 3, perColumn: 2, count: 6 });
    // tile 6 is row 1, column 2: picture pixels 833⅓…1250 × 416⅔…833⅓, drawn 2 units larger
    const [[s, west], [n, e]] = tileBounds(w, grid, 6);
    expect(west).toBeCloseTo(((2 * 250) / 0.6 / 100) * 70 - 2);
    expect(e).toBeCloseTo(((3 * 250) / 0.6 / 100) * 70 + 2);
    expect(n).toBeCloseTo(-((250 / 0.6 / 60) * 50) + 2);
    expect(s).toBeCloseTo(-((500 / 0.6 / 60) * 50) - 2);
  });

  it("gives the grid range of the picture's cells", () => {
    expect(gridRange(world({ origineX: 250, origineY: 90 }))).toEqual({ minX: -3, minY: -2, maxX: 7, maxY: 8 });
  });
});

describe("world records are data", () => {
  it.each([
    ["a zero cell width", { mapWidth: 0 }],
    ["a non-finite picture size", { totalHeight: Number.POSITIVE_INFINITY }],
    ["a negative picture size", { totalWidth: -5 }],
    ["a text size", { mapHeight: "60" }],
    ["a zero scale", { zoom: [0, 0.6] }],
    ["a negative start scale", { startScale: -1 }],
    ["a missing origin", { origineX: undefined }],
    ["a huge picture", { totalWidth: 1e9 }],
    ["a fractional id", { id: 1.5 }],
  ])("drops a record with %s", (_, over) => {
    expect(readWorldRecord({ ...world(), ...over })).toBeNull();
  });

  it("keeps sound records and warns once for each dropped one", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const kept = readWorldRecords([world(), { ...world({ id: 2 }), mapWidth: 0 }, "x", world({ id: 3, startScale: null, zoom: [] })]);
    expect(kept.map((w) => w.id)).toEqual([1, 3]);
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });

  it("bounds the tile count of one world", () => {
    expect(readWorldRecord(world(), 6)).not.toBeNull();
    expect(readWorldRecord(world(), 5)).toBeNull();
  });
});

describe("camera zooms", () => {
  it.each([
    // fit below the floor is raised to it; content further in gives the arrival
    [{ fit: -2, content: -1, boost: 0 }, { min: -1.5, max: 0.125, arrival: -1 }],
    [{ fit: -1.2, content: null, boost: 0 }, { min: -1.2, max: -0.075, arrival: -1.2 }],
    // a negative boost lowers the arrival, never under fit + boost
    [{ fit: -1, content: -1, boost: Math.log2(0.92) }, { min: -1 + Math.log2(0.92), max: -1 + Math.log2(0.92) + 1.125, arrival: -1 + Math.log2(0.92) }],
    // a zoom held by a component lowers the minimum
    [{ fit: -1, content: -0.5, boost: 0, held: [-2] }, { min: -2, max: 0.625, arrival: -0.5 }],
    // the highest zoom never drops below −0.375
    [{ fit: -1.5, content: -1.5, boost: 0 }, { min: -1.5, max: -0.375, arrival: -1.5 }],
  ])("%j gives %j", (inputs, out) => {
    const z = cameraZooms(inputs);
    expect(z.min).toBeCloseTo(out.min);
    expect(z.max).toBeCloseTo(out.max);
    expect(z.arrival).toBeCloseTo(out.arrival);
  });
  it("narrows the arrival by 0.35 on wide views and more on narrow ones", () => {
    expect(cameraZooms({ fit: -1.5, content: -0.5, boost: 0, narrowWidth: 800 }).arrival).toBeCloseTo(-0.85);
    expect(cameraZooms({ fit: -1.5, content: -0.5, boost: 0, narrowWidth: 300 }).arrival).toBeCloseTo(-1.5);
  });
});
