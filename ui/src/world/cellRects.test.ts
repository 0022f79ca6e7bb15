// Cell rectangles placed without a projection per cell: the same places as the map's own
// projection, and only the cells on the canvas.
import L from "leaflet";
import { describe, expect, it } from "vitest";
import { eachCellRect, paintTints, ROWS_FROM, tintedCells } from "./cellRects";

const fakeCtx = (width: number, height: number, dpr = 1) => ({ canvas: { width: width * dpr, height: height * dpr }, getTransform: () => ({ a: dpr }) }) as unknown as CanvasRenderingContext2D;

describe("cell rectangles", () => {
  it.each([
    ["at zoom 0", 0, 1],
    ["zoomed out on a device scale of 2", -2.25, 2],
  ])("match the projection of each corner %s, and leave out cells off the canvas", (_name, zoom, dpr) => {
    const scale = Math.pow(2, zoom);
    const origin = L.point(-100, -80);
    const toPoint = (ll: L.LatLngExpression) => {
      const p = L.latLng(ll);
      return L.point(p.lng * scale, -p.lat * scale).subtract(origin);
    };
    const cells = [{ x: 0, y: 0 }, { x: 3, y: -2 }, { x: -1, y: 1 }, { x: 4000, y: 0 }, { x: 0, y: -4000 }];
    const seen: [number, number, number, number][] = [];
    eachCellRect(fakeCtx(800, 600, dpr), toPoint, cells, (x, y, w, h) => void seen.push([x, y, w, h]));
    expect(seen).toHaveLength(3);
    for (const [i, c] of cells.slice(0, 3).entries()) {
      const a = toPoint([-50 * c.y, 70 * c.x]), b = toPoint([-50 * (c.y + 1), 70 * (c.x + 1)]);
      expect(seen[i]![0]).toBeCloseTo(a.x);
      expect(seen[i]![1]).toBeCloseTo(a.y);
      expect(seen[i]![2]).toBeCloseTo(b.x - a.x);
      expect(seen[i]![3]).toBeCloseTo(b.y - a.y);
    }
  });

  it("visits a long list by rows: the same cells on the canvas as a visit of every cell", () => {
    let seed = 5;
    const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const cells = Array.from({ length: ROWS_FROM * 3 }, () => ({ x: Math.floor(next() * 200) - 100, y: Math.floor(next() * 200) - 100 }));
    for (const [zoom, ox, oy] of [[0, -100, -80], [-2.25, 300, -900], [1, -4000, 2500]] as const) {
      const scale = Math.pow(2, zoom);
      const toPoint = (ll: L.LatLngExpression) => {
        const p = L.latLng(ll);
        return L.point(p.lng * scale - ox, -p.lat * scale - oy);
      };
      const key = (x: number, y: number) => `${x.toFixed(3)},${y.toFixed(3)}`;
      const byRows: string[] = [];
      eachCellRect(fakeCtx(800, 600), toPoint, cells, (x, y) => void byRows.push(key(x, y)));
      const every: string[] = [];
      // the short lists are visited cell by cell
      for (let i = 0; i < cells.length; i += ROWS_FROM - 1) eachCellRect(fakeCtx(800, 600), toPoint, cells.slice(i, i + ROWS_FROM - 1), (x, y) => void every.push(key(x, y)));
      expect(byRows.length).toBeGreaterThan(0);
      expect(byRows.sort()).toEqual(every.sort());
    }
  });
});

describe("tinted cells", () => {
  /** A canvas that writes down what is painted, with the style at the time. */
  const recorder = () => {
    const calls: string[] = [];
    const ctx = { canvas: { width: 800, height: 600 }, getTransform: () => ({ a: 1 }), fillStyle: "", strokeStyle: "", dash: [] as number[] } as unknown as CanvasRenderingContext2D & { dash: number[] };
    Object.assign(ctx, {
      fillRect: (x: number, y: number) => calls.push(`fill ${ctx.fillStyle} ${x},${y}`),
      strokeRect: (x: number, y: number, w: number) => calls.push(`outline ${ctx.strokeStyle} ${x},${y} ${w} [${ctx.dash.join(",")}]`),
      setLineDash: (d: number[]) => void (ctx.dash = d),
    });
    return { ctx, calls };
  };
  const toPoint = (ll: L.LatLngExpression) => {
    const p = L.latLng(ll);
    return L.point(p.lng, -p.lat);
  };

  it("fills every tint's cells in order, outlining only those that ask for it, dashed inside the border", () => {
    const { ctx, calls } = recorder();
    paintTints(ctx, toPoint, [
      { cells: [{ x: 0, y: 0 }, { x: 1, y: 0 }], fill: "red", outline: "white" },
      { cells: [{ x: 2, y: 1 }], fill: "gold" },
    ]);
    expect(calls).toEqual(["fill red 0,0", "outline white 1.5,1.5 67 [4,4]", "fill red 70,0", "outline white 71.5,1.5 67 [4,4]", "fill gold 140,50"]);
    expect(ctx.dash).toEqual([]);
  });

  it("lays a tint's pattern over its fill, the pattern made once per paint; a pattern that cannot be made is left out", () => {
    const { ctx, calls } = recorder();
    let made = 0;
    const hatch = "hatch" as unknown as CanvasPattern;
    paintTints(ctx, toPoint, [
      { cells: [{ x: 0, y: 0 }, { x: 1, y: 0 }], fill: "clear", pattern: () => (made++, hatch) },
      { cells: [{ x: 2, y: 1 }], fill: "gold", pattern: () => null },
    ]);
    expect(made).toBe(1);
    expect(calls).toEqual(["fill clear 0,0", "fill hatch 0,0", "fill clear 70,0", "fill hatch 70,0", "fill gold 140,50"]);
  });

  it.each([
    ["no tint", [], false],
    ["tints without cells", [{ cells: [], fill: "red" }, { cells: [], fill: "gold" }], false],
    ["one tint with a cell", [{ cells: [], fill: "red" }, { cells: [{ x: 0, y: 0 }], fill: "gold" }], true],
  ])("%s: a layer in the cells plane or none", (_, tints, layer) => {
    const made = tintedCells(tints);
    expect(made !== null).toBe(layer);
    if (made) expect(made.plane).toBe("cells");
  });
});
