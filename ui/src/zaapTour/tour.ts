// The zaap tour's data: the synced character, the request sent to the route worker, its reply read
// strictly, the verdicts of the zaaps left out, the itinerary with the user's edits, and the
// optimiser's decision. Pure functions: the stores and the panel hold the state.
import type { ZaapTourOptions } from "../settings/records";

export interface Character {
  characterId: number;
  name: string | null;
  serverId: number | null;
  level: number | null;
  breed: number | null;
  subscribed: boolean | null;
  kamas: number | null;
  mapId: number | null;
  coords: [number, number] | null;
  zaapMapIds: number[] | null;
  syncedAt: number;
}

const isInt = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v);
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const intOrNull = (v: unknown): number | null => (isInt(v) ? v : null);
const isPair = (v: unknown): v is [number, number] => Array.isArray(v) && v.length === 2 && v.every(isInt);

/** One entry of the character list, or null when it has no valid id or sync time. */
export function readCharacter(raw: unknown): Character | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (!isInt(r.characterId) || !isNum(r.syncedAt)) return null;
  return {
    characterId: r.characterId,
    name: typeof r.name === "string" && r.name.trim() ? r.name : null,
    serverId: intOrNull(r.serverId),
    level: intOrNull(r.level),
    breed: intOrNull(r.breed),
    subscribed: typeof r.subscribed === "boolean" ? r.subscribed : null,
    kamas: isInt(r.kamas) && r.kamas >= 0 ? r.kamas : null,
    mapId: intOrNull(r.mapId),
    coords: isPair(r.coords) ? r.coords : null,
    zaapMapIds: Array.isArray(r.zaapMapIds) ? [...new Set(r.zaapMapIds.filter(isInt))] : null,
    syncedAt: r.syncedAt,
  };
}

/** The readable characters, newest sync first. */
export const readCharacters = (list: readonly unknown[]): Character[] =>
  list.map(readCharacter).filter((c): c is Character => c !== null).sort((a, b) => b.syncedAt - a.syncedAt);

// ---- server names ------------------------------------------------------------------------------

type Lang = "fr" | "en" | "es" | "de" | "pt";
const SERVERS: Record<number, string | Partial<Record<Lang, string>>> = {
  50: { fr: "Ombre", en: "Shadow", es: "Sombra", de: "Schatten", pt: "Sombra" },
  99: { fr: "Tournois", en: "Tournaments", es: "Torneos", de: "Tournaments", pt: "Torneios" },
  290: "Tal Kasha", 291: "Imagiro", 292: "Orukam", 293: "Tylezia", 294: "Hell Mina", 295: "Draconiros",
  350: "Rafal", 351: "Brial", 352: "Salar", 353: "Dakal", 354: "Mikhal", 355: "Kourial",
  501: { fr: "Kidibom", en: "Kideebom" }, 502: "Tynril",
  800: { fr: "Shukrute", en: "[!] Shukrute", es: "[!] Shukrute", de: "[!] Shukrute", pt: "[!] Shukrute" },
};
for (let i = 1; i <= 10; i++) SERVERS[908 + i] = `Speed Rush ${i}`;

/** The server's name in the language, else its French name; null for an id outside the table. */
export function serverName(id: number | null, lang: string): string | null {
  const entry = id === null ? undefined : SERVERS[id];
  if (entry === undefined) return null;
  if (typeof entry === "string") return entry;
  return entry[lang.slice(0, 2) as Lang] ?? entry.fr ?? null;
}

// ---- request -----------------------------------------------------------------------------------

export interface TourRequest {
  start: number;
  level: number;
  subscribed: boolean | null;
  kamas: number | null;
  discovered: number[];
  strategy: "3" | "6";
  include_dangerous: true;
  order: number[] | null;
  targets: number[] | null;
}
export type MissingPart = "level" | "start" | "zaaps";

/** The tour request, or the parts of the character it still lacks. */
export function tourRequest(c: Character | null, o: Pick<ZaapTourOptions, "spending" | "order">, targets: readonly number[] | null = null): { request: TourRequest } | { missing: MissingPart[] } {
  const missing: MissingPart[] = [];
  if (c?.level == null) missing.push("level");
  if (c?.mapId == null) missing.push("start");
  if (c?.zaapMapIds == null) missing.push("zaaps");
  if (missing.length || !c) return { missing };
  return {
    request: {
      start: c.mapId!,
      level: c.level!,
      subscribed: c.subscribed,
      kamas: o.spending === "free" ? 0 : c.kamas,
      discovered: c.zaapMapIds!,
      strategy: o.spending === "balanced" ? "3" : "6",
      include_dangerous: true,
      order: targets ? null : o.order,
      targets: targets ? [...targets].sort((a, b) => a - b) : null,
    },
  };
}

