// Where a tutorial step points: elements named by their test ids, or a cell of the world map that
// the map screen locates while it is shown.
import { ANCHORS } from "./catalogue";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The map screen's locator: the box of a map cell in the window, and its moves. */
export interface MapLocator {
  cellBox(world: number, x: number, y: number): Box | null;
  onMove(listener: () => void): () => void;
}

/** Anchors that are places on the world map rather than elements. */
export const MAP_ANCHORS: Record<string, { world: number; x: number; y: number }> = {
  litnegCell: { world: 1, x: -15, y: -47 },
};

let locator: MapLocator | null = null;
const locatorListeners = new Set<() => void>();

/** Registered by the map screen while it is shown; the answer unregisters it. */
export function registerMapLocator(l: MapLocator): () => void {
  locator = l;
  for (const f of locatorListeners) f();
  return () => {
    if (locator !== l) return;
    locator = null;
    for (const f of locatorListeners) f();
  };
}

/** Calls `listener` on every map move and when the locator comes or goes. */
export function onMapMove(listener: () => void): () => void {
  locatorListeners.add(listener);
  const current = locator;
  const stop = current?.onMove(listener);
  return () => {
    locatorListeners.delete(listener);
    stop?.();
  };
}

export const isMapAnchor = (anchor: string): boolean => anchor in MAP_ANCHORS;

/** The first element of an anchor that exists, has a box and is not hidden. */
export function anchorElement(anchor: string, doc: Document = document): HTMLElement | null {
  for (const id of ANCHORS[anchor] ?? []) {
    const el = doc.querySelector<HTMLElement>(`[data-testid="${id}"]`);
    if (!el) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden") return el;
  }
  return null;
}

/** The anchor's box in the window, or null when it is not present. */
export function anchorBox(anchor: string, doc: Document = document): Box | null {
  const cell = MAP_ANCHORS[anchor];
  if (cell) {
    const b = locator?.cellBox(cell.world, cell.x, cell.y) ?? null;
    return b && b.width > 0 && b.height > 0 ? b : null;
  }
  const el = anchorElement(anchor, doc);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

export const anchorPresent = (anchor: string): boolean => anchorBox(anchor) !== null;

/** Whether the screens built so far hold the anchor at all (shown or not): steps elsewhere are not counted. */
export function anchorBuilt(anchor: string, doc: Document = document): boolean {
  if (isMapAnchor(anchor)) return locator !== null;
  return (ANCHORS[anchor] ?? []).some((id) => doc.querySelector(`[data-testid="${id}"]`) !== null);
}
