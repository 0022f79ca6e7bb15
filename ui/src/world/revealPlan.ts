// Decluttering of the reveal layer: per zone a binary tree over the revealed cells, and for every
// cell the zoom from which its icon shows and the zoom below which it hides again, so icons never
// overlap and grow denser as the user zooms in. A plan is computed once per set of cells and icon
// size and read at every zoom.
import { CELL_HEIGHT, CELL_WIDTH } from "./geometry";

export type RevealLayerName = "res" | "fauna";
export interface RevealCell {
  x: number;
  y: number;
  key: string;
  zone: number | null;
  layer: RevealLayerName;
  weight: number;
  head: number;
  types: [number, number][];
}

/** Base of the split rule: the icon side that fills a cell, in map units at zoom 0. */
export const SPLIT_H = 4 * 70 * 0.3535533905932738;
export const SPLIT_D = Math.log2(SPLIT_H / 40) / 0.9;
export const COLLISION_MARGIN_PX = 1.5;
export const BISECTION_STEPS = 22;
export const BISECTION_FLOOR = -1.5;
export const POINTS_FROM_ZOOM = -2.25;
const NEAR_MAX = 0.03;
const CAP_STEP = 0.01;
const CAP_PUSH_MAX = 0.06;

/** Zoom from which a node whose larger side is `side` map units gives way to its two children. */
export const splitZoom = (side: number): number => (Math.log2(SPLIT_H / side) - 1.5 * SPLIT_D) / (1 + SPLIT_D);

/** Placing-order hash of a cell, on 32 bits (unsigned). */
export function cellHash(x: number, y: number): number {
  let h = Math.imul(73856093, x) ^ Math.imul(19349663, y);
  h = Math.imul(h ^ (h >>> 13), 1540483477);
  return (h ^ (h >>> 15)) >>> 0;
}

/** Icons that may be added per 0.01 of zoom. */
export const perStepCap = (cellCount: number): number => Math.max(8, Math.round(cellCount * 0.015));

export interface IconBox {
  /** Half width and half height in screen pixels, margin included. */
  hw: number;
  hh: number;
}
export const iconBox = (side: number, gaugeWidth = 0): IconBox => ({
  hw: Math.max(side, gaugeWidth) / 2 + COLLISION_MARGIN_PX,
  hh: side / 2 + COLLISION_MARGIN_PX,
});

const centre = (c: { x: number; y: number }) => ({ x: (c.x + 0.5) * CELL_WIDTH, y: (c.y + 0.5) * CELL_HEIGHT });

function collidesAt(a: RevealCell, b: RevealCell, ba: IconBox, bb: IconBox, z: number): boolean {
  const s = 2 ** z;
  const pa = centre(a), pb = centre(b);
  return Math.abs(pa.x - pb.x) * s < ba.hw + bb.hw && Math.abs(pa.y - pb.y) * s < ba.hh + bb.hh;
}