// ---- reply -------------------------------------------------------------------------------------

export const STATUSES = ["to_discover", "known", "too_dangerous", "quest", "too_expensive", "unreachable", "unreachable_from_tour"] as const;
export type ZaapStatus = (typeof STATUSES)[number];
const ORDERED: readonly ZaapStatus[] = ["to_discover", "too_dangerous", "quest"];
/** The statuses the user may put into or take out of the tour. */
export const isEditable = (s: ZaapStatus): boolean => ORDERED.includes(s);

const KINDS = ["level", "kamas", "quest", "achievement", "item", "subscription"] as const;
export type RequirementKind = (typeof KINDS)[number];
export interface Requirement {
  kind: RequirementKind;
  value: number | null;
  optional: boolean;
}
export interface TourZaap {
  map: number;
  status: ZaapStatus;
  order: number | null;
  requirements: Requirement[];
  kamas: number;
  dangerous: boolean;
}
export interface LegStep {
  type: string;
  /** Cells where the step starts and ends, when the route engine gives them. */
  from: [number, number] | null;
  to: [number, number] | null;
  /** The world the step is walked in, and the one it arrives in (a crossing when they differ). */
  worldMap: number | null;
  toWorldMap: number | null;
  costTimeS: number;
  costKamas: number;
}
export interface Leg {
  from: [number, number] | null;
  to: [number, number] | null;
  steps: LegStep[];
  totalKamas: number;
  totalTimeS: number;
  unreachable: boolean;
}
export type EmptyReason = "all_discovered" | "nothing_reachable" | "start_off_graph";
export interface TourReply {
  zaaps: TourZaap[];
  legs: Leg[];
  totalTimeS: number;
  totalKamas: number;
  dangerKnown: boolean;
  purseKnown: boolean;
  emptyReason: EmptyReason | null;
}

class Breach extends Error {}
const need = <T>(ok: boolean, v: T): T => {
  if (!ok) throw new Breach();
  return v;
};
const obj = (v: unknown): Record<string, unknown> => need(!!v && typeof v === "object" && !Array.isArray(v), v as Record<string, unknown>);
const list = (v: unknown): unknown[] => need(Array.isArray(v), v as unknown[]);
const num = (v: unknown, fallback?: number): number => (v === undefined && fallback !== undefined ? fallback : need(isNum(v), v as number));
const bool = (v: unknown, fallback?: boolean): boolean => (v === undefined && fallback !== undefined ? fallback : need(typeof v === "boolean", v as boolean));
const optInt = (v: unknown): number | null => (v === null || v === undefined ? null : need(isInt(v), v as number));
const coords = (v: unknown): [number, number] | null => (v === null || v === undefined ? null : need(isPair(v), v as [number, number]));

function readRequirement(raw: unknown): Requirement | null {
  const r = obj(raw);
  if (!KINDS.includes(r.kind as RequirementKind)) return null;
  const kind = r.kind as RequirementKind;
  const value = kind === "level" || kind === "kamas" ? need(isInt(r.value), r.value as number) : null;
  return { kind, value, optional: bool(r.optional, false) };
}

function readZaap(raw: unknown): TourZaap {
  const z = obj(raw);
  const status = need(STATUSES.includes(z.status as ZaapStatus), z.status as ZaapStatus);
  const order = z.order === undefined || z.order === null ? null : need(isInt(z.order) && z.order >= 1 && ORDERED.includes(status), z.order as number);
  return {
    map: need(isInt(z.map), z.map as number),
    status,
    order,
    requirements: (z.requirements === undefined ? [] : list(z.requirements)).map(readRequirement).filter((x): x is Requirement => x !== null),
    kamas: z.kamas === undefined || z.kamas === null ? 0 : need(isInt(z.kamas), z.kamas as number),
    dangerous: bool(z.dangerous, false),
  };
}

function readLeg(raw: unknown): Leg {
  const l = obj(raw);
  const steps = list(l.steps).map((s) => {
    const o = obj(s);
    return {
      type: need(typeof o.type === "string", o.type as string),
      from: coords(o.from),
      to: coords(o.to),
      worldMap: optInt(o.world_map),
      toWorldMap: optInt(o.to_world_map),
      costTimeS: num(o.cost_time_s, 0),
      costKamas: num(o.cost_kamas, 0),
    };
  });
  return { from: coords(l.from), to: coords(l.to), steps, totalKamas: num(l.total_kamas, 0), totalTimeS: num(l.total_time_s, 0), unreachable: bool(l.unreachable, false) };
}

