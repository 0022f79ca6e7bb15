// Sending a bug report: every log is encrypted by the backend first, then one POST to the
// service's "/report"; validation and the shares of the logs before that.
import { backendApi } from "../api/backend";
import { API_BASE } from "../config";
import { getToken } from "../service/http";
import type { LogEntry } from "../bot/store";
import { fairShare, keepEnd, utf8Bytes } from "./text";

export const LIVE_OUTPUT_NAME = "Flux écran (stdout/stderr)";
export const REPORT_LOGS_MAX = 491_520;
export const RUN_LOGS_SHARE = 389_120;
export const SNAPSHOT_MAX = 204_800;
export const LOGS_LIMIT = 512_000;
export const DESCRIPTION_MAX = 5_000;
export const DESCRIPTION_MIN = 150;

export interface PlainLog {
  sessionId?: string | null;
  sessionName: string;
  content: string;
}
export interface BugReport {
  description: string;
  logs: PlainLog[];
  journal?: string;
  settings?: string;
  metadata: Record<string, unknown>;
}

export type ValidationCode = "missingContent" | "descriptionTooLong" | "logsTooLarge";
export interface ValidationFailure {
  code: ValidationCode;
  key: string;
  values?: Record<string, number>;
}

/** Every failure of a report before it is sent (the screen joins their texts with ". "). */
export function validateReport(description: string, logs: readonly PlainLog[]): ValidationFailure[] {
  const failures: ValidationFailure[] = [];
  if (!description.trim() && logs.length === 0) failures.push({ code: "missingContent", key: "bugReport.missingContent" });
  if (description.length > DESCRIPTION_MAX) failures.push({ code: "descriptionTooLong", key: "bugReport.descriptionTooLong", values: { max: DESCRIPTION_MAX } });
  const bytes = logs.reduce((sum, l) => sum + utf8Bytes(l.content), 0);
  if (bytes > LOGS_LIMIT) failures.push({ code: "logsTooLarge", key: "bugReport.logsTooLarge", values: { size: Math.round(bytes / 1024), max: 500 } });
  return failures;
}

/** The bot's output as sent: "<ISO time> [<stream>] <line>", one per line. */
export function botOutputText(logs: readonly LogEntry[]): string {
  return logs.map((l) => `${new Date(l.timestamp).toISOString()} [${l.stream}] ${l.line}`).join("\n");
}

/** The run logs (non-blank) share 389,120 bytes; the live output follows within what is left of 491,520. */
export function liveReportLogs(runs: readonly PlainLog[], output: string): PlainLog[] {
  const kept = runs.filter((r) => r.content.trim());
  const shared = fairShare(
    kept.map((r) => r.content),
    RUN_LOGS_SHARE,
  );
  const logs = kept.map((r, i) => ({ ...r, content: shared[i]! }));
  if (output.trim()) {
    const used = shared.reduce((sum, c) => sum + utf8Bytes(c), 0);
    logs.push({ sessionName: LIVE_OUTPUT_NAME, content: keepEnd(output, REPORT_LOGS_MAX - used) });
  }
  return logs;
}

/** The report's common metadata. */
export function baseMetadata(appVersion: string | null): Record<string, unknown> {
  return { appVersion, platform: navigator.platform, userAgent: navigator.userAgent, timestamp: new Date().toISOString() };
}

export const sendDeps = { fetch: (url: string, init: RequestInit) => fetch(url, init) };

/** Encrypts the logs (in parallel) and posts the report; a refusal fails with the body's `error`, else "HTTP <status>". */
export async function sendBugReport(report: BugReport): Promise<void> {
  const logs = await Promise.all(
    report.logs.map(async (log) => {
      const encryptedContent: unknown = await backendApi.encryptBugReportBlob(log.content);
      const sent: Record<string, unknown> = { sessionName: log.sessionName, encryptedContent };
      if (log.sessionId) sent.sessionId = log.sessionId;
      return sent;
    }),
  );
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = getToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const body: Record<string, unknown> = { description: report.description, logs };
  if (report.journal) body.journal = report.journal;
  if (report.settings) body.settings = report.settings;
  body.metadata = report.metadata;
  const response = await sendDeps.fetch(`${API_BASE}/report`, { method: "POST", headers, body: JSON.stringify(body) });
  if (!response.ok) {
    let message = `HTTP ${response.status}`;
    try {
      const answer = (await response.json()) as { error?: unknown };
      if (typeof answer.error === "string" && answer.error) message = answer.error;
    } catch {
      // keeps "HTTP <status>"
    }
    throw new Error(message);
  }
}
