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

/** A base64 bit set (bit i in byte i / 8, least significant first); null when absent, unreadable or of the wrong length. */
export function readBitSet(b64: unknown): boolean[] | null {
  if (typeof b64 !== "string") return null;
  let bytes: string;
  try {
    bytes = atob(b64);
  } catch {
    return null;
  }
  if (bytes.length !== BOARD_BITSET_BYTES) return null;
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
