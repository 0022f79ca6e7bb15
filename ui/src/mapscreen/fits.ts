// Framing an entity on the map: the padded bounds of its cells, the zoom that shows them, the
// dynamic dezoom of a chain of fits, the compact fit used when an entity opens, and what a fit
// request does while the map is still arriving. Cells are map coordinates; a cell is
// CELL_WIDTH × CELL_HEIGHT pixels at zoom 0, 2^zoom times that at other zooms.
import { CELL_HEIGHT, CELL_WIDTH } from "../world/geometry";

export const FIT = Object.freeze({
  pad: 0.3,
  compactPad: 0.04,
  /** The highest zoom of a fit set while the map arrives. */
  arrivalMaxOut: -2.25,
  dezoomFloor: -1.5,
  flyPadPx: 48,
  topOffsetPx: 28,
  railOffsetPx: 189,
  compactPadX: 30,
  /** The open sequence's own bounds leave room for its badges and play button on the sides. */
  openSequencePadX: 78,
  compactPadY: 86,
  compactCap: -0.5,
  compactShiftX: 24,
  compactShiftY: 28,
  nearCells: 30,
  arrivalBottomPx: 56,
  flyS: 0.4,
  entryFlyS: 0.3,
  placeFlyS: 0.5,
  /** A place's zoom when the map does not tell its highest. */
  placeZoom: 0,
});

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}
export interface View {
  center: [number, number];
  zoom: number;
}

/** The bounds of the cells' centres, each side pushed out by `pad` of the size; none below two cells. */
export function paddedBounds(cells: readonly (readonly [number, number])[], pad: number): Bounds | null {
  if (cells.length < 2) return null;
  const xs = cells.map((c) => c[0] + 0.5);
  const ys = cells.map((c) => c[1] + 0.5);
  const b = { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) };
  const dx = (b.maxX - b.minX) * pad;
  const dy = (b.maxY - b.minY) * pad;
  return { minX: b.minX - dx, minY: b.minY - dy, maxX: b.maxX + dx, maxY: b.maxY + dy };
}

/** The highest zoom at which the bounds fit the viewport less its padding on each side. */
export function boundsZoom(b: Bounds, viewport: { w: number; h: number }, padX: number, padY: number): number {
  const w = Math.max(1, viewport.w - 2 * padX);
  const h = Math.max(1, viewport.h - 2 * padY);
  // a single row or column is as wide as one cell
  const bw = Math.max(1, b.maxX - b.minX) * CELL_WIDTH;
  const bh = Math.max(1, b.maxY - b.minY) * CELL_HEIGHT;
  return Math.log2(Math.min(w / bw, h / bh));
}

/** The zoom of a fit in a chain: no further in than where the chain started, no further out than the floor. */
export const dezoomZoom = (fitZoom: number, referenceZoom: number): number => Math.max(FIT.dezoomFloor, Math.min(fitZoom, referenceZoom));

