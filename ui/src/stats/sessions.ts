// A session row of the history and the sets the overlay shows: the period, the filters, the
// automatic period and the recency groups of the list.
import { localMidnight, localTimeMs, newestFirst } from "./time";

/** One row of `get_session_history` (snake_case keys as stored; null counts as absent). */
export type SessionRow = Record<string, unknown> & { id: string };
export type Period = "7d" | "30d" | "90d" | "all";
export const PERIODS: readonly Period[] = ["7d", "30d", "90d", "all"];
const PERIOD_DAYS: Record<Exclude<Period, "all">, number> = { "7d": 7, "30d": 30, "90d": 90 };
const DAY_MS = 86_400_000;

/** A number of the row, or null when absent, null or not a finite number. */
export function num(r: SessionRow, key: string): number | null {
  const v = r[key];
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}
const zero = (r: SessionRow, key: string) => num(r, key) ?? 0;
export const text = (r: SessionRow, key: string): string | null => (typeof r[key] === "string" ? (r[key] as string) : null);

export const startedMs = (r: SessionRow): number => localTimeMs(r.started_at);
export const isRunning = (r: SessionRow): boolean => r.status === "running";
export const isError = (r: SessionRow): boolean => r.status === "error";

/** What the session earned: harvest value, loot and the kamas won in combat. */
export const sessionKamas = (r: SessionRow): number => zero(r, "kamas_value") + zero(r, "loot_value") + zero(r, "combat_kamas_won");
export const harvestKamas = (r: SessionRow): number => zero(r, "kamas_value");
export const combatKamas = (r: SessionRow): number => zero(r, "loot_value") + zero(r, "combat_kamas_won");
export const kamasSpent = (r: SessionRow): number => zero(r, "kamas_spent") + zero(r, "consumables_value");
export const playedSeconds = (r: SessionRow): number => num(r, "played_s") ?? num(r, "duration_s") ?? 0;

export interface TimeSplit {
  harvest: number;
  travel: number;
  depot: number;
  havresac: number;
  sale: number | null;
  combat: number;
  pause: number;
}
/** The time split, when the five required parts are present. */
export function timeSplit(r: SessionRow): TimeSplit | null {
  const parts = ["time_harvest_s", "time_travel_s", "time_depot_s", "time_combat_s", "time_pause_s"].map((k) => num(r, k));
  if (parts.some((p) => p === null)) return null;
  const [harvest, travel, depot, combat, pause] = parts as number[];
  return { harvest: harvest!, travel: travel!, depot: depot!, havresac: zero(r, "time_havresac_s"), sale: num(r, "time_sale_s"), combat: combat!, pause: pause! };
}
/** Harvest seconds of a split: harvest, travel, depot, havresac and sale. */
export const splitHarvestSeconds = (s: TimeSplit): number => s.harvest + s.travel + s.depot + s.havresac + (s.sale ?? 0);

export type TimeBasis = "harvest" | "played";
export const timeBasisOf = (rows: readonly SessionRow[]): TimeBasis => (rows.length > 0 && rows.every((r) => timeSplit(r) !== null) ? "harvest" : "played");
export function basisSeconds(r: SessionRow, basis: TimeBasis): number {
  const split = basis === "harvest" ? timeSplit(r) : null;
  return split ? splitHarvestSeconds(split) : playedSeconds(r);
}

export const hasGain = (r: SessionRow): boolean => zero(r, "harvest_count") > 0 || zero(r, "loot_quantity") > 0 || zero(r, "combat_kamas_won") > 0;

/** Whether the session started in the period (an unreadable start never does, except for "all"). */
export function inPeriod(r: SessionRow, period: Period, now: number): boolean {
  if (period === "all") return true;
  const t = startedMs(r);
  return !Number.isNaN(t) && t >= now - PERIOD_DAYS[period] * DAY_MS;
}

export interface Filters {
  period: Period;
  errorsOnly: boolean;
  hideNoGain: boolean;
}

/** The sessions of the period that the filters keep; the selected one stays listed. */
export function visibleSessions(rows: readonly SessionRow[], f: Filters, now: number, selectedId: string | null = null): SessionRow[] {
  return rows.filter((r) => {
    if (r.id === selectedId) return true;
    if (!inPeriod(r, f.period, now)) return false;
    if (f.errorsOnly) return isError(r);
    return !f.hideNoGain || isRunning(r) || hasGain(r);
  });
}

/** The first of "30d", "90d", "all" that leaves a visible session, else "30d". */
export function automaticPeriod(rows: readonly SessionRow[], hideNoGain: boolean, now: number): Period {
  for (const period of ["30d", "90d", "all"] as const) if (visibleSessions(rows, { period, errorsOnly: false, hideNoGain }, now).length > 0) return period;
  return "30d";
}

export const errorCount = (rows: readonly SessionRow[], period: Period, now: number): number => rows.filter((r) => isError(r) && inPeriod(r, period, now)).length;

/** Newest first by start time, unreadable starts last, then by id (newest first). */
export function sortNewestFirst(rows: readonly SessionRow[]): SessionRow[] {
  return [...rows].sort((a, b) => newestFirst(startedMs(a), startedMs(b)) || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
}

export type RecencyGroup = "today" | "week" | "month" | "older";
export function recencyGroup(r: SessionRow, now: number): RecencyGroup {
  const t = startedMs(r);
  if (Number.isNaN(t)) return "older";
  if (t >= localMidnight(now)) return "today";
  if (t >= now - 7 * DAY_MS) return "week";
  if (t >= now - 30 * DAY_MS) return "month";
  return "older";
}

export type ListItem = { kind: "header"; group: RecencyGroup } | { kind: "row"; row: SessionRow; group: RecencyGroup };
/** The rail's list: the sessions newest first, each group opened by its header. */
export function groupedList(rows: readonly SessionRow[], now: number): ListItem[] {
  const items: ListItem[] = [];
  let current: RecencyGroup | null = null;
  for (const row of sortNewestFirst(rows)) {
    const group = recencyGroup(row, now);
    if (group !== current) items.push({ kind: "header", group });
    current = group;
    items.push({ kind: "row", row, group });
  }
  return items;
}

/** Merges a fresh page of rows into the history by id (the page wins), newest first. */
export function mergeById(history: readonly SessionRow[], page: readonly SessionRow[]): SessionRow[] {
  const byId = new Map(history.map((r) => [r.id, r]));
  for (const r of page) byId.set(r.id, r);
  return sortNewestFirst([...byId.values()]);
}

/** Rows of an answer: objects with a text id (others cannot be addressed and are left out). */
export function readRows(v: unknown): SessionRow[] {
  if (!Array.isArray(v)) return [];
  return v.filter((r): r is SessionRow => !!r && typeof r === "object" && typeof (r as SessionRow).id === "string");
}
