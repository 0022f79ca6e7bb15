// How circuits are drawn on the map: their member nodes, the base and dash lines between them and
// their looks by state, the pointer band, the footprints shown as the route reaches each member,
// and the open circuit's overlay (members, bank and transport blocks, pause dials and where they sit).
import type { Block } from "../routes/shared";
import { LEG_STYLES, type LegStyle } from "./layerRules";

export type Cell = readonly [number, number];
export type CircuitLook = "rest" | "hovered" | "focused" | "dimmed";

/** Node, base line and dash line opacities by look; the dashes march only hovered or focused. */
export function circuitOpacities(look: CircuitLook): { node: number; base: number; dash: number; marching: boolean } {
  switch (look) {
    case "hovered": return { node: 1, base: 0.25, dash: 1, marching: true };
    case "focused": return { node: 0.9, base: 0.08, dash: 0.5, marching: true };
    case "dimmed": return { node: 0.3, base: 0.04, dash: 0.15, marching: false };
    case "rest": return { node: 0.9, base: 0.08, dash: 0.35, marching: false };
  }
}
export const CIRCUIT_LINE = Object.freeze({ baseWidth: 8, dashWidth: 3, bandWidth: 16, fadeMs: 250, hoverMs: 75 });
/** Footprints show from this zoom up. */
export const FOOTPRINT_MIN_ZOOM = -2.25;
export const FOOTPRINT_LOOK = Object.freeze({ surface: { colour: "#4ade80", opacity: 0.3 }, underground: { colour: "#166534", opacity: 0.42 } });

/** The look of one circuit given what the user hovers, focuses and filters. */
export function circuitLook(id: string, s: { hovered: string | null; focused: string | null; hidden: boolean }): CircuitLook {
  if (s.hovered === id) return "hovered";
  if (s.focused === id) return "focused";
  if (s.hidden || (s.hovered !== null && s.hovered !== id) || (s.focused !== null && s.focused !== id)) return "dimmed";
  return "rest";
}
/** A circuit the catalogue hides, or whose categories miss every active one, is dimmed. */
export function circuitHidden(id: string, resources: readonly string[], visible: ReadonlySet<string> | null, activeCategories: readonly string[]): boolean {
  if (visible && !visible.has(id)) return true;
  return activeCategories.length > 0 && resources.length > 0 && !resources.some((r) => activeCategories.includes(r));
}

export interface CircuitMember {
  cell: Cell;
  world: number;
}
export interface CircuitLink {
  from: number;
  to: number;
  style: LegStyle;
  /** The loop link from the last member back to the first. */
  loop: boolean;
}
/** Links between consecutive members (and the loop back when asked): a link that changes world takes the transport look. */
export function circuitLinks(members: readonly CircuitMember[], loop = false): CircuitLink[] {
  const out: CircuitLink[] = [];
  const link = (from: number, to: number, isLoop: boolean) => out.push({ from, to, loop: isLoop, style: members[from]!.world !== members[to]!.world ? LEG_STYLES.transport : LEG_STYLES.circuitWalk });
  for (let i = 1; i < members.length; i++) link(i - 1, i, false);
  if (loop && members.length > 1) link(members.length - 1, 0, true);
  return out;
}

/** Key of a circuit node in the marker stacks. */
export const circuitNodeKey = (circuitId: string, index: number): string => `${circuitId}#${index}`;

/** Distance in pixels from a point to a polyline. */
export function distanceToPath(p: { x: number; y: number }, path: readonly { x: number; y: number }[]): number {
  if (!path.length) return Infinity;
  if (path.length === 1) return Math.hypot(p.x - path[0]!.x, p.y - path[0]!.y);
  let best = Infinity;
  for (let i = 1; i < path.length; i++) {
    const a = path[i - 1]!, b = path[i]!;
    const dx = b.x - a.x, dy = b.y - a.y;
    const len2 = dx * dx + dy * dy;
    const t = len2 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2)) : 0;
    best = Math.min(best, Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}
/** Whether the pointer is on the route's invisible band (16 px wide: 8 px either side). */
export const onBand = (p: { x: number; y: number }, path: readonly { x: number; y: number }[]): boolean => distanceToPath(p, path) <= CIRCUIT_LINE.bandWidth / 2;