const centreOf = (b: Bounds): [number, number] => [(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2];
/** Screen pixels as cells at a zoom. */
export const pxToCells = (px: number, zoom: number, cell: number): number => px / (cell * 2 ** zoom);

/** The view an entity opens at: tight bounds, capped zoom, the centre moved clear of the bars. */
export function compactFit(cells: readonly (readonly [number, number])[], viewport: { w: number; h: number }, floorZoom: number, cap: number = FIT.compactCap, padX: number = FIT.compactPadX): (View & { floor: number }) | null {
  const b = paddedBounds(cells, FIT.compactPad);
  if (!b) return null;
  const zoom = Math.max(floorZoom, Math.min(boundsZoom(b, viewport, padX, FIT.compactPadY), cap));
  const [cx, cy] = centreOf(b);
  return { center: [cx - pxToCells(FIT.compactShiftX, zoom, CELL_WIDTH), cy + pxToCells(FIT.compactShiftY, zoom, CELL_HEIGHT)], zoom, floor: floorZoom };
}

/** Whether the map already shows this view: the same zoom and less than a pixel away. */
export function alreadyAt(current: View, target: View): boolean {
  if (Math.abs(current.zoom - target.zoom) >= 1e-6) return false;
  const scale = 2 ** target.zoom;
  const dx = (current.center[0] - target.center[0]) * CELL_WIDTH * scale;
  const dy = (current.center[1] - target.center[1]) * CELL_HEIGHT * scale;
  return Math.hypot(dx, dy) < 1;
}

/** The cells a sequence is framed by: those near the preferred centre when it has several, the centre itself when it has none. */
export function sequenceFrameCells(coords: readonly (readonly [number, number])[], preferred: readonly [number, number] | null): (readonly [number, number])[] {
  if (coords.length === 0) return preferred ? [preferred] : [];
  if (!preferred || coords.length < 2) return [...coords];
  const near = coords.filter((c) => Math.abs(c[0] - preferred[0]) <= FIT.nearCells && Math.abs(c[1] - preferred[1]) <= FIT.nearCells);
  return near.length > 0 ? near : [...coords];
}

export type ArrivalPhase = "loading" | "prepaint" | "reveal" | "chrome" | "ready";

/** What a fit request does at each phase of the arrival: set without animation, wait for the end, or fly. */
export const fitTiming = (phase: ArrivalPhase): "setNow" | "replayAfterArrival" | "fly" => (phase === "loading" || phase === "prepaint" ? "setNow" : phase === "ready" ? "fly" : "replayAfterArrival");

/** The zoom a chain of fits started at, kept until a fit completes. */
export class FitChain {
  private reference: number | null = null;
  /** The reference of this fit: the current zoom when no chain is running. */
  begin(currentZoom: number): number {
    this.reference ??= currentZoom;
    return this.reference;
  }
  complete(): void {
    this.reference = null;
  }
}

/** The fly-to target of a fit once the map is ready: the bounds' centre moved by half the rail's overlap and the top bar's offset. */
export function flyTarget(cells: readonly (readonly [number, number])[], viewport: { w: number; h: number }, chain: FitChain, currentZoom: number, railExpanded: boolean): View | null {
  const b = paddedBounds(cells, FIT.pad);
  if (!b) return null;
  const zoom = dezoomZoom(boundsZoom(b, viewport, FIT.flyPadPx, FIT.flyPadPx), chain.begin(currentZoom));
  const [cx, cy] = centreOf(b);
  const railShift = railExpanded ? FIT.railOffsetPx / 2 : 0;
  return { center: [cx - pxToCells(railShift, zoom, CELL_WIDTH), cy - pxToCells(FIT.topOffsetPx, zoom, CELL_HEIGHT)], zoom };
}

/** The view set at once while the map arrives: the padded bounds clear of the rail (left) and the bottom 56 px, at most zoom -2.25. */
export function arrivalView(cells: readonly (readonly [number, number])[], viewport: { w: number; h: number }): View | null {
  const b = paddedBounds(cells, FIT.pad);
  if (!b) return null;
  const zoom = Math.min(FIT.arrivalMaxOut, boundsZoom(b, viewport, FIT.railOffsetPx / 2, FIT.arrivalBottomPx / 2));
  const [cx, cy] = centreOf(b);
  return { center: [cx - pxToCells(FIT.railOffsetPx / 2, zoom, CELL_WIDTH), cy + pxToCells(FIT.arrivalBottomPx / 2, zoom, CELL_HEIGHT)], zoom };
}

/** The view of a place: its cell's centre at the highest zoom, never under the floor. */
export const placeView = (cell: readonly [number, number], floorZoom: number, maxZoom: number): View => ({ center: [cell[0] + 0.5, cell[1] + 0.5], zoom: Math.max(floorZoom, maxZoom) });

/** The view a passage down arrives at: the compact fit of the places' cells (a single cell centred at the cap), moved onto the arrival cell when the fit would leave it out of sight. */
export function passageArrivalView(cells: readonly (readonly [number, number])[], viewport: { w: number; h: number }, floorZoom: number, anchor: readonly [number, number] | null, cap: number = FIT.compactCap): View | null {
  const fit: View | null = compactFit(cells, viewport, floorZoom, cap) ?? (cells.length === 1 ? { center: [cells[0]![0] + 0.5, cells[0]![1] + 0.5], zoom: Math.max(floorZoom, cap) } : null);
  if (!fit || !anchor) return fit && { center: fit.center, zoom: fit.zoom };
  const [ax, ay] = [anchor[0] + 0.5, anchor[1] + 0.5];
  const halfW = pxToCells(Math.max(0, viewport.w / 2 - FIT.compactPadX), fit.zoom, CELL_WIDTH);
  const halfH = pxToCells(Math.max(0, viewport.h / 2 - FIT.compactPadY), fit.zoom, CELL_HEIGHT);
  const seen = Math.abs(ax - fit.center[0]) <= halfW && Math.abs(ay - fit.center[1]) <= halfH;
  return { center: seen ? fit.center : [ax, ay], zoom: fit.zoom };
}

/** The arrival cell of a door as the store keeps it: [x, y] or {x, y}; anything else is none. */
export function arrivalCellOf(v: unknown): [number, number] | null {
  const [x, y] = Array.isArray(v) ? v : v && typeof v === "object" ? [(v as { x?: unknown }).x, (v as { y?: unknown }).y] : [];
  return typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y) ? [x, y] : null;
}
