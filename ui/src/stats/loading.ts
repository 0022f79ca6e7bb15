// Per-session data: bounded caches and the plan of what to fetch. Every load goes in pages of at
// most 200 session ids, one page after the other; a cache keeps at most 1,000 sessions (the least
// recently used leave) and is emptied when the overlay's context changes.
import type { SessionRow } from "./sessions";

export const PAGE_IDS = 200;
export const WINDOW_SESSIONS = 500;
export const CACHE_SESSIONS = 1000;
/** Rows above and below the rail's visible rows that get their figures too. */
export const LIST_OVERSCAN = 12;

/** The comparison key of a row: its JSON text (a changed row is loaded again). */
export const rowKey = (r: SessionRow): string => JSON.stringify(r);

interface Entry<T> {
  key: string;
  data: T;
}

export class SessionCache<T> {
  private entries = new Map<string, Entry<T>>();
  constructor(readonly limit = CACHE_SESSIONS) {}

  get size(): number {
    return this.entries.size;
  }
  /** The data of a session (it becomes the most recently used), or undefined. */
  get(id: string): T | undefined {
    const e = this.entries.get(id);
    if (!e) return undefined;
    this.entries.delete(id);
    this.entries.set(id, e);
    return e.data;
  }
  peek(id: string): T | undefined {
    return this.entries.get(id)?.data;
  }
  has(id: string): boolean {
    return this.entries.has(id);
  }
  /** Whether the row has to be (re)loaded: never loaded, running, or changed since. */
  needs(r: SessionRow): boolean {
    const e = this.entries.get(r.id);
    return !e || r.status === "running" || e.key !== rowKey(r);
  }
  set(r: SessionRow, data: T): void {
    this.entries.delete(r.id);
    this.entries.set(r.id, { key: rowKey(r), data });
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value!);
  }
  /** Gives an entry to a session that has none (a failed load), without replacing one. */
  fill(r: SessionRow, data: T): void {
    if (!this.entries.has(r.id)) this.set(r, data);
  }
  delete(id: string): void {
    this.entries.delete(id);
  }
  clear(): void {
    this.entries.clear();
  }
}

/** Splits ids into pages of at most `size`. */
export function pagesOf<T>(ids: readonly T[], size = PAGE_IDS): T[][] {
  const pages: T[][] = [];
  for (let i = 0; i < ids.length; i += size) pages.push(ids.slice(i, i + size));
  return pages;
}

/**
 * The sessions a view needs data for: the selected one, the list rows in view plus overscan, and,
 * for a set view, the newest `WINDOW_SESSIONS` visible sessions; without duplicates, in that order.
 */
export function wantedSessions(input: { selected: SessionRow | null; listRows: readonly SessionRow[]; visibleNewestFirst: readonly SessionRow[]; setView: boolean }): SessionRow[] {
  const seen = new Set<string>();
  const out: SessionRow[] = [];
  const add = (r: SessionRow) => {
    if (seen.has(r.id)) return;
    seen.add(r.id);
    out.push(r);
  };
  if (input.selected) add(input.selected);
  input.listRows.forEach(add);
  if (input.setView) input.visibleNewestFirst.slice(0, WINDOW_SESSIONS).forEach(add);
  return out;
}

/** The window of a set view: its newest visible sessions, and whether it leaves some out. */
export function sampleWindow(visibleNewestFirst: readonly SessionRow[]): { rows: SessionRow[]; sampled: boolean } {
  return { rows: visibleNewestFirst.slice(0, WINDOW_SESSIONS), sampled: visibleNewestFirst.length > WINDOW_SESSIONS };
}

/**
 * Loads what the cache lacks for `rows`, page after page. Every session of a page gets an entry
 * (`empty` when the answer has nothing for it); a failed page gives `empty` to those without one.
 * `current` tells whether the answer still matters (a reset drops late answers).
 */
export async function loadInto<T>(
  cache: SessionCache<T>,
  rows: readonly SessionRow[],
  fetchPage: (ids: string[]) => Promise<Map<string, T>>,
  empty: () => T,
  current: () => boolean,
  onPage?: () => void,
): Promise<void> {
  const missing = rows.filter((r) => cache.needs(r));
  for (const page of pagesOf(missing)) {
    if (!current()) return;
    try {
      const answer = await fetchPage(page.map((r) => r.id));
      if (!current()) return;
      for (const r of page) cache.set(r, answer.get(r.id) ?? empty());
    } catch (err) {
      if (!current()) return;
      console.warn("⚠️ Données de session non lues :", err);
      for (const r of page) cache.fill(r, empty());
    }
    onPage?.();
  }
}

/** Per-session activity: the nine lists of `get_sessions_activity` for one session. */
export interface Activity {
  loops: Record<string, unknown>[];
  timeBuckets: Record<string, unknown>[];
  mapPressure: Record<string, unknown>[];
  events: Record<string, unknown>[];
  harvests: Record<string, unknown>[];
  loot: Record<string, unknown>[];
  combatTotals: Record<string, unknown>[];
  gainSamples: Record<string, unknown>[];
  sales: Record<string, unknown>[];
}
export const ACTIVITY_LISTS = ["loops", "timeBuckets", "mapPressure", "events", "harvests", "loot", "combatTotals", "gainSamples", "sales"] as const;
export const emptyActivity = (): Activity => ({ loops: [], timeBuckets: [], mapPressure: [], events: [], harvests: [], loot: [], combatTotals: [], gainSamples: [], sales: [] });

/** Groups the nine flat lists of an activity answer per session; every asked id gets an entry. */
export function groupActivity(answer: unknown, ids: readonly string[]): Map<string, Activity> {
  const out = new Map(ids.map((id) => [id, emptyActivity()]));
  const o = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  for (const list of ACTIVITY_LISTS) {
    const items = Array.isArray(o[list]) ? (o[list] as unknown[]) : [];
    for (const item of items) {
      if (!item || typeof item !== "object") continue;
      const entry = out.get(String((item as Record<string, unknown>).sessionId));
      entry?.[list].push(item as Record<string, unknown>);
    }
  }
  return out;
}

/** Groups a flat list of rows with `sessionId` (blocks) per session; every asked id gets a list. */
export function groupBySession(answer: unknown, ids: readonly string[]): Map<string, Record<string, unknown>[]> {
  const out = new Map(ids.map((id) => [id, [] as Record<string, unknown>[]]));
  for (const item of Array.isArray(answer) ? answer : []) {
    if (item && typeof item === "object") out.get(String((item as Record<string, unknown>).sessionId))?.push(item as Record<string, unknown>);
  }
  return out;
}