/**
 * How many members' footprints are shown while the route grows: a member's footprint appears once
 * the route has reached it (the first at once). `segmentsTo[i]` is the number of segments from the
 * first member to member i.
 */
export function membersReached(segmentsTo: readonly number[], grown: number): number {
  let n = 0;
  while (n < segmentsTo.length && segmentsTo[n]! <= grown) n++;
  return n;
}

// ---- the open circuit's overlay ----

export interface OverlayMember { block: Block; index: number; cell: Cell; world: number; dungeon: boolean }
export type OverlayMark =
  | { kind: "bank"; block: Block; cell: Cell }
  | { kind: "transport"; block: Block; from: Cell; to: Cell | null; zaap: boolean }
  | { kind: "pause"; block: Block; at: { x: number; y: number }; range: [number, number]; behavior: string };

const cellOfCoords = (v: unknown): Cell | null => {
  if (Array.isArray(v) && v.length >= 2 && Number.isFinite(Number(v[0])) && Number.isFinite(Number(v[1]))) return [Number(v[0]), Number(v[1])];
  if (typeof v === "string") {
    const m = /^\s*(-?\d+)\s*,\s*(-?\d+)\s*$/.exec(v);
    if (m) return [Number(m[1]), Number(m[2])];
  }
  return null;
};

/** The circuit's members in block order: sequences at their start cell, dungeons at their entrance. */
export function overlayMembers(blocks: readonly Block[], positionOf: (b: Block) => { cell: Cell; world: number } | null): OverlayMember[] {
  const out: OverlayMember[] = [];
  blocks.forEach((b, index) => {
    if (b.type !== "sequence" && b.type !== "dungeon") return;
    const at = positionOf(b);
    if (at) out.push({ block: b, index, cell: at.cell, world: at.world, dungeon: b.type === "dungeon" });
  });
  return out;
}

/** Middle of a polyline by length. */
export function midpointByLength(path: readonly { x: number; y: number }[]): { x: number; y: number } | null {
  if (!path.length) return null;
  const lengths = path.slice(1).map((p, i) => Math.hypot(p.x - path[i]!.x, p.y - path[i]!.y));
  let half = lengths.reduce((s, l) => s + l, 0) / 2;
  for (let i = 0; i < lengths.length; i++) {
    if (half <= lengths[i]! && lengths[i]! > 0) {
      const a = path[i]!, b = path[i + 1]!, t = half / lengths[i]!;
      return { x: a.x + t * (b.x - a.x), y: a.y + t * (b.y - a.y) };
    }
    half -= lengths[i]!;
  }
  return { ...path[path.length - 1]! };
}

/**
 * The bank, transport and pause marks of a circuit. Points are in cell units (x, y of the cell
 * grid, a cell's centre at +0.5). A pause between two members sits at the middle of the drawn link
 * between them, else halfway between their centres; before the first or after the last member it
 * sits at the middle of the loop link, else one cell to the right of the neighbouring member.
 * `linkPath(a, b)` is the drawn link between two members' block indexes (null when none is drawn).
 */
export function overlayMarks(blocks: readonly Block[], members: readonly OverlayMember[], linkPath: (from: number, to: number) => { x: number; y: number }[] | null, loop: boolean): OverlayMark[] {
  const centre = (c: Cell) => ({ x: c[0] + 0.5, y: c[1] + 0.5 });
  const out: OverlayMark[] = [];
  blocks.forEach((b, index) => {
    if (b.type === "depot") {
      const cell = cellOfCoords(b.bankCoords);
      if (cell) out.push({ kind: "bank", block: b, cell });
    } else if (b.type === "transport") {
      const from = cellOfCoords(b.poiCoords);
      if (from) out.push({ kind: "transport", block: b, from, to: cellOfCoords(b.destCoords), zaap: String(b.poiType ?? "") === "zaap" });
    } else if (b.type === "pause") {
      const before = [...members].reverse().find((m) => m.index < index) ?? null;
      const after = members.find((m) => m.index > index) ?? null;
      let at: { x: number; y: number } | null = null;
      if (before && after) at = midpointByLength(linkPath(before.index, after.index) ?? []) ?? { x: (before.cell[0] + after.cell[0]) / 2 + 0.5, y: (before.cell[1] + after.cell[1]) / 2 + 0.5 };
      else if (before || after) {
        const first = members[0], last = members[members.length - 1];
        const loopPath = loop && first && last && first !== last ? linkPath(last.index, first.index) : null;
        const near = centre((before ?? after)!.cell);
        at = midpointByLength(loopPath ?? []) ?? { x: near.x + 1, y: near.y };
      }
      if (at) out.push({ kind: "pause", block: b, at, range: pauseRangeOf(b), behavior: String(b.behavior ?? "moving") });
    }
  });
  return out;
}

