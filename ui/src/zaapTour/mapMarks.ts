// What the zaap tour draws on the world map: its zaaps numbered in tour order, the out-of-reach
// and (on demand) the known ones, the legs walked in the shown world and the crossings to other
// worlds; and, while the tour runs, the plan as the live state leaves it.
import type { Cell } from "../world/geometry";
import { cellOf as coordsCell, type TransportItem } from "../world/layerRules";
import type { LevelDoor, PlaceGroup } from "../world/sources";
import { isEditable, itineraryMaps, itineraryOf, tagsOf, type Itinerary, type Leg, type LegStep, type Tag, type TourReply, type TourZaap } from "./tour";

export type MarkLook = "start" | "stop" | "candidate" | "out" | "known";
export interface ZaapMark {
  map: number;
  cell: Cell;
  look: MarkLook;
  /** Step number in the tour (the start is 1), or null off the tour. */
  rank: number | null;
  editable: boolean;
  inTour: boolean;
  tags: Tag[];
}

/** The zaaps of a world's transport network by map id, with their cell and item. */
export function zaapsByMap<T extends TransportItem>(items: readonly T[]): Map<number, { cell: Cell; item: T }> {
  const byMap = new Map<number, { cell: Cell; item: T }>();
  for (const tr of items) {
    const c = coordsCell(tr.coords);
    if (tr.type === "zaap" && typeof tr.mapId === "number" && c) byMap.set(tr.mapId, { cell: c, item: tr });
  }
  return byMap;
}

/** The zaaps that a live tour state lists as discovered (positive integers only). */
export const discoveredOf = (raw: unknown): number[] => {
  const list = raw && typeof raw === "object" ? (raw as { discovered?: unknown }).discovered : undefined;
  return Array.isArray(list) ? list.filter((x): x is number => typeof x === "number" && Number.isSafeInteger(x) && x > 0) : [];
};

const OUT_OF_REACH = new Set(["too_expensive", "unreachable", "unreachable_from_tour"]);

/** The zaaps of the shown world (those `cellOf` places), in tour order first. */
export function tourMarks(reply: TourReply, it: Itinerary, showDiscovered: boolean, cellOf: (map: number) => Cell | null): ZaapMark[] {
  const ranks = new Map(itineraryMaps(it).map((m, i) => [m, i + 1]));
  const marks: ZaapMark[] = [];
  for (const z of reply.zaaps) {
    const cell = cellOf(z.map);
    if (!cell) continue;
    const rank = ranks.get(z.map) ?? null;
    const look: MarkLook | null =
      z.status === "known" ? (showDiscovered || rank !== null ? "known" : null) : OUT_OF_REACH.has(z.status) ? "out" : rank === null ? "candidate" : z === it.start ? "start" : "stop";
    if (!look) continue;
    marks.push({ map: z.map, cell, look, rank, editable: isEditable(z.status) && z !== it.start, inTour: rank !== null, tags: tagsOf(z, rank === null && z.status === "to_discover") });
  }
  return marks.sort((a, b) => (a.rank ?? Infinity) - (b.rank ?? Infinity) || a.map - b.map);
}

/** The legs into the itinerary's zaaps, in tour order (a leg answered unreachable leads nowhere). */
export function itineraryLegs(reply: TourReply, it: Itinerary): Leg[] {
  return [it.start, ...it.stops].flatMap((z) => (z && z.order !== null && reply.legs[z.order - 1] && !reply.legs[z.order - 1]!.unreachable ? [reply.legs[z.order - 1]!] : []));
}

export type LineKind = "walk" | "transport";
export interface TourLine {
  cells: Cell[];
  kind: LineKind;
}
const TRANSPORT_STEPS = new Set(["zaap", "transporter", "havresac"]);
/** A step's kind of line: the teleports and transporters, or a walk. */
export const lineKindOf = (s: Pick<LegStep, "type">): LineKind => (TRANSPORT_STEPS.has(s.type) ? "transport" : "walk");

