// Parts of a session's recap: the competition by map and through the session, the blocks a circuit
// passed, the price meta and the distribution of what was collected.
import { pressureShare, type ResourceLine } from "./figures";
import { LOOT_GROUPS, type InventoryRow } from "./inventory";

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const coord = (v: unknown): string => (typeof v === "number" && Number.isFinite(v) ? String(v) : "?");

export const MAP_ROWS = 10;
export type MapTab = "contested" | "favourable";
export interface MapLine {
  key: string;
  /** the map's coordinates, "x, y" ("?" for an unknown one) */
  label: string;
  exhausted: number;
  harvested: number;
  encountered: number;
  share: number;
}

/** The recorded maps with harvested or exhausted resources, summed per map, with their share found exhausted. */
export function mapLines(pressure: readonly Record<string, unknown>[]): MapLine[] {
  const maps = new Map<string, MapLine>();
  for (const p of pressure) {
    const label = `${coord(p.coordX)}, ${coord(p.coordY)}`;
    const key = typeof p.mapId === "number" || typeof p.mapId === "string" ? `id:${p.mapId}` : `at:${label}`;
    const m = maps.get(key) ?? { key, label, exhausted: 0, harvested: 0, encountered: 0, share: 0 };
    m.exhausted += n(p.exhausted);
    m.harvested += n(p.harvested);
    maps.set(key, m);
  }
  const out: MapLine[] = [];
  for (const m of maps.values()) {
    const share = pressureShare(m);
    if (share === null) continue;
    out.push({ ...m, encountered: m.harvested + m.exhausted, share });
  }
  return out;
}

/** The rows a tab shows (at most ten; the most encountered first among equal shares) and how many are left out. */
export function mapCompetition(pressure: readonly Record<string, unknown>[], tab: MapTab = "contested"): { rows: MapLine[]; more: number; tabs: boolean } {
  const lines = mapLines(pressure);
  const sign = tab === "contested" ? -1 : 1;
  lines.sort((a, b) => sign * (a.share - b.share) || b.encountered - a.encountered || a.label.localeCompare(b.label));
  return { rows: lines.slice(0, MAP_ROWS), more: Math.max(0, lines.length - MAP_ROWS), tabs: lines.length > MAP_ROWS };
}

export interface Passage {
  index: number | null;
  name: string;
  count: number;
}
/** The blocks a circuit session passed, in the order first reached, with how many times each was passed. */
export function circuitPassages(blocks: readonly Record<string, unknown>[]): Passage[] {
  const out = new Map<string, Passage>();
  for (const b of blocks) {
    const index = typeof b.blockIndex === "number" && Number.isFinite(b.blockIndex) ? b.blockIndex : null;
    const name = typeof b.blockName === "string" && b.blockName.trim() ? b.blockName : "";
    if (index === null && !name) continue;
    const key = `${index ?? ""}|${name}`;
    const p = out.get(key) ?? { index, name, count: 0 };
    p.count += 1;
    out.set(key, p);
  }
  return [...out.values()];
}

// ---- "Au fil de la session": the share found exhausted through the session

export const SESSION_SLOT_MINUTES = [5, 10, 15, 30, 60, 120] as const;
export const SESSION_SLOTS = 14;
const DAY_MS = 86_400_000;
export interface PressureSlot {
  start: number;
  harvested: number;
  exhausted: number;
  share: number | null;
}
/**
 * The session's pressure points (its time buckets, else its loops) in slots: the first width of 5,
 * 10, 15, 30, 60 or 120 minutes giving at most 14 slots, aligned to the clock; `minutes` null when
 * the points span a day or more (the caller then shows the rows by hour of the day).
 */