const pauseRangeOf = (b: Block): [number, number] => {
  const r = Array.isArray(b.durationRange) && b.durationRange.length === 2 ? [Number(b.durationRange[0]), Number(b.durationRange[1])] : [Number(b.durationMinutes ?? 0), Number(b.durationMinutes ?? 0)];
  const lo = Number.isFinite(r[0]) ? Math.max(0, r[0]!) : 0, hi = Number.isFinite(r[1]) ? Math.max(0, r[1]!) : lo;
  return [Math.min(lo, hi), Math.max(lo, hi)];
};

/**
 * A pause's dial: an arc from the lower to the upper bound on a 60-minute dial (360 minutes when
 * the upper bound exceeds 60), starting at the top and running clockwise; a dot when both are equal.
 * Angles are in radians as the canvas measures them (0 at three o'clock, clockwise).
 */
export function pauseDial(range: readonly [number, number]): { dialMinutes: 60 | 360; from: number; to: number; dot: boolean } {
  const [lo, hi] = [Math.min(range[0], range[1]), Math.max(range[0], range[1])];
  const dialMinutes = hi > 60 ? 360 : 60;
  const angle = (m: number) => -Math.PI / 2 + (2 * Math.PI * Math.min(m, dialMinutes)) / dialMinutes;
  return { dialMinutes, from: angle(lo), to: angle(hi), dot: lo === hi };
}
/** The glyph of a pause's behaviour: standing still, moving about, or the game closed. */
export const PAUSE_GLYPHS: Readonly<Record<string, string>> = Object.freeze({ still: "🧍", moving: "👣", closed: "⏻" });
export const pauseGlyph = (behavior: string): string => PAUSE_GLYPHS[behavior] ?? PAUSE_GLYPHS.moving!;

// ---- what the map says about the bot's run and the pointer ----

/** The entity of a kind the bot is running, or null (a stopped bot runs nothing). */
export function runningOf(kind: "circuit" | "dungeon", s: { botState: string; currentRun: { kind: string; entityId: string } | null }): string | null {
  return s.botState !== "stopped" && s.currentRun?.kind === kind ? s.currentRun.entityId : null;
}
/** Opacity of a place marker the catalogue's search or filters leave out (null: the catalogue narrows nothing). */
export const PLACE_FADED = 0.3;
export const placeAlpha = (id: string, visible: readonly string[] | null): number => (visible && !visible.includes(id) ? PLACE_FADED : 1);

/** The cells' bounding box as two opposite corners in cell units (the far corner past the last cell), or null. */
export function cellsBox(cells: readonly Cell[]): [Cell, Cell] | null {
  if (!cells.length) return null;
  const xs = cells.map((c) => c[0]), ys = cells.map((c) => c[1]);
  return [[Math.min(...xs), Math.min(...ys)], [Math.max(...xs) + 1, Math.max(...ys) + 1]];
}

/** The overlay's points that carry a configuration shortcut in the builder. */
export type OverlayPointKind = "bank" | "transport" | "pause" | "auto";
const SHORTCUTS: Record<OverlayPointKind, string> = { bank: "circuit.configureBank", transport: "circuit.configureTransport", pause: "circuit.configurePause", auto: "circuit.configureTransport" };
/**
 * The shortcut line a point's tooltip ends with: only in the builder, and for an automatic
 * transport only when its leg has a node in the diagram to configure.
 */
export function overlayShortcut(kind: OverlayPointKind, builder: boolean, hasNode: boolean): string | null {
  if (!builder || !hasNode) return null;
  return SHORTCUTS[kind];
}

/** The diagram node of the leg an automatic transport was met on, when the diagram shows that leg. */
export function wayNode(legKey: string | null, shownKeys: ReadonlySet<string>): string | null {
  return legKey !== null && shownKeys.has(legKey) ? `leg:${legKey}` : null;
}