/**
 * A path of cells as horizontal and vertical runs: a corner goes in where both coordinates change.
 * A transport jumps straight.
 */
export function runsOf(from: Cell, to: Cell, kind: LineKind): Cell[] {
  if (kind === "transport" || from[0] === to[0] || from[1] === to[1]) return [from, to];
  return [from, [to[0], from[1]], to];
}

/** The steps of these legs walked in `world`, as lines. */
export function tourLines(legs: readonly Leg[], world: number): TourLine[] {
  const lines: TourLine[] = [];
  for (const leg of legs)
    for (const s of leg.steps) {
      if (s.worldMap !== world || !s.from || !s.to) continue;
      if (s.toWorldMap !== null && s.toWorldMap !== world) continue;
      const kind = lineKindOf(s);
      lines.push({ cells: runsOf(s.from, s.to, kind), kind });
    }
  return lines;
}

/** The world a leg arrives in: the last step that names one. */
export function arrivalWorld(leg: Leg): number | null {
  for (let i = leg.steps.length - 1; i >= 0; i--) {
    const s = leg.steps[i]!;
    const w = s.toWorldMap ?? s.worldMap;
    if (w !== null) return w;
  }
  return null;
}

export interface Crossing {
  cell: Cell;
  world: number;
  /** The tour's zaaps to discover in that world, in tour order. */
  zaaps: number[];
}
/** Where the tour leaves the shown world, one marker per cell and destination world. */
export function tourCrossings(reply: TourReply, it: Itinerary, world: number): Crossing[] {
  const byWorld = new Map<number, number[]>();
  for (const z of it.stops) {
    const leg = z.order !== null ? reply.legs[z.order - 1] : undefined;
    const w = leg ? arrivalWorld(leg) : null;
    if (w !== null && w !== world) byWorld.set(w, [...(byWorld.get(w) ?? []), z.map]);
  }
  const seen = new Map<string, Crossing>();
  for (const leg of itineraryLegs(reply, it))
    for (const s of leg.steps) {
      if (s.worldMap !== world || s.toWorldMap === null || s.toWorldMap === world) continue;
      const cell = s.from ?? s.to;
      if (!cell) continue;
      const key = `${cell[0]},${cell[1]}>${s.toWorldMap}`;
      if (!seen.has(key)) seen.set(key, { cell, world: s.toWorldMap, zaaps: byWorld.get(s.toWorldMap) ?? [] });
    }
  return [...seen.values()];
}

export interface ZaapDoor {
  /** The door's cell on the shown map. */
  cell: Cell;
  /** The tour's zaaps behind it, in tour order. */
  maps: number[];
  conditioned: boolean;
}
/**
 * The doors in front of the tour's zaaps whose map lies inside a place: for each such zaap, the
 * door into the place holding its cell, taken from the exterior when one leads there, else from
 * another inside level; the nearest to the zaap, an unconditioned one on a tie. One door per cell.
 */
export function zaapDoors(marks: readonly ZaapMark[], levelOfMap: ReadonlyMap<number, number>, doors: readonly LevelDoor[], groups: readonly PlaceGroup[]): ZaapDoor[] {
  const byCell = new Map<string, ZaapDoor>();
  for (const m of marks) {
    if (m.rank === null) continue;
    const level = levelOfMap.get(m.map);
    if (level === undefined || level === 0) continue;
    const holding = new Set(groups.filter((g) => g.level === level && g.cells.some(([x, y]) => x === m.cell[0] && y === m.cell[1])).map((g) => g.id));
    const into = doors.filter((d) => d.targetLevel === level && d.level !== level && (d.toGroups === null || !holding.size || d.toGroups.some((g) => holding.has(g))));
    const far = (d: LevelDoor) => Math.abs(d.x - m.cell[0]) + Math.abs(d.y - m.cell[1]);
    const best = [...into].sort((a, b) => Number(a.level !== 0) - Number(b.level !== 0) || far(a) - far(b) || Number(a.conditioned) - Number(b.conditioned) || a.x - b.x || a.y - b.y)[0];
    if (!best) continue;
    const key = `${best.x},${best.y}`;
    const seen = byCell.get(key);
    if (seen) seen.maps.push(m.map);
    else byCell.set(key, { cell: [best.x, best.y], maps: [m.map], conditioned: best.conditioned });
  }
  return [...byCell.values()];
}

