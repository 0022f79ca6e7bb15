// Marker stacks: the points that stacking layers publish are grouped by cell; a cell with two or
// more points shows its head, and fans the others out as satellites while the pointer is on it.
import { createStore } from "zustand/vanilla";

export const RANKS = Object.freeze({ entity: 0, circuitBlock: 10, routeMark: 20, mapPoint: 30, reveal: 40, player: 50 });
/** Sub-ranks of map points, first to last; the rest come after. */
export const MAP_POINT_ORDER = ["zaap", "bank", "auctionHouse", "transporter", "huntRoom", "door"] as const;
export const mapPointSubRank = (kind: string): number => {
  const i = (MAP_POINT_ORDER as readonly string[]).indexOf(kind);
  return i < 0 ? MAP_POINT_ORDER.length : i;
};

export const STACK_TIMING = Object.freeze({ closeAfterMs: 160, closingDrawnMs: 320, satelliteDelayMs: 34 });
export const FAN = Object.freeze({ radius: 57, spreadDeg: 50, zonePx: 30 });

export interface StackPoint {
  key: string;
  cell: readonly [number, number];
  rank: number;
  subRank?: number;
  tieBreak?: string;
  icon: string | null;
  tooltip?: string;
  /** Offered by a pick on the map: its satellite takes a click. */
  pickable?: boolean;
  /** Left out of a pick on the map: its satellite is drawn faded. */
  faded?: boolean;
}
export interface Stack {
  cell: string;
  head: StackPoint;
  satellites: StackPoint[];
}

const order = (a: StackPoint, b: StackPoint) =>
  a.rank - b.rank || (a.subRank ?? 0) - (b.subRank ?? 0) || (a.tieBreak ?? "").localeCompare(b.tieBreak ?? "") || a.key.localeCompare(b.key);

/** Stacks by cell key: head = lowest (rank, sub-rank, tie-break); satellites = the others with an icon. */
export function buildStacks(points: Iterable<StackPoint>): Map<string, Stack> {
  const stacks = new Map<string, Stack>();
  for (const [cell, list] of byCell(points)) {
    const stack = stackOf(cell, list);
    if (stack) stacks.set(cell, stack);
  }
  return stacks;
}
const cellKeyOf = (p: StackPoint) => `${p.cell[0]},${p.cell[1]}`;
function byCell(points: Iterable<StackPoint>): Map<string, StackPoint[]> {
  const cells = new Map<string, StackPoint[]>();
  for (const p of points) {
    const k = cellKeyOf(p);
    const list = cells.get(k);
    if (list) list.push(p);
    else cells.set(k, [p]);
  }
  return cells;
}
/** The stack of a cell's points (two or more), its head first by rank. */
function stackOf(cell: string, list: StackPoint[]): Stack | null {
  if (list.length < 2) return null;
  const sorted = [...list].sort(order);
  return { cell, head: sorted[0]!, satellites: sorted.slice(1).filter((p) => p.icon !== null) };
}

export type Px = { x: number; y: number };
/** Satellite positions around the head: an arc of radius 57 px (+ extra), 50° apart, centred on the base direction. */
export function fanPositions(head: Px, count: number, baseDeg: number, extraRadius = 0): (Px & { delayMs: number })[] {
  const r = FAN.radius + extraRadius;
  return Array.from({ length: count }, (_, i) => {
    const deg = baseDeg + (i - (count - 1) / 2) * FAN.spreadDeg;
    const rad = (deg * Math.PI) / 180;
    return { x: head.x + r * Math.cos(rad), y: head.y + r * Math.sin(rad), delayMs: i * STACK_TIMING.satelliteDelayMs };
  });
}

export const FAN_CANDIDATES = [-90, -45, -135, 0, 180, 45, 135, 90] as const;
/**
 * Cost of a fan direction: the fan area is sampled on a 4 px grid (discs of the zone radius around
 * the satellites); `sampleCost` gives 4 outside the view, 2 over another cell with markers, 1 over
 * another visible cell, 0 elsewhere; each sample counts 16 (its area).
 */
export function fanCost(head: Px, count: number, deg: number, sampleCost: (p: Px) => number, extraRadius = 0): number {
  let cost = 0;
  const seen = new Set<string>();
  for (const s of fanPositions(head, count, deg, extraRadius)) {
    for (let dx = -FAN.zonePx; dx <= FAN.zonePx; dx += 4)
      for (let dy = -FAN.zonePx; dy <= FAN.zonePx; dy += 4) {
        if (dx * dx + dy * dy > FAN.zonePx * FAN.zonePx) continue;
        const x = Math.round((s.x + dx) / 4) * 4;
        const y = Math.round((s.y + dy) / 4) * 4;
        const k = `${x},${y}`;
        if (seen.has(k)) continue;
        seen.add(k);
        cost += 16 * sampleCost({ x, y });
      }
  }
  return cost;
}
/** The preferred direction unless it costs more than 10 % of a cell's area over the cheapest; else the cheapest nearest to it. */
export function chooseFanDirection(preferredDeg: number, costOf: (deg: number) => number, cellAreaPx: number): number {
  const candidates = [preferredDeg, ...FAN_CANDIDATES.filter((d) => d !== preferredDeg)];
  const costs = candidates.map((d) => ({ d, c: costOf(d) }));
  const cheapest = Math.min(...costs.map((c) => c.c));
  if (costs[0]!.c - cheapest <= 0.1 * cellAreaPx) return preferredDeg;
  const gap = (d: number) => Math.abs(((d - preferredDeg + 540) % 360) - 180);
  return costs.filter((c) => c.c === cheapest).sort((a, b) => gap(a.d) - gap(b.d))[0]!.d;
}
/** Base direction preferred: away from the satellites' other ends, else straight up. */
export function preferredDirection(head: Px, otherEnds: readonly Px[]): number {
  if (otherEnds.length === 0) return -90;
  const mx = otherEnds.reduce((s, p) => s + (p.x - head.x), 0) / otherEnds.length;
  const my = otherEnds.reduce((s, p) => s + (p.y - head.y), 0) / otherEnds.length;
  if (mx === 0 && my === 0) return -90;
  const deg = (Math.atan2(-my, -mx) * 180) / Math.PI;
  return deg <= -180 ? deg + 360 : deg;
}

