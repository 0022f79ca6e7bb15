// The journal overlay's model: the period's entries merged with the live ones, the filters,
// grouping by day and the copied text.
import { backendApi } from "../api/backend";
import { isJournalEventCode, type JournalCategory, type JournalSeverity } from "./events";
import type { JournalEntry, JournalFilters } from "./store";

const DAY = 24 * 3600 * 1000;
export const PERIOD_MS: Record<JournalFilters["period"], number | null> = { "7d": 7 * DAY, "30d": 30 * DAY, "90d": 90 * DAY, all: null };
export const OVERLAY_LIMIT = 5000;

type Row = { id?: number; timestamp: number; category: string; severity: string; message: string; detail?: string | null; sessionId?: string | null; eventCode?: string | null; params?: string | null };

/** A stored row as an entry; params that do not parse leave the stored message to be shown. */
export function entryOfRow(r: Row, id: number): JournalEntry {
  let params: Record<string, unknown> | undefined;
  let readable = true;
  if (r.params) {
    try {
      const parsed: unknown = JSON.parse(r.params);
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) params = parsed as Record<string, unknown>;
      else readable = false;
    } catch {
      readable = false;
    }
  }
  return {
    id,
    timestamp: r.timestamp,
    category: (r.category === "config" ? "library" : r.category) as JournalCategory,
    severity: r.severity as JournalSeverity,
    message: r.message,
    detail: r.detail ?? undefined,
    sessionId: r.sessionId ?? undefined,
    eventCode: readable && r.eventCode && isJournalEventCode(r.eventCode) ? r.eventCode : undefined,
    params,
    persisted: true,
  };
}

/** The period's stored entries (newest first from the backend), ids below the live ones. */
export async function loadPeriod(period: JournalFilters["period"], now = Date.now()): Promise<JournalEntry[]> {
  const span = PERIOD_MS[period];
  const rows = ((await backendApi.getJournalEntries(null, span === null ? null : now - span, OVERLAY_LIMIT)) ?? []) as Row[];
  return rows.map((r, i) => entryOfRow(r, -(i + 1)));
}

/** Stored entries plus the live ones written since the load (and unsaved ones inside the period). */
export function mergeEntries(stored: JournalEntry[], live: readonly JournalEntry[], loadedAt: number, period: JournalFilters["period"], now = Date.now()): JournalEntry[] {
  const span = PERIOD_MS[period];
  const since = span === null ? -Infinity : now - span;
  const extra = live.filter((e) => !e.isSeparator && !e.persisted && e.timestamp >= since && (e.timestamp >= loadedAt || e.unsaved));
  return [...stored, ...extra].sort((a, b) => a.timestamp - b.timestamp || a.id - b.id);
}

/** An info or success entry shows when its category is selected; a warning or error when its severity is. */
export function visible(e: JournalEntry, f: JournalFilters, text: (e: JournalEntry) => string): boolean {
  const shown = e.severity === "warning" || e.severity === "error" ? f.severities.includes(e.severity) : f.categories.includes(e.category);
  if (!shown) return false;
  const q = f.search.trim().toLowerCase();
  return !q || text(e).toLowerCase().includes(q) || (e.detail ?? "").toLowerCase().includes(q);
}

export function dayKey(ts: number): string {
  const d = new Date(ts);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/** "[date time] text — detail", one line per entry. */
export function copiedText(entries: readonly JournalEntry[], text: (e: JournalEntry) => string, locale: string): string {
  return entries
    .map((e) => {
      const d = new Date(e.timestamp);
      const when = `${d.toLocaleDateString(locale, { day: "2-digit", month: "2-digit", year: "numeric" })} ${d.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit", second: "2-digit" })}`;
      return `[${when}] ${text(e)}${e.detail ? ` — ${e.detail}` : ""}`;
    })
    .join("\n");
}
