// Cells, world records and the tile scheme of the world map: a cell (x, y) covers lng 70·x to
// 70·(x + 1) and lat −50·(y + 1) to −50·y (lat is the negated y), in the map's flat coordinates.

export const CELL_WIDTH = 70;
export const CELL_HEIGHT = 50;
export const TILE_SIZE = 250;
/** Tiles are drawn this many map units larger on every side so that no seam shows. */
export const TILE_BLEED = 2;

export type Cell = readonly [x: number, y: number];
export type LatLngTuple = [lat: number, lng: number];
export type CellBox = { minX: number; minY: number; maxX: number; maxY: number };

export const cellOf = (lat: number, lng: number): [number, number] => [Math.floor(lng / CELL_WIDTH), Math.floor(-lat / CELL_HEIGHT)];
export const cellLabel = (x: number, y: number): string => `[${x}, ${y}]`;
export const cellKey = (x: number, y: number): string => `${x},${y}`;
/** The north-west corner of a cell; a fractional cell position maps the same way. */
export const cellCorner = (x: number, y: number): LatLngTuple => [-CELL_HEIGHT * y, CELL_WIDTH * x];
export const cellCentre = (x: number, y: number): LatLngTuple => cellCorner(x + 0.5, y + 0.5);
/** [south-west, north-east] of a box of cells (max exclusive). */
export const boxBounds = (b: CellBox): [LatLngTuple, LatLngTuple] => [cellCorner(b.minX, b.maxY), cellCorner(b.maxX, b.minY)];

export interface WorldRecord {
  id: number;
  origineX: number;
  origineY: number;
  mapWidth: number;
  mapHeight: number;
  totalWidth: number;
  totalHeight: number;
  zoom: number[];
  startScale: number | null;
  visibleOnMap: boolean;
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/** The picture scale the tiles are cut at: `startScale` when listed, else the listed value closest to 0.6. */
export function tileScale(world: Pick<WorldRecord, "zoom" | "startScale">): number {
  const listed = world.zoom.map(round2);
  if (listed.length === 0) return 0.6;
  const start = world.startScale == null ? null : round2(world.startScale);
  if (start !== null && listed.includes(start)) return start;
  return listed.reduce((best, v) => (Math.abs(v - 0.6) < Math.abs(best - 0.6) ? v : best));
}

export interface TileGrid {
  scale: number;
  perRow: number;
  perColumn: number;
  count: number;
}
export function tileGrid(world: WorldRecord): TileGrid {
  const scale = tileScale(world);
  const perRow = Math.ceil((world.totalWidth * scale) / TILE_SIZE);
  const perColumn = Math.ceil((world.totalHeight * scale) / TILE_SIZE);
  return { scale, perRow, perColumn, count: perRow * perColumn };
}

/** Picture pixel → cell position (fractional). */
export const pixelToCell = (w: WorldRecord, px: number, py: number): [number, number] => [(px - w.origineX) / w.mapWidth, (py - w.origineY) / w.mapHeight];

/** [south-west, north-east] map bounds of tile n (1-based), bleed included. */
export function tileBounds(world: WorldRecord, grid: TileGrid, n: number): [LatLngTuple, LatLngTuple] {
  const r = Math.floor((n - 1) / grid.perRow);
  const c = (n - 1) % grid.perRow;
  const step = TILE_SIZE / grid.scale;
  const [x0, y0] = pixelToCell(world, c * step, r * step);
  const [x1, y1] = pixelToCell(world, (c + 1) * step, (r + 1) * step);
  const [s, w] = cellCorner(x0, y1);
  const [n2, e] = cellCorner(x1, y0);
  return [
    [s - TILE_BLEED, w - TILE_BLEED],
    [n2 + TILE_BLEED, e + TILE_BLEED],
  ];
}

/** The cell rectangle the whole picture covers (fractional). */
export function pictureCells(world: WorldRecord): CellBox {
  const [minX, minY] = pixelToCell(world, 0, 0);
  const [maxX, maxY] = pixelToCell(world, world.totalWidth, world.totalHeight);
  return { minX, minY, maxX, maxY };
}
/** The integer cells the picture touches: floor(min) to ceil(max) − 1. */
export function gridRange(world: WorldRecord): CellBox {
  const p = pictureCells(world);
  return { minX: Math.floor(p.minX), minY: Math.floor(p.minY), maxX: Math.ceil(p.maxX) - 1, maxY: Math.ceil(p.maxY) - 1 };
}

const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};
/** The most tiles one world may have (a build setting): a larger picture is refused as bad data. */
export const MAX_WORLD_TILES = Number(env.VITE_PELLMORA_MAX_WORLD_TILES) > 0 ? Number(env.VITE_PELLMORA_MAX_WORLD_TILES) : 4096;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * A world record as the map can draw it, or null: sizes finite and positive, scales positive,
 * the origin finite and the tile count within MAX_WORLD_TILES (a zero width makes the bounds NaN,
 * a huge picture would make the veil load an enormous grid).
 */