/** The zoom from which two icons stop colliding (−Infinity when they never collide in range). */
export function separationZoom(a: RevealCell, b: RevealCell, ba: IconBox, bb: IconBox, maxZoom: number): number {
  let lo = BISECTION_FLOOR, hi = Math.max(maxZoom, -0.375);
  if (!collidesAt(a, b, ba, bb, lo)) return -Infinity;
  if (collidesAt(a, b, ba, bb, hi)) return hi;
  for (let i = 0; i < BISECTION_STEPS; i++) {
    const mid = (lo + hi) / 2;
    if (collidesAt(a, b, ba, bb, mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

export interface PlanNode {
  cells: RevealCell[];
  rep: RevealCell;
  weight: number;
  /** Zoom from which this node shows its two children instead of itself (Infinity: a single cell). */
  split: number;
  children: [PlanNode, PlanNode] | null;
}

function buildNode(cells: RevealCell[]): PlanNode {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity, weight = 0;
  for (const c of cells) {
    minX = Math.min(minX, c.x); maxX = Math.max(maxX, c.x);
    minY = Math.min(minY, c.y); maxY = Math.max(maxY, c.y);
    weight += c.weight;
  }
  if (cells.length === 1) return { cells, rep: cells[0]!, weight, split: Infinity, children: null };
  const w = (maxX - minX + 1) * CELL_WIDTH, h = (maxY - minY + 1) * CELL_HEIGHT;
  const byX = w >= h;
  const sorted = [...cells].sort((a, b) => (byX ? a.x - b.x || a.y - b.y : a.y - b.y || a.x - b.x));
  const mid = sorted.length >> 1;
  const left = buildNode(sorted.slice(0, mid)), right = buildNode(sorted.slice(mid));
  const heavier = right.weight > left.weight ? right : left;
  return { cells, rep: heavier.rep, weight, split: splitZoom(Math.max(w, h)), children: [left, right] };
}

export interface CellPlan {
  cell: RevealCell;
  show: number;
  hide: number;
  /** The node the icon stands for until that node splits. */
  node: PlanNode;
}
export interface RevealPlan {
  roots: PlanNode[];
  cells: Map<string, CellPlan>;
  order: string[];
}

/** Builds the plan of the given cells (any layers; placed layer by layer in turns). */
export function buildRevealPlan(cells: readonly RevealCell[], boxOf: (c: RevealCell) => IconBox, maxZoom: number): RevealPlan {
  const top = Math.max(maxZoom, -0.375);
  const roots: PlanNode[] = [];
  const byLayerZone = new Map<string, RevealCell[]>();
  for (const c of cells) {
    const k = `${c.layer}|${c.zone ?? "none"}`;
    (byLayerZone.get(k) ?? byLayerZone.set(k, []).get(k)!).push(c);
  }
  // The topmost node each cell represents and its parent's split zoom.
  const entry = new Map<string, { node: PlanNode; parentSplit: number; root: boolean }>();
  const walk = (node: PlanNode, parentSplit: number, root: boolean) => {
    if (!entry.has(node.rep.key)) entry.set(node.rep.key, { node, parentSplit, root });
    if (node.children) for (const ch of node.children) walk(ch, node.split, false);
  };
  for (const group of byLayerZone.values()) {
    const root = buildNode(group);
    roots.push(root);
    walk(root, -Infinity, true);
  }
  const queue = (layer: RevealLayerName) =>
    cells
      .filter((c) => c.layer === layer)
      .sort((a, b) => {
        const ea = entry.get(a.key)!, eb = entry.get(b.key)!;
        return Number(eb.root) - Number(ea.root) || b.weight - a.weight || cellHash(a.x, a.y) - cellHash(b.x, b.y) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
      });
  const queues = [queue("res"), queue("fauna")];
  const order: RevealCell[] = [];
  for (let i = 0; order.length < cells.length; i++) for (const q of queues) if (i < q.length) order.push(q[i]!);

  // Placed icons in a coarse grid: beyond a few cells icons never collide above the bisection floor.
  const maxBox = cells.reduce((m, c) => { const b = boxOf(c); return Math.max(m, b.hw, b.hh); }, 0);
  const reach = Math.ceil((2 * maxBox) / 2 ** BISECTION_FLOOR / Math.min(CELL_WIDTH, CELL_HEIGHT)) + 1;
  const grid = new Map<string, RevealCell[]>();
  const plans = new Map<string, CellPlan>();
  const cap = perStepCap(cells.length);
  const perStep = new Map<number, number>();
  const late: CellPlan[] = [];
  for (const cell of order) {
    const e = entry.get(cell.key)!;
    const box = boxOf(cell);
    let c = -Infinity;
    for (let dx = -reach; dx <= reach; dx++)
      for (let dy = -reach; dy <= reach; dy++)
        for (const other of grid.get(`${cell.x + dx},${cell.y + dy}`) ?? []) c = Math.max(c, separationZoom(cell, other, box, boxOf(other), top));
    let show = Math.max(e.parentSplit + 0.025, c + 0.05);
    const hide = Math.max(e.parentSplit - 0.025, c);
    const plan: CellPlan = { cell, show, hide, node: e.node };
    if (Number.isFinite(show) && show > POINTS_FROM_ZOOM) {
      if (show > top - NEAR_MAX) late.push(plan);
      else {
        let pushed = 0;
        while ((perStep.get(Math.floor(show / CAP_STEP)) ?? 0) >= cap && pushed + CAP_STEP <= CAP_PUSH_MAX + 1e-9 && show + CAP_STEP < top - NEAR_MAX) {
          show += CAP_STEP;
          pushed += CAP_STEP;
        }
        plan.show = show;
        const b = Math.floor(show / CAP_STEP);
        perStep.set(b, (perStep.get(b) ?? 0) + 1);
      }
    }
    plans.set(cell.key, plan);
    const gk = `${cell.x},${cell.y}`;
    (grid.get(gk) ?? grid.set(gk, []).get(gk)!).push(cell);
  }
  // Icons that would only appear at the very top are spread over the upper range instead.
  late.forEach((p, i) => {
    const lo = Math.min(p.hide + 0.02, top - 0.001);
    p.show = lo + ((top - 0.001 - lo) * (i + 1)) / late.length;
  });
  return { roots, cells: plans, order: order.map((c) => c.key) };
}

/** The icons shown at zoom z, each with the cells it stands for. */
export function iconsAt(plan: RevealPlan, z: number): { cell: RevealCell; group: RevealCell[] }[] {
  if (z < POINTS_FROM_ZOOM) return [];
  const out: { cell: RevealCell; group: RevealCell[] }[] = [];
  for (const key of plan.order) {
    const p = plan.cells.get(key)!;
    if (z < p.show) continue;
    // Descend while the node has split at this zoom and this cell still represents a child.
    let node = p.node;
    while (node.children && z >= node.split) node = node.children.find((ch) => ch.rep.key === key) ?? node.children[0];
    out.push({ cell: p.cell, group: node.cells });
  }
  return out;
}

// Reveal keys: on the plain map Ctrl reveals resources and Shift the fauna; the first key held wins
// and the other is reported blocked until the first is released.
export type RevealKey = "Control" | "Shift";
export interface RevealKeys {
  held: RevealKey[];
  active: RevealLayerName | null;
  blocked: RevealLayerName | null;
}
export const NO_REVEAL: RevealKeys = Object.freeze({ held: [], active: null, blocked: null }) as RevealKeys;
const layerOfKey = (k: RevealKey): RevealLayerName => (k === "Control" ? "res" : "fauna");

/** `builderAxis`: in the sequence builder the layer follows the map filter's axis whatever the key. */
export function revealKeys(state: RevealKeys, key: string, down: boolean, builderAxis: "harvest" | "fauna" | null = null): RevealKeys {
  if (key !== "Control" && key !== "Shift") return state;
  const held: RevealKey[] = down ? (state.held.includes(key) ? state.held : [...state.held, key]) : state.held.filter((k) => k !== key);
  if (held.length === 0) return { held, active: null, blocked: null };
  if (builderAxis) return { held, active: builderAxis === "harvest" ? "res" : "fauna", blocked: null };
  const active = layerOfKey(held[0]!);
  const other = held.find((k) => layerOfKey(k) !== active);
  return { held, active, blocked: other ? layerOfKey(other) : null };
}

/** Fauna cells: each zone's monsters dealt round-robin over its cells sorted by x then y. */
export function dealFauna(cellsOfZone: ReadonlyMap<number, readonly [number, number][]>, monstersOfZone: ReadonlyMap<number, readonly number[]>, keep: (x: number, y: number) => boolean = () => true): RevealCell[] {
  const out: RevealCell[] = [];
  for (const [zone, cells] of cellsOfZone) {
    const mons = monstersOfZone.get(zone) ?? [];
    if (!mons.length) continue;
    [...cells].sort((a, b) => a[0] - b[0] || a[1] - b[1]).forEach(([x, y], i) => {
      if (!keep(x, y)) return;
      const mon = mons[i % mons.length]!;
      out.push({ x, y, key: `${x},${y}`, zone, layer: "fauna", weight: 1, head: mon, types: [[mon, 1]] });
    });
  }
  return out;
}

/** `list_subarea_monsters` rows ({subarea_id, monster_ids}) kept by the fauna filter. */
export function monstersBySubarea(answer: unknown, passes: (monster: number) => boolean = () => true): Map<number, number[]> {
  const out = new Map<number, number[]>();
  for (const row of Array.isArray(answer) ? answer : []) {
    const r = (row ?? {}) as { subarea_id?: unknown; monster_ids?: unknown };
    const sub = Number(r.subarea_id);
    if (!Number.isFinite(sub) || !Array.isArray(r.monster_ids)) continue;
    const mons = r.monster_ids.map(Number).filter((m) => Number.isFinite(m) && passes(m));
    if (mons.length) out.set(sub, mons);
  }
  return out;
}

// Icon content: what a shown icon stands for and how full its gauge is.
/** The largest count of each type over the revealed cells. */
export function largestCounts(cells: readonly RevealCell[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const c of cells) for (const [t, n] of c.types) out.set(t, Math.max(out.get(t) ?? 0, n));
  return out;
}
/**
 * A resource icon: a single cell shows its head with count / the largest count of that type; a
 * group the type with the largest total (ties: the earlier type in `rank`), its gauge the mean
 * count over the cells holding it / the largest count. Gauges are at most 1.
 */
export function resourceIcon(group: readonly RevealCell[], largest: ReadonlyMap<number, number>, rank: (type: number) => number = () => 0): { type: number; gauge: number } {
  const gauge = (v: number, type: number) => Math.min(1, v / Math.max(1, largest.get(type) ?? 1));
  if (group.length === 1) {
    const c = group[0]!;
    const count = c.types.find(([t]) => t === c.head)?.[1] ?? 0;
    return { type: c.head, gauge: gauge(count, c.head) };
  }
  const totals = new Map<number, { total: number; cells: number }>();
  for (const c of group)
    for (const [t, n] of c.types) {
      const s = totals.get(t) ?? { total: 0, cells: 0 };
      s.total += n;
      s.cells += 1;
      totals.set(t, s);
    }
  let best: [number, { total: number; cells: number }] | null = null;
  for (const e of totals) if (!best || e[1].total > best[1].total || (e[1].total === best[1].total && rank(e[0]) < rank(best[0]))) best = e;
  if (!best) return { type: group[0]!.head, gauge: 0 };
  return { type: best[0], gauge: gauge(best[1].total / best[1].cells, best[0]) };
}
/** A fauna icon's gauge: the monster's highest level / 200, between 0 and 1. */
export const faunaGauge = (maxLevel: number): number => Math.max(0, Math.min(1, maxLevel / 200));
