// Cell rectangles placed without a projection per cell: the same places as the map's own
// projection, and only the cells on the canvas.
import L from "leaflet";
import { describe, expect, it } from "vitest";
import { eachCellRect } from "./cellRects";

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
});