export function readWorldRecord(raw: unknown, maxTiles = MAX_WORLD_TILES): WorldRecord | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const id = r.id;
  if (!Number.isSafeInteger(id)) return null;
  for (const k of ["mapWidth", "mapHeight", "totalWidth", "totalHeight"]) if (!finite(r[k]) || (r[k] as number) <= 0) return null;
  if (!finite(r.origineX) || !finite(r.origineY)) return null;
  const zoom = Array.isArray(r.zoom) ? r.zoom : [];
  if (!zoom.every((z) => finite(z) && z > 0)) return null;
  const startScale = r.startScale == null ? null : r.startScale;
  if (startScale !== null && (!finite(startScale) || startScale <= 0)) return null;
  const world: WorldRecord = {
    id: id as number,
    origineX: r.origineX as number,
    origineY: r.origineY as number,
    mapWidth: r.mapWidth as number,
    mapHeight: r.mapHeight as number,
    totalWidth: r.totalWidth as number,
    totalHeight: r.totalHeight as number,
    zoom: zoom as number[],
    startScale: startScale as number | null,
    visibleOnMap: r.visibleOnMap === true,
  };
  return tileGrid(world).count <= maxTiles ? world : null;
}

/** The records the map can draw; the others are dropped with a warning. */
export function readWorldRecords(list: unknown): WorldRecord[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((raw) => {
    const world = readWorldRecord(raw);
    if (!world) console.warn("⚠️ Monde ignoré, enregistrement invalide :", JSON.stringify(raw)?.slice(0, 200));
    return world ? [world] : [];
  });
}

/** Zoom units: one unit doubles the scale. */
export const ZOOM = Object.freeze({ initial: -1, floor: -1.5, viewOnlyFloor: -3, highest: -0.375, step: 0.25, points: -2.25 });

export interface CameraInputs {
  /** Zoom at which the maximum bounds fill the view. */
  fit: number;
  /** Zoom that fits the content bounds (null without content bounds). */
  content: number | null;
  /** log2 of the world's tuning scale. */
  boost: number;
  /** View width in px, for the narrow-arrival variant (null: not narrow). */
  narrowWidth?: number | null;
  /** Zooms components are holding. */
  held?: number[];
}
/** Minimum, maximum and arrival zoom of the camera. */
export function cameraZooms(i: CameraInputs): { min: number; max: number; arrival: number } {
  const fit = Math.max(i.fit, ZOOM.floor);
  const content = i.content ?? fit;
  const b = i.boost;
  const base = b < 0 ? fit + b : fit;
  const p = Math.max(Math.max(fit, content) + b, base);
  const max = Math.max(ZOOM.highest, p + 1.125);
  const narrow = i.narrowWidth == null ? 0 : i.narrowWidth >= 600 ? -0.35 : 2.5 * Math.log2(i.narrowWidth / 600);
  const arrival = Math.max(p + narrow, base);
  const min = Math.min(fit, arrival, ...(i.held ?? []));
  return { min, max, arrival };
}
