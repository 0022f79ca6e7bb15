// Reads of the run history: the whole history page by page (the backend answers at most 1,000
// runs per call), and its newest rows.
import { backendApi } from "../api/backend";

type Row = Record<string, unknown>;
const rowsOf = (v: unknown): Row[] => (Array.isArray(v) ? (v as Row[]).filter((r) => !!r && typeof r === "object") : []);

/** The largest page of the run history the backend answers. */
export const HISTORY_PAGE = 1000;

/**
 * Every run of the history (of one route when given), newest first, read page by page: each
 * page continues after the last run of the one before. A page may be short where the backend
 * left an unreadable run out, so only an empty page ends the list.
 */
export async function wholeSessionHistory(sourceFile: string | null, sessionType: string | null): Promise<Row[]> {
  const rows: Row[] = [];
  let cursor: { startedAt: string; id: string } | null = null;
  for (;;) {
    const page = rowsOf(await backendApi.getSessionHistory(sourceFile, sessionType, null, HISTORY_PAGE, null, cursor));
    const last = page[page.length - 1];
    if (!last || typeof last.started_at !== "string" || typeof last.id !== "string") return rows.concat(page);
    rows.push(...page);
    cursor = { startedAt: last.started_at, id: last.id };
  }
}

/** The newest `limit` runs of the history (of one route when given). */
export async function recentSessionHistory(limit: number, sourceFile: string | null = null): Promise<Row[]> {
  return rowsOf(await backendApi.getSessionHistory(sourceFile, null, null, limit, null));
}
