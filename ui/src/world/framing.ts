// Framing inputs of a world: the extent clamped into the picture, the content frame from the
// level-0 zones (with a per-world tuning), the world centre and the maximum bounds, in cells.
import { pictureCells, type CellBox, type WorldRecord } from "./geometry";
import type { WorldExtent } from "./sources";

/** Per-world tuning of the content frame: scale divides the half-size, dx and dy move the centre. */
export const WORLD_TUNING: Readonly<Record<number, { scale: number; dx: number; dy: number }>> = Object.freeze({
  2: { scale: 1.03, dx: 0, dy: -0.5 },
  9: { scale: 0.98, dx: 1, dy: 0 },
  14: { scale: 1.05, dx: 3, dy: 1 },
  15: { scale: 1.08, dx: 3, dy: 0 },
  16: { scale: 0.97, dx: 1.5, dy: 1.5 },
  17: { scale: 0.97, dx: 0, dy: 0 },
  20: { scale: 0.95, dx: 0, dy: -0.6 },
  22: { scale: 0.92, dx: -0.85, dy: -1.2 },
  28: { scale: 0.95, dx: 0, dy: 0 },
  34: { scale: 1.04, dx: 0, dy: 1.5 },
});
/** log2 of the tuning scale: 0 for world 1 and for worlds not listed. */
export const zoomBoost = (world: number): number => (world === 1 || !WORLD_TUNING[world] ? 0 : Math.log2(WORLD_TUNING[world]!.scale));

export interface Framing {
  picture: CellBox;
  extent: CellBox | null;
  content: CellBox | null;
  centre: [number, number];
  maxBounds: CellBox;
}
const centreOf = (b: CellBox): [number, number] => [(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2];

export function worldFraming(world: WorldRecord, extent: WorldExtent | null, zoneCells: readonly [number, number][]): Framing {
  const picture = pictureCells(world);
  let clamped: CellBox | null = null;
  if (extent) {
    const c = {
      minX: Math.max(extent.minX, Math.ceil(picture.minX)),
      minY: Math.max(extent.minY, Math.ceil(picture.minY)),
      maxX: Math.min(extent.maxX + 1, Math.floor(picture.maxX)),
      maxY: Math.min(extent.maxY + 1, Math.floor(picture.maxY)),
    };
    clamped = c.minX < c.maxX && c.minY < c.maxY ? c : { minX: extent.minX, minY: extent.minY, maxX: extent.maxX + 1, maxY: extent.maxY + 1 };
  }
  const inPicture = zoneCells.filter(([x, y]) => x >= picture.minX - 0.5 && x + 1 <= picture.maxX + 0.5 && y >= picture.minY - 0.5 && y + 1 <= picture.maxY + 0.5);
  let content: CellBox | null = null;
  if (world.id !== 1 && inPicture.length > 0) {
    const box = { minX: Math.min(...inPicture.map((c) => c[0])), minY: Math.min(...inPicture.map((c) => c[1])), maxX: Math.max(...inPicture.map((c) => c[0])) + 1, maxY: Math.max(...inPicture.map((c) => c[1])) + 1 };
    const tune = WORLD_TUNING[world.id] ?? { scale: 1, dx: 0, dy: 0 };
    const [cx, cy] = centreOf(box);
    const hw = ((box.maxX - box.minX) * 1.24) / 2 / tune.scale;
    const hh = ((box.maxY - box.minY) * 1.24) / 2 / tune.scale;
    content = { minX: cx + tune.dx - hw, maxX: cx + tune.dx + hw, minY: cy + tune.dy - hh, maxY: cy + tune.dy + hh };
  }
  const centre: [number, number] = world.id === 1 ? [0, 0] : content ? centreOf(content) : clamped ? centreOf(clamped) : centreOf(picture);
  let maxBounds = picture;
  if (world.id !== 1) {
    const sx = (picture.maxX - picture.minX) * 0.05;
    const sy = (picture.maxY - picture.minY) * 0.05;
    maxBounds = {
      minX: Math.min(picture.minX + sx, clamped?.minX ?? Infinity),
      minY: Math.min(picture.minY + sy, clamped?.minY ?? Infinity),
      maxX: Math.max(picture.maxX - sx, clamped?.maxX ?? -Infinity),
      maxY: Math.max(picture.maxY - sy, clamped?.maxY ?? -Infinity),
    };
  }
  return { picture, extent: clamped, content, centre, maxBounds };
}

/** The plain right button only: with Ctrl or Command held it is not the map's right click. */
export const isPlainRightClick = (e: Pick<MouseEvent, "button" | "ctrlKey" | "metaKey">): boolean => e.button === 2 && !e.ctrlKey && !e.metaKey;
