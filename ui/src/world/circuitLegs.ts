// What the open circuit's overlay draws between its members: the computed legs split into walked
// parts and transport parts, the straight walks and plain segments used when there is no answer
// or no strategy, the automatic transports and world crossings met on the way, and the counted
// computing sheet of the legs.
import type { Cell } from "./circuitRules";

/** Finds the cells of a walk between two cells over the world's walk graph (null: no walk known). */
export type CellWalk = (from: Cell, to: Cell) => Cell[] | null;

/** A route between two cells as straight horizontal and vertical runs through cell centres. */
export const straightLink = (a: Cell, b: Cell): Cell[] => (a[0] === b[0] || a[1] === b[1] ? [a, b] : [a, [b[0], a[1]], b]);

/** The cells a walked link follows: the walk graph's path once it is there, straight runs before. */
export function walkedLink(walk: CellWalk | null, a: Cell, b: Cell): Cell[] {
  const path = walk && (a[0] !== b[0] || a[1] !== b[1]) ? walk(a, b) : null;
  return path && path.length >= 2 ? path : straightLink(a, b);
}

export type TransportKind = "zaap" | "transporter" | "havresac";
const TRANSPORT_KINDS: ReadonlySet<string> = new Set(["zaap", "transporter", "havresac"]);

/** One step of a computed connection, as far as the map needs it. */
export interface LegStep {
  type: string;
  from: Cell | null;
  to: Cell | null;
  /** World of the departure and of the arrival (null: not told, the shown one). */
  world: number | null;
  toWorld: number | null;
  cost: number;
  passages: { from: Cell; to: Cell; cost: number }[];
  worldName: string | null;
  gateName: string | null;
}

const cellOfValue = (v: unknown): Cell | null =>
  Array.isArray(v) && v.length >= 2 && Number.isFinite(Number(v[0])) && Number.isFinite(Number(v[1])) && v[0] !== null && v[1] !== null ? [Number(v[0]), Number(v[1])] : null;
const worldOf = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const textOf = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const costOf = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/** The steps of a connection as the backend streams it; a step that is not an object is left out. */
export function readLegSteps(connection: { steps?: unknown } | null | undefined): LegStep[] {
  const steps = Array.isArray(connection?.steps) ? (connection!.steps as unknown[]) : [];
  return steps.flatMap((raw) => {
    if (typeof raw !== "object" || raw === null) return [];
    const s = raw as Record<string, unknown>;
    const passages = Array.isArray(s.passages)
      ? (s.passages as unknown[]).flatMap((p) => {
          const o = (p ?? {}) as Record<string, unknown>;
          const from = cellOfValue(o.from), to = cellOfValue(o.to);
          return from && to ? [{ from, to, cost: costOf(o.cost_kamas) }] : [];
        })
      : [];
    return [{ type: String(s.type ?? ""), from: cellOfValue(s.from), to: cellOfValue(s.to), world: worldOf(s.world_map), toWorld: worldOf(s.to_world_map), cost: costOf(s.cost_kamas), passages, worldName: textOf(s.world_name), gateName: textOf(s.gate_name) }];
  });
}

export interface LegPart {
  kind: "walk" | "transport";
  cells: Cell[];
}
/** Where a leg's ends are. */
export interface LegEndAt {
  cell: Cell;
  world: number;
}
/**
 * What the leg's answer says: none asked (no transport strategy), computing without anything known,
 * not found, or a connection's steps.
 */
export type LegAnswer = { kind: "noStrategy" } | { kind: "pending" } | { kind: "notFound" } | { kind: "steps"; steps: readonly LegStep[] };

/**
 * The parts one link draws on the shown world. Without a strategy a plain segment joins the two
 * centres, and nothing is drawn when the link jumps between worlds; a leg found unreachable draws
 * nothing; a leg without an answer between two members of the shown world is a straight walk; a
 * computed leg draws its walked steps along the walk graph and its transport steps as transport
 * parts, leaving out the steps of other worlds and the world crossings themselves.
 */
export function legParts(from: LegEndAt, to: LegEndAt, answer: LegAnswer, world: number, walk: CellWalk | null): LegPart[] {
  const bothShown = from.world === world && to.world === world;
  switch (answer.kind) {
    case "noStrategy":
    case "pending":
      return bothShown ? [{ kind: "walk", cells: straightLink(from.cell, to.cell) }] : [];
    case "notFound":
      return [];
    case "steps": {
      const parts: LegPart[] = [];
      for (const s of answer.steps) {
        if (!s.from || !s.to || s.type === "world_crossing") continue;
        if ((s.world ?? world) !== world || (s.toWorld ?? s.world ?? world) !== world) continue;
        if (TRANSPORT_KINDS.has(s.type)) parts.push({ kind: "transport", cells: straightLink(s.from, s.to) });
        else if (s.from[0] !== s.to[0] || s.from[1] !== s.to[1]) parts.push({ kind: "walk", cells: walkedLink(walk, s.from, s.to) });
      }
      return parts;
    }
  }
}

/** A point the overlay marks on the way: an automatic transport's end, or a world crossing. */
export interface WayPoint {
  cell: Cell;
  kind: TransportKind | "passage" | "crossing";
  /** The step it belongs to, and whether the cell is its departure. */
  step: LegStep;
  departure: boolean;
  /** Index of the leg it was met on. */
  leg: number;
}

/**
 * The automatic transports of the computed legs (zaaps, transporters, haven-bag trips and their
 * passages) at both ends, and the world crossings that lie in the shown world; each cell once, the
 * first met kept.
 */
export function wayPoints(legs: readonly (readonly LegStep[] | null)[], world: number): WayPoint[] {
  const out: WayPoint[] = [];
  const seen = new Set<string>();
  const add = (cell: Cell | null, p: Omit<WayPoint, "cell">) => {
    if (!cell) return;
    const key = `${cell[0]},${cell[1]}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ cell, ...p });
  };
  legs.forEach((steps, leg) => {
    for (const s of steps ?? []) {
      const fromWorld = s.world ?? world, toWorld = s.toWorld ?? s.world ?? world;
      if (s.type === "world_crossing") {
        if (fromWorld === world) add(s.from, { kind: "crossing", step: s, departure: true, leg });
        if (toWorld === world) add(s.to, { kind: "crossing", step: s, departure: false, leg });
        continue;
      }
      if (!TRANSPORT_KINDS.has(s.type)) continue;
      if (fromWorld === world) add(s.from, { kind: s.type as TransportKind, step: s, departure: true, leg });
      if (toWorld === world) add(s.to, { kind: s.type as TransportKind, step: s, departure: false, leg });
      if (fromWorld !== world) continue;
      for (const p of s.passages) {
        add(p.from, { kind: "passage", step: s, departure: true, leg });
        add(p.to, { kind: "passage", step: s, departure: false, leg });
      }
    }
  });
  return out;
}

/** The kamas a trip through a way point costs: the step's own cost, else its passages' paid costs. */
export const wayPointCost = (p: WayPoint): number => p.step.cost || p.step.passages.reduce((s, x) => s + x.cost, 0);

/** The legs' computing sheet: how many are asked and answered, and its label (before and after the first answer). */
export function legSheet(states: readonly ("computing" | "done" | "notFound" | undefined)[]): { total: number; done: number; computing: boolean; label: "analysing" | "searching" } {
  const total = states.length;
  const done = states.filter((s) => s === "done" || s === "notFound").length;
  return { total, done, computing: total > 0 && done < total, label: done === 0 ? "analysing" : "searching" };
}