const EMPTY_REASONS: readonly EmptyReason[] = ["all_discovered", "nothing_reachable", "start_off_graph"];

/** The tour reply, or null when any part breaches its form (the whole reply is then dropped). */
export function parseTourReply(raw: unknown): TourReply | null {
  try {
    const r = obj(raw);
    const zaaps = list(r.zaaps).map(readZaap);
    if (new Set(zaaps.map((z) => z.map)).size !== zaaps.length) return null;
    const legs = list(r.legs).map(readLeg);
    const orders = zaaps.flatMap((z) => (z.order === null ? [] : [z.order])).sort((a, b) => a - b);
    if (orders.length !== legs.length || orders.some((o, i) => o !== i + 1)) return null;
    const emptyReason = r.empty_reason === undefined || r.empty_reason === null ? null : need(EMPTY_REASONS.includes(r.empty_reason as EmptyReason), r.empty_reason as EmptyReason);
    return { zaaps, legs, totalTimeS: num(r.total_time_s), totalKamas: num(r.total_kamas), dangerKnown: bool(r.danger_known), purseKnown: bool(r.purse_known), emptyReason };
  } catch (err) {
    if (err instanceof Breach) return null;
    throw err;
  }
}

// ---- verdicts ----------------------------------------------------------------------------------

export type OutGroup = "removed" | "dangerous" | "quest" | "outOfReach";
export type Tag = { key: string; values?: Record<string, unknown> };

const OUT_OF_REACH: readonly ZaapStatus[] = ["too_expensive", "unreachable", "unreachable_from_tour"];
const kamasLast = (a: Requirement, b: Requirement) => Number(a.kind === "kamas") - Number(b.kind === "kamas");

/** The state tags of a zaap row: its verdict, its danger, its requirements. */
export function tagsOf(z: TourZaap, removed = false): Tag[] {
  const tags: Tag[] = [];
  if (z.status === "to_discover") tags.push({ key: "zaapTour.tag.toDiscover" });
  if (OUT_OF_REACH.includes(z.status)) {
    tags.push({ key: "zaapTour.tag.outOfReach" });
    if (z.status === "too_expensive" && z.kamas > 0) tags.push({ key: "zaapTour.tag.price", values: { amount: z.kamas } });
  }
  if (z.status === "too_dangerous" || z.dangerous) tags.push({ key: "zaapTour.tag.danger" });
  if (z.status === "quest") {
    if (!z.requirements.length) tags.push({ key: "zaapTour.tag.condition" });
    for (const r of [...z.requirements].sort(kamasLast)) tags.push(requirementTag(r));
  }
  if (removed) tags.unshift({ key: "zaapTour.tag.removed" });
  return tags;
}

export function requirementTag(r: Requirement): Tag {
  switch (r.kind) {
    case "level":
      return { key: "worldSheet.accessLevel", values: { level: r.value } };
    case "kamas":
      return { key: "zaapTour.tag.price", values: { amount: r.value } };
    default:
      return { key: `worldSheet.access${r.kind[0]!.toUpperCase()}${r.kind.slice(1)}` };
  }
}

/** A row's tint: red out of reach, else amber at risk. */
export const tintOf = (tags: readonly Tag[]): "red" | "amber" | null =>
  tags.some((t) => t.key === "zaapTour.tag.outOfReach") ? "red" : tags.some((t) => t.key === "zaapTour.tag.danger") ? "amber" : null;

/** The group of a zaap out of the tour, or null for a zaap that is in it or already known. */
export function outGroupOf(z: TourZaap, inTour: boolean, removedByUser: boolean): OutGroup | null {
  if (inTour || z.status === "known") return null;
  if (z.status === "to_discover") return removedByUser ? "removed" : null;
  if (z.status === "too_dangerous") return "dangerous";
  if (z.status === "quest") return "quest";
  return "outOfReach";
}

/** The need texts of the condition tooltip: required, then optional ones (kamas last). */
export function conditionNeeds(z: TourZaap): { required: Tag[]; optional: Tag[] } {
  const need = (r: Requirement): Tag => {
    switch (r.kind) {
      case "level":
        return { key: "zaapTour.need.level", values: { level: r.value } };
      case "kamas":
        return { key: "zaapTour.need.kamas", values: { amount: r.value } };
      default:
        return { key: `zaapTour.need.${r.kind}` };
    }
  };
  const sorted = [...z.requirements].sort(kamasLast);
  return { required: sorted.filter((r) => !r.optional).map(need), optional: sorted.filter((r) => r.optional).map(need) };
}

// ---- itinerary ---------------------------------------------------------------------------------