export function sessionPressureSlots(points: readonly { at: number; harvested: number; exhausted: number }[]): { minutes: number | null; slots: PressureSlot[] } | null {
  const ok = points.filter((p) => Number.isFinite(p.at));
  if (!ok.length) return null;
  const first = Math.min(...ok.map((p) => p.at));
  const last = Math.max(...ok.map((p) => p.at));
  if (last - first >= DAY_MS) return { minutes: null, slots: [] };
  const alignedStart = (m: number) => {
    const d = new Date(first);
    d.setSeconds(0, 0);
    if (m < 60) d.setMinutes(Math.floor(d.getMinutes() / m) * m);
    else {
      d.setMinutes(0);
      d.setHours(Math.floor(d.getHours() / (m / 60)) * (m / 60));
    }
    return d.getTime();
  };
  let minutes: number = SESSION_SLOT_MINUTES[SESSION_SLOT_MINUTES.length - 1];
  for (const m of SESSION_SLOT_MINUTES)
    if (Math.floor((last - alignedStart(m)) / (m * 60_000)) + 1 <= SESSION_SLOTS) {
      minutes = m;
      break;
    }
  const start = alignedStart(minutes);
  const width = minutes * 60_000;
  const slots = Array.from({ length: Math.floor((last - start) / width) + 1 }, (_, i) => ({ start: start + i * width, harvested: 0, exhausted: 0, share: null as number | null }));
  for (const p of ok) {
    const s = slots[Math.floor((p.at - start) / width)]!;
    s.harvested += p.harvested;
    s.exhausted += p.exhausted;
  }
  for (const s of slots) s.share = pressureShare(s);
  return { minutes, slots };
}
/** The pressure points of a session: its time buckets, else its loops by their start. */
export function pressurePoints(timeBuckets: readonly Record<string, unknown>[], loops: readonly Record<string, unknown>[], timeOf: (v: unknown) => number): { at: number; harvested: number; exhausted: number }[] {
  const buckets = timeBuckets.flatMap((b) => (typeof b.bucketStartMs === "number" && Number.isFinite(b.bucketStartMs) ? [{ at: b.bucketStartMs, harvested: n(b.harvested), exhausted: n(b.exhausted) }] : []));
  if (buckets.length) return buckets;
  return loops.map((l) => ({ at: timeOf(l.startedAt), harvested: n(l.harvested), exhausted: n(l.exhausted) })).filter((p) => Number.isFinite(p.at));
}

// ---- the price meta of a recap

export const STALE_PRICE_MS = 604_800_000;
export interface PriceMeta {
  kamasValue: number;
  resources: { priced: number; total: number };
  loot: { priced: number; total: number };
  kamasWon: number;
  /** when the server's average prices were read; NaN when unknown */
  observedAt: number;
  stale: boolean;
}
/** What the session's value rests on: resources and loot items priced, kamas won in combat and the price date. */
export function priceMeta(row: Record<string, unknown>, harvests: readonly Record<string, unknown>[], loot: readonly Record<string, unknown>[], observedAt: number, now: number): PriceMeta {
  const shown = harvests.filter((h) => n(h.displayed) > 0 || n(h.quantity) > 0);
  const items = loot.filter((l) => n(l.quantity) > 0);
  return {
    kamasValue: n(row.kamas_value),
    resources: { priced: shown.filter((h) => n(h.kamas) > 0).length, total: shown.length },
    loot: { priced: items.filter((l) => n(l.kamas) > 0).length, total: items.length },
    kamasWon: n(row.combat_kamas_won),
    observedAt,
    stale: Number.isFinite(observedAt) && now - observedAt > STALE_PRICE_MS,
  };
}

// ---- "Répartition": the session's resources and loot by category

export interface DistributionGroup {
  family: "harvest" | "loot";
  group: string;
  rows: InventoryRow[];
  quantity: number;
  kamas: number;
  /** rows with a value, over all rows */
  priced: number;
}
/** Rows grouped by category: the resource categories by quantity, then the loot groups in their fixed order; rows by kamas, then quantity. */
export function distribution(rows: readonly InventoryRow[]): DistributionGroup[] {
  const groups = new Map<string, DistributionGroup>();
  for (const r of rows) {
    const key = `${r.family}|${r.group}`;
    const g = groups.get(key) ?? { family: r.family, group: r.group, rows: [], quantity: 0, kamas: 0, priced: 0 };
    g.rows.push(r);
    g.quantity += r.quantity;
    g.kamas += r.kamas;
    if (r.kamas > 0) g.priced++;
    groups.set(key, g);
  }
  const all = [...groups.values()];
  for (const g of all) g.rows.sort((a, b) => b.kamas - a.kamas || b.quantity - a.quantity || a.key.localeCompare(b.key));
  const harvest = all.filter((g) => g.family === "harvest").sort((a, b) => b.quantity - a.quantity || a.group.localeCompare(b.group));
  const loot = LOOT_GROUPS.flatMap((name) => all.filter((g) => g.family === "loot" && g.group === name));
  return [...harvest, ...loot];
}
/** The session's harvested resources (its harvest quantities, else its activity's displayed ones) with their kamas. */
export function sessionResourceLines(quantities: Readonly<Record<string, number>> | null | undefined, harvests: readonly Record<string, unknown>[]): ResourceLine[] {
  const kamas = new Map<string, number>();
  const shown = new Map<string, number>();
  for (const h of harvests) {
    const type = typeof h.resourceType === "string" ? h.resourceType : "";
    if (!type) continue;
    if (n(h.kamas) > 0) kamas.set(type, (kamas.get(type) ?? 0) + n(h.kamas));
    if (n(h.displayed) > 0) shown.set(type, (shown.get(type) ?? 0) + n(h.displayed));
  }
  const q = quantities && Object.keys(quantities).length ? new Map(Object.entries(quantities)) : shown;
  return [...q].map(([type, quantity]) => ({ type, quantity: n(quantity), kamas: kamas.get(type) ?? 0, perUnit: null, perHour: null }));
}
