// The two bug-report forms' work besides their screens: the runs and their logs, the journal of
// the chosen runs, and the report each form sends.
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { entryOfRow } from "../journal/overlay";
import { useJournalStore } from "../journal/store";
import { botOutputText, baseMetadata, liveReportLogs, REPORT_LOGS_MAX, validateReport, type BugReport, type PlainLog } from "./send";
import { supportJournalText } from "./journal";
import { fairShare, keepEnd, latestRunGroup, readRuns, type RunRow } from "./text";

export const UNNAMED_RUN = "Session sans nom";
export const SIDEBAR_HISTORY = 50;
export const LIVE_HISTORY = 4;
export const JOURNAL_LIMIT = 500;

type T = (key: string, values?: Record<string, unknown>) => string;

export async function readHistory(limit: number): Promise<RunRow[]> {
  try {
    return readRuns(await backendApi.getSessionHistory(null, null, null, limit, null));
  } catch {
    return [];
  }
}

/** A run's log, of which only the end that a report can carry is kept ("" when there is none). */
export async function fetchLog(sessionId: string): Promise<string> {
  const text: unknown = await backendApi.getSessionLog(sessionId);
  return typeof text === "string" ? keepEnd(text, REPORT_LOGS_MAX) : "";
}

/** The logs of the runs, fetched one after another so that one whole log at most crosses at a time. */
export async function fetchLogsInTurn(ids: readonly string[], each: (id: string, log: string | Error) => void): Promise<void> {
  for (const id of ids) {
    try {
      each(id, await fetchLog(id));
    } catch (err) {
      each(id, err instanceof Error ? err : new Error(String(err)));
    }
  }
}

/** The journal text of the runs' entries (a failed read gives none). */
export async function journalOfRuns(ids: readonly string[]): Promise<string> {
  if (ids.length === 0) return "";
  try {
    const rows: unknown = await backendApi.getJournalEntries([...ids], null, JOURNAL_LIMIT);
    if (!Array.isArray(rows)) return "";
    return await supportJournalText(rows.map((r, i) => entryOfRow(r, -(i + 1))));
  } catch {
    return "";
  }
}

export type Prepared = { report: BugReport } | { problem: string };

function validated(t: T, report: BugReport): Prepared {
  const failures = validateReport(report.description, report.logs);
  if (failures.length) return { problem: failures.map((f) => t(f.key, f.values)).join(". ") };
  return { report };
}

/** The sidebar's report: the chosen runs' logs (a log missing is fetched again) share 491,520 bytes. */
export async function prepareSidebarReport(t: T, input: { description: string; runs: readonly RunRow[]; logs: ReadonlyMap<string, string>; journal: string; settings: string | null; appVersion: string | null }): Promise<Prepared> {
  const contents: PlainLog[] = [];
  const missing: string[] = [];
  for (const run of input.runs) {
    let log = input.logs.get(run.id);
    if (log === undefined) log = await fetchLog(run.id).catch(() => "");
    if (!log.trim()) missing.push(run.name || run.id);
    else contents.push({ sessionId: run.id, sessionName: run.name || UNNAMED_RUN, content: log });
  }
  if (input.runs.length > 0 && contents.length === 0) return { problem: t("bugReport.logsUnavailable", { names: missing.join(", ") }) };
  const shared = fairShare(
    contents.map((l) => l.content),
    REPORT_LOGS_MAX,
  );
  const report: BugReport = { description: input.description, logs: contents.map((l, i) => ({ ...l, content: shared[i]! })), metadata: baseMetadata(input.appVersion) };
  if (input.journal) report.journal = input.journal;
  if (input.settings) report.settings = input.settings;
  return validated(t, report);
}

/** The live run's report: the latest group of runs, then the bot's output; the journal in memory. */
export async function prepareLiveReport(t: T, input: { description: string; mode: string | null; sessionName: string | null; settings: string | null; appVersion: string | null }): Promise<Prepared> {
  const group = latestRunGroup(await readHistory(LIVE_HISTORY));
  const runs: PlainLog[] = [];
  await fetchLogsInTurn(
    group.map((r) => r.id),
    (id, log) => {
      const run = group.find((r) => r.id === id)!;
      runs.push({ sessionId: id, sessionName: run.name || UNNAMED_RUN, content: typeof log === "string" ? log : "" });
    },
  );
  const bot = useBotStore.getState();
  const report: BugReport = {
    description: input.description,
    logs: liveReportLogs(runs, botOutputText(bot.logs)),
    metadata: { ...baseMetadata(input.appVersion), mode: input.mode, sessionName: input.sessionName, ...(bot.logs.length ? { botState: bot.botState } : {}) },
  };
  const journal = await supportJournalText(useJournalStore.getState().entries);
  if (journal) report.journal = journal;
  if (input.settings) report.settings = input.settings;
  return validated(t, report);
}

export type SortOrder = "recent" | "oldest" | "alphaAsc" | "alphaDesc";
export const SORT_ORDERS: readonly SortOrder[] = ["recent", "oldest", "alphaAsc", "alphaDesc"];
const collator = new Intl.Collator("fr", { sensitivity: "base" });

/** The runs the search matches (name or id, any case), in the chosen order. */
export function shownRuns(runs: readonly RunRow[], search: string, order: SortOrder): RunRow[] {
  const q = search.trim().toLowerCase();
  const matched = runs.filter((r) => !q || r.name.toLowerCase().includes(q) || r.id.toLowerCase().includes(q));
  const start = (r: RunRow) => r.startedAt ?? 0;
  switch (order) {
    case "recent":
      return matched.sort((a, b) => start(b) - start(a));
    case "oldest":
      return matched.sort((a, b) => start(a) - start(b));
    case "alphaAsc":
      return matched.sort((a, b) => collator.compare(a.name, b.name));
    case "alphaDesc":
      return matched.sort((a, b) => collator.compare(b.name, a.name));
  }
}

const pad = (n: number) => String(n).padStart(2, "0");
/** "dd/mm/yyyy" and "hh:mm" in local time. */
export function runDate(ms: number): { date: string; time: string } {
  const d = new Date(ms);
  return { date: `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`, time: `${pad(d.getHours())}:${pad(d.getMinutes())}` };
}
