// One game map drawn as a board: 560 cells (14 columns × 40 half-rows) over the map picture, with
// the walkable, sight and placement bit sets the reference database gives per map.

export const BOARD_COLUMNS = 14;
export const BOARD_CELLS = 560;
export const BOARD_BITSET_BYTES = 70;
export const BOARD_CELL = Object.freeze({ width: 86, height: 43 });
export const DECODED_PICTURES_KEPT = 24;

/** Centre of cell i in picture pixels. */
export function cellCentre(i: number): { x: number; y: number } {
  const row = Math.floor(i / BOARD_COLUMNS), col = i % BOARD_COLUMNS;
  return { x: 331 + 86 * col + (row % 2 === 1 ? 43 : 0) + 43, y: 44 + 21.5 * row + 21.5 };
}

/** The bytes of a base64 text of exactly `length` bytes, as a binary string; null otherwise. */
function bytesOf(b64: unknown, length: number): string | null {
  if (typeof b64 !== "string") return null;
  try {
    const bytes = atob(b64);
    return bytes.length === length ? bytes : null;
  } catch {
    return null;
  }
}

/** A base64 bit set (bit i in byte i / 8, least significant first); null when absent, unreadable or of the wrong length. */
export function readBitSet(b64: unknown): boolean[] | null {
  const bytes = bytesOf(b64, BOARD_BITSET_BYTES);
  if (bytes === null) return null;
  const out = new Array<boolean>(BOARD_CELLS);
  for (let i = 0; i < BOARD_CELLS; i++) out[i] = ((bytes.charCodeAt(i >> 3) >> (i & 7)) & 1) === 1;
  return out;
}

export interface MapGrid { mov: boolean[] | null; los: boolean[] | null; red: boolean[] | null; blue: boolean[] | null; zone: boolean[] | null }
export function readMapGrid(row: unknown): MapGrid {
  const r = (row ?? {}) as Record<string, unknown>;
  return { mov: readBitSet(r.mov), los: readBitSet(r.los), red: readBitSet(r.red), blue: readBitSet(r.blue), zone: readBitSet(r.zone) };
}

/** The arena: walkable cells inside the zone; every walkable cell with placements or when none lies inside. */
export function arenaCells(g: MapGrid): number[] {
  if (!g.mov) return [];
  const walkable = g.mov.flatMap((m, i) => (m ? [i] : []));
  if (g.red || g.blue || !g.zone) return walkable;
  const inside = walkable.filter((i) => g.zone![i]);
  return inside.length ? inside : walkable;
}

/** Each cell's height in pixels (560 signed bytes in steps of 10 px); null when absent or of the wrong length. */
export function readFloors(b64: unknown): number[] | null {
  const bytes = bytesOf(b64, BOARD_CELLS);
  if (bytes === null) return null;
  return Array.from(bytes, (ch) => ((ch.charCodeAt(0) << 24) >> 24) * 10);
}

/** The cells sharing an edge with cell i (a diamond touches two cells in the row above and two below). */
export function edgeNeighbours(i: number): number[] {
  const row = Math.floor(i / BOARD_COLUMNS), col = i % BOARD_COLUMNS;
  const shift = row % 2 === 1 ? 0 : -1;
  const out: number[] = [];
  for (const r of [row - 1, row + 1]) {
    if (r < 0 || r >= BOARD_CELLS / BOARD_COLUMNS) continue;
    for (const c of [col + shift, col + shift + 1]) if (c >= 0 && c < BOARD_COLUMNS) out.push(r * BOARD_COLUMNS + c);
  }
  return out;
}

export type GridStyle = "floor" | "tactical";
export interface BoardCell {
  id: number;
  kind: "tile" | "obstacle" | "ally" | "enemy";
  /** Raise in picture pixels (the cell's floor height; 0 in the floor style). */
  raise: number;
}

/**
 * The cells a board draws: "floor" the arena; "tactical" the arena as tiles plus the
 * non-walkable, sight-blocking cells bordering it as obstacles, each raised by its height.
 * Fight placements are drawn as ally (red set) and enemy (blue set) cells in both styles.
 */
export function boardCells(g: MapGrid, style: GridStyle, floors: number[] | null = null): BoardCell[] {
  const arena = arenaCells(g);
  const raise = (i: number) => (style === "tactical" ? (floors?.[i] ?? 0) : 0);
  const kindOf = (i: number): BoardCell["kind"] => (g.red?.[i] ? "ally" : g.blue?.[i] ? "enemy" : "tile");
  const out: BoardCell[] = arena.map((id) => ({ id, kind: kindOf(id), raise: raise(id) }));
  if (style === "tactical" && g.mov) {
    const inArena = new Set(arena);
    const obstacles = new Set<number>();
    for (const i of arena) for (const n of edgeNeighbours(i)) if (!g.mov[n] && !(g.los?.[n] ?? true) && !inArena.has(n)) obstacles.add(n);
    for (const id of [...obstacles].sort((a, b) => a - b)) out.push({ id, kind: "obstacle", raise: raise(id) });
  }
  return out;
}

export const TACTICAL_PICTURE = Object.freeze({ width: 1750, height: 880 });
export const THUMBNAIL_PICTURE = Object.freeze({ width: 1910, height: 970 });
export interface Frame { x: number; y: number; width: number; height: number }

/** The box of the cells' diamonds in picture pixels, grown by `margin` cells, kept inside the picture. */
export function cellsFrame(cells: readonly number[], picture: { width: number; height: number }, margin = 0): Frame | null {
  if (!cells.length) return null;
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const i of cells) {
    const c = cellCentre(i);
    minX = Math.min(minX, c.x - BOARD_CELL.width / 2);
    maxX = Math.max(maxX, c.x + BOARD_CELL.width / 2);
    minY = Math.min(minY, c.y - BOARD_CELL.height / 2);
    maxY = Math.max(maxY, c.y + BOARD_CELL.height / 2);
  }
  const x = Math.max(0, minX - margin * BOARD_CELL.width), y = Math.max(0, minY - margin * BOARD_CELL.height);
  return { x, y, width: Math.min(picture.width, maxX + margin * BOARD_CELL.width) - x, height: Math.min(picture.height, maxY + margin * BOARD_CELL.height) - y };
}
/** Thumbnails frame the arena plus one cell. */
export const thumbnailFrame = (arena: readonly number[]): Frame | null => cellsFrame(arena, THUMBNAIL_PICTURE, 1);
/** The tactical view centres the arena. */
export const tacticalFrame = (arena: readonly number[]): Frame | null => cellsFrame(arena, TACTICAL_PICTURE);