// ---- the store -------------------------------------------------------------------------------

export interface StackState {
  points: Map<string, StackPoint[]>;
  stacks: Map<string, Stack>;
  /** Keys of satellites: their own layers skip them. */
  folded: Set<string>;
  open: string | null;
  spotlight: string | null;
  closing: Set<string>;
  held: string | null;
}

/** Timers the map's small stores run on (tests move them by hand). */
export interface StackTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}
export const realTimers: StackTimers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

export function createStackStore(timers: StackTimers = realTimers) {
  const store = createStore<StackState>(() => ({ points: new Map(), stacks: new Map(), folded: new Set(), open: null, spotlight: null, closing: new Set(), held: null }));
  let closeTimer: unknown = null;
  const closingTimers = new Map<string, unknown>();
  const cancelClose = () => {
    if (closeTimer !== null) timers.clear(closeTimer);
    closeTimer = null;
  };
  // each layer's points by cell, kept between publications: a layer's change rebuilds only the
  // stacks of the cells it leaves or reaches
  const cellsOfLayer = new Map<string, Map<string, StackPoint[]>>();
  const derive = (points: Map<string, StackPoint[]>, layer: string) => {
    const left = cellsOfLayer.get(layer);
    const reached = byCell(points.get(layer) ?? []);
    if (points.has(layer)) cellsOfLayer.set(layer, reached);
    else cellsOfLayer.delete(layer);
    const stacks = new Map(store.getState().stacks);
    for (const cell of new Set([...(left?.keys() ?? []), ...reached.keys()])) {
      // the cell's points in layer order, as one build over all points would see them
      const list = [...points.keys()].flatMap((l) => cellsOfLayer.get(l)?.get(cell) ?? []);
      const stack = stackOf(cell, list);
      if (stack) stacks.set(cell, stack);
      else stacks.delete(cell);
    }
    const found = new Set([...stacks.values()].flatMap((s) => s.satellites.map((p) => p.key)));
    const { open, folded: before } = store.getState();
    // the same folded points keep the same set: the layers redraw their items only when it changes
    const folded = found.size === before.size && [...found].every((k) => before.has(k)) ? before : found;
    store.setState({ points, stacks, folded, open: open && stacks.has(open) ? open : null });
  };
  const closeNow = () => {
    cancelClose();
    const { open } = store.getState();
    if (!open) return;
    const closing = new Set(store.getState().closing).add(open);
    store.setState({ open: null, spotlight: null, closing });
    timers.clear(closingTimers.get(open));
    closingTimers.set(
      open,
      timers.set(() => {
        const next = new Set(store.getState().closing);
        next.delete(open);
        closingTimers.delete(open);
        store.setState({ closing: next });
      }, STACK_TIMING.closingDrawnMs),
    );
  };
  // a layer's handler for a click on one of its satellites
  const clickHandlers = new Map<string, (key: string) => void>();
  const cellOfPoint = (key: string) => [...store.getState().stacks.values()].find((s) => s.head.key === key || s.satellites.some((p) => p.key === key))?.cell ?? null;
  return {
    store,
    publish(layer: string, points: StackPoint[]) {
      derive(new Map(store.getState().points).set(layer, points), layer);
    },
    withdraw(layer: string) {
      const next = new Map(store.getState().points);
      next.delete(layer);
      derive(next, layer);
    },
    /** The pointer is on a stack's head, cell, satellite or fan zone (cell key), or on none (null). */
    pointer(cell: string | null) {
      const s = store.getState();
      if (s.held) return;
      if (cell && s.stacks.has(cell)) {
        cancelClose();
        if (s.open !== cell) {
          if (s.open) closeNow();
          store.setState({ open: cell });
        }
        return;
      }
      if (s.open && closeTimer === null) closeTimer = timers.set(closeNow, STACK_TIMING.closeAfterMs);
    },
    /** A move or zoom started: the open stack closes at once. */
    moveStart() {
      if (!store.getState().held) closeNow();
    },
    /** Holds open the stack on a point's cell (spotlighting that point when it is a satellite). */
    hold(pointKey: string, spotlight = false) {
      const cell = cellOfPoint(pointKey);
      if (!cell) return;
      cancelClose();
      store.setState({ held: pointKey, open: cell, spotlight: spotlight ? pointKey : null });
    },
    /** Sets (or, with null, removes) the handler of clicks on a layer's pickable satellites. */
    onSatelliteClick(layer: string, handler: ((key: string) => void) | null): void {
      if (handler) clickHandlers.set(layer, handler);
      else clickHandlers.delete(layer);
    },
    /** A click on a satellite: its layer's handler takes it when the point is pickable. */
    clickSatellite(key: string): boolean {
      for (const [layer, list] of store.getState().points) {
        const point = list.find((p) => p.key === key);
        if (!point) continue;
        const handler = clickHandlers.get(layer);
        if (!point.pickable || !handler) return false;
        handler(key);
        return true;
      }
      return false;
    },
    release() {
      if (!store.getState().held) return;
      store.setState({ held: null });
      closeTimer = timers.set(closeNow, STACK_TIMING.closeAfterMs);
    },
  };
}
export type StackStore = ReturnType<typeof createStackStore>;