// ---- the plan while the tour runs --------------------------------------------------------------

export interface LiveTarget {
  map: number;
  state: "pending" | "current" | "reached" | "missed";
}
export interface LiveMapView {
  /** The plan's reply with each zaap's status as the run leaves it. */
  reply: TourReply;
  itinerary: Itinerary;
  /** The legs still ahead, the first one possibly a straight walk from the player. */
  legs: Leg[];
  /** Where the card centres: the player, else the first remaining target of the world. */
  centre: Cell | null;
}

const straightWalk = (from: Cell, to: Cell, world: number): Leg => ({
  from: [from[0], from[1]],
  to: [to[0], to[1]],
  steps: [{ type: "autopilot", from: [from[0], from[1]], to: [to[0], to[1]], worldMap: world, toWorldMap: world, costTimeS: 0, costKamas: 0 }],
  totalKamas: 0,
  totalTimeS: 0,
  unreachable: false,
});

/**
 * The live card's map: the plan kept at launch (or, without one, the targets as zaaps to discover
 * in target order), each zaap's status updated (missed → unreachable, reached or discovered →
 * known), and the legs still to walk.
 */
export function liveMapView(
  plan: TourReply | null,
  targets: readonly LiveTarget[],
  discovered: readonly number[],
  player: { cell: Cell; world: number } | null,
  world: number,
  cellOf: (map: number) => Cell | null,
): LiveMapView {
  const base: TourReply = plan ?? {
    zaaps: targets.map((t, i) => ({ map: t.map, status: "to_discover", order: i + 1, requirements: [], kamas: 0, dangerous: false })),
    legs: targets.map(() => ({ from: null, to: null, steps: [], totalKamas: 0, totalTimeS: 0, unreachable: false })),
    totalTimeS: 0,
    totalKamas: 0,
    dangerKnown: true,
    purseKnown: true,
    emptyReason: null,
  };
  const stateOf = new Map(targets.map((t) => [t.map, t.state]));
  const known = new Set(discovered);
  const zaaps: TourZaap[] = base.zaaps.map((z) => {
    const st = stateOf.get(z.map);
    if (st === "missed") return { ...z, status: "unreachable" };
    if (st === "reached" || known.has(z.map)) return { ...z, status: "known" };
    return z;
  });
  const reply: TourReply = { ...base, zaaps };
  const orderOf = new Map(base.zaaps.map((z) => [z.map, z.order]));
  const legInto = (map: number): Leg | null => {
    const o = orderOf.get(map);
    const leg = o ? base.legs[o - 1] : undefined;
    return leg && !leg.unreachable && leg.steps.length ? leg : null;
  };
  const remaining = targets.filter((t) => t.state === "pending" || t.state === "current");
  const legs: Leg[] = [];
  const head = remaining[0];
  if (head) {
    const i = targets.indexOf(head);
    const previousReached = i === 0 || targets[i - 1]!.state === "reached";
    const planned = legInto(head.map);
    const target = cellOf(head.map);
    if (previousReached && planned) legs.push(planned);
    else if (player && player.world === world && target) legs.push(straightWalk(player.cell, target, world));
  }
  for (const t of remaining.slice(1)) {
    const leg = legInto(t.map);
    if (leg) legs.push(leg);
  }
  const firstHere = remaining.map((t) => cellOf(t.map)).find((c): c is Cell => c !== null) ?? null;
  const centre = player && player.world === world ? player.cell : firstHere;
  return { reply, itinerary: itineraryOf(reply, null), legs, centre };
}