export interface Itinerary {
  /** The zaap where the character stands (order 1 with a first leg without steps), or null. */
  start: TourZaap | null;
  stops: TourZaap[];
}

/** The start and the stops of a reply, following the user's order when there is one. */
export function itineraryOf(reply: TourReply, order: readonly number[] | null): Itinerary {
  const first = reply.zaaps.find((z) => z.order === 1);
  const start = first && reply.legs[0] && reply.legs[0].steps.length === 0 ? first : null;
  const byOrder = (a: TourZaap, b: TourZaap) => a.order! - b.order!;
  if (!order) return { start, stops: reply.zaaps.filter((z) => z.order !== null && z !== start).sort(byOrder) };
  const byMap = new Map(reply.zaaps.map((z) => [z.map, z]));
  const picked = order.map((m) => byMap.get(m)).filter((z): z is TourZaap => !!z && z !== start && isEditable(z.status));
  return { start, stops: picked.every((z) => z.order !== null) ? [...picked].sort(byOrder) : picked };
}

/** The whole itinerary's maps, the start first. */
export const itineraryMaps = (it: Itinerary): number[] => [...(it.start ? [it.start.map] : []), ...it.stops.map((z) => z.map)];

/** The base list of an edit: the user's order, else the proposed stops. */
const baseOf = (order: readonly number[] | null, it: Itinerary): number[] => (order ? [...order] : it.stops.map((z) => z.map));

/** Adds a zaap at the end, or takes it out. */
export function toggleInOrder(order: readonly number[] | null, it: Itinerary, map: number): number[] {
  const base = baseOf(order, it);
  return base.includes(map) ? base.filter((m) => m !== map) : [...base, map];
}

/** Moves the stop at `from` to `to` (indexes among the stops shown). */
export function moveInOrder(order: readonly number[] | null, it: Itinerary, from: number, to: number): number[] {
  const shown = it.stops.map((z) => z.map);
  const moved = [...shown];
  const [m] = moved.splice(from, 1);
  if (m === undefined) return baseOf(order, it);
  moved.splice(Math.max(0, Math.min(to, moved.length)), 0, m);
  // the user's entries not shown among the stops keep their place at the end
  const rest = baseOf(order, it).filter((x) => !shown.includes(x));
  return [...moved, ...rest];
}

// ---- optimiser ---------------------------------------------------------------------------------

export const MIN_GAIN_S = 0.5;

/**
 * What an optimiser pass gives: the new order (the proposed stops, then the user's entries not
 * among them) when it covers the same zaaps and is at least half a second shorter, else
 * "exhausted".
 */
export function optimiserPass(stops: readonly number[], order: readonly number[], current: TourReply, proposed: TourReply): { order: number[]; gainS: number } | "exhausted" {
  const next = itineraryOf(proposed, null).stops.map((z) => z.map);
  const wanted = new Set(stops);
  const same = next.filter((m) => wanted.has(m));
  if (same.length !== wanted.size || next.length !== wanted.size) return "exhausted";
  const gainS = current.totalTimeS - proposed.totalTimeS;
  if (!(gainS >= MIN_GAIN_S)) return "exhausted";
  return { order: [...next, ...order.filter((m) => !wanted.has(m))], gainS };
}

/** The legs' step times split between walking ("autopilot") and transport steps. */
export function timeSplit(reply: TourReply): { walk: number; transport: number } {
  let walk = 0;
  let transport = 0;
  for (const leg of reply.legs) for (const s of leg.steps) if (s.type === "autopilot") walk += s.costTimeS;
  else transport += s.costTimeS;
  const sum = walk + transport;
  return sum > 0 ? { walk: walk / sum, transport: transport / sum } : { walk: 0, transport: 0 };
}

// ---- live --------------------------------------------------------------------------------------

/** The counters of the live state's summary. */
export function liveCounters(state: { targets: { state: string }[]; discovered: number[]; active: number[] }): { reached: number; missed: number; pending: number; discovered: number; active: number } {
  const active = new Set(state.active);
  return {
    reached: state.targets.filter((t) => t.state === "reached").length,
    missed: state.targets.filter((t) => t.state === "missed").length,
    pending: state.targets.filter((t) => t.state === "pending" || t.state === "current").length,
    discovered: new Set(state.discovered.filter((m) => active.has(m))).size,
    active: active.size,
  };
}

/** Where the tour's bar recentres the map: the character's cell, else where the first leg leaves from. */
export const tourCell = (c: Pick<Character, "coords">, reply: Pick<TourReply, "legs"> | null | undefined): [number, number] | null => c.coords ?? reply?.legs[0]?.from ?? null;
