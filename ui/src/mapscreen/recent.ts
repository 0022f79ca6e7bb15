// Recent activity: the time since a run, and the recent runs one per route from the history.

/** A history time: local text without offset ("2025-06-11T03:57:00") read as local, or a number of ms. */
export function parseLocalTime(v: unknown): number | null {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v !== "string") return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$/.exec(v.trim());
  if (m) {
    const [y, mo, d, h, mi, s, frac] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x))) as number[];
    const t = new Date(y!, mo! - 1, d!, h!, mi!, s!, Math.floor(Number(`0.${frac || 0}`) * 1000)).getTime();
    return Number.isFinite(t) ? t : null;
  }
  // with an explicit offset the text says its own zone
  if (/[zZ]|[+-]\d{2}:?\d{2}$/.test(v)) {
    const t = Date.parse(v);
    return Number.isFinite(t) ? t : null;
  }
  return null;
}

export type Ago = { key: string; count?: number };

/** The time since a start, as a text key and its count; null when the time cannot be read. */
export function timeAgo(startMs: number | null, nowMs: number): Ago | null {
  if (startMs === null || !Number.isFinite(startMs)) return null;
  const s = Math.max(0, (nowMs - startMs) / 1000);
  const min = Math.floor(s / 60);
  const h = Math.floor(s / 3600);
  const days = Math.floor(s / 86_400);
  if (s < 60) return { key: "catalogue.timeAgo.now" };
  if (min < 60) return { key: "catalogue.timeAgo.minutes", count: min };
  if (h < 24) return { key: "catalogue.timeAgo.hours", count: h };
  if (days === 1) return { key: "catalogue.timeAgo.yesterday" };
  if (days < 7) return { key: "catalogue.timeAgo.days", count: days };
  const weeks = Math.floor(days / 7);
  if (weeks < 5) return { key: "catalogue.timeAgo.weeks", count: weeks };
  const months = Math.floor(days / 30);
  if (months < 12) return { key: "catalogue.timeAgo.months", count: months };
  return { key: "catalogue.timeAgo.years", count: Math.max(1, Math.floor(days / 365)) };
}

export interface HistoryRow {
  id?: string | number;
  source_file?: string | null;
  type?: string | null;
  entity_name?: string | null;
  name?: string | null;
  started_at?: unknown;
  start_time?: unknown;
  duration_s?: number | null;
  status?: string | null;
  [k: string]: unknown;
}

export interface RecentRun {
  sourceFile: string;
  name: string;
  startMs: number | null;
  durationS: number;
  row: HistoryRow;
}

const ZAAP = /zaap/i;

/** The newest run of each route, newest first; rows without a route and zaap tours stay out. */
export function recentRuns(rows: readonly HistoryRow[], limit = 50): RecentRun[] {
  const runs: RecentRun[] = [];
  const seen = new Set<string>();
  for (const row of rows.slice(0, limit)) {
    const file = typeof row.source_file === "string" && row.source_file ? row.source_file : null;
    if (!file || ZAAP.test(String(row.type ?? "")) || seen.has(file)) continue;
    seen.add(file);
    const startMs = parseLocalTime(row.started_at ?? row.start_time);
    const d = Number(row.duration_s);
    runs.push({ sourceFile: file, name: String(row.entity_name ?? row.name ?? file), startMs, durationS: Number.isFinite(d) && d > 0 ? d : 0, row });
  }
  return runs.sort((a, b) => (b.startMs ?? -Infinity) - (a.startMs ?? -Infinity));
}
