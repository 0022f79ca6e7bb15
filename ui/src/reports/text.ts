// The size rules of the reports: UTF-8 sizes, keeping the end of a text within a byte limit,
// sharing a byte budget fairly among texts, the journal text and the latest group of runs.
import type { JournalEntry } from "../journal/store";

/** The size of a text in UTF-8, without encoding it. */
export function utf8Bytes(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

export const truncationMarker = (dropped: number): string => `[... tronqué — ${dropped} caractères antérieurs omis]`;

/** The last `n` characters of a text, never starting inside a surrogate pair. */
function lastChars(text: string, n: number): string {
  let start = Math.max(0, text.length - n);
  if (start > 0 && start < text.length && (text.charCodeAt(start) & 0xfc00) === 0xdc00) start++;
  return text.slice(start);
}

/** A text within `limit` bytes stays whole; a longer one keeps its end behind the marker. */
export function keepEnd(text: string, limit: number): string {
  const size = utf8Bytes(text);
  if (size <= limit) return text;
  const length = text.length;
  let n = Math.floor(((length * limit) / size) * 0.95);
  for (let attempt = 0; attempt < 10 && n > 0; attempt++) {
    const tail = lastChars(text, n);
    const candidate = `${truncationMarker(length - tail.length)}\n${tail}`;
    const bytes = utf8Bytes(candidate);
    if (bytes <= limit) return candidate;
    n = Math.min(n - 1, Math.floor((limit / bytes) * n * 0.95));
  }
  const marker = truncationMarker(length);
  return utf8Bytes(marker) <= limit ? marker : "";
}

/** Each text, smallest first, keeps its end within the rest of the budget divided among those left; order is kept. */
export function fairShare(texts: readonly string[], budget: number): string[] {
  const order = texts.map((text, i) => ({ i, size: utf8Bytes(text) })).sort((a, b) => a.size - b.size);
  const out: string[] = new Array<string>(texts.length);
  let remaining = Math.max(0, budget);
  order.forEach(({ i }, visited) => {
    const kept = keepEnd(texts[i]!, Math.floor(remaining / (order.length - visited)));
    out[i] = kept;
    remaining -= utf8Bytes(kept);
  });
  return out;
}

const pad = (n: number) => String(n).padStart(2, "0");
export function utcStamp(ms: number): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

/** One line per entry in time order, separators left out: "[time] [category/severity] text", then "detail: …". */
export function journalText(entries: readonly JournalEntry[], render: (e: JournalEntry) => string): string {
  return [...entries]
    .filter((e) => !e.isSeparator)
    .sort((a, b) => a.timestamp - b.timestamp || a.id - b.id)
    .map((e) => {
      const category = (e.category as string) === "config" ? "library" : e.category;
      const line = `[${utcStamp(e.timestamp)}] [${category}/${e.severity}] ${render(e)}`;
      return e.detail ? `${line}\ndetail: ${e.detail}` : line;
    })
    .join("\n");
}

/** A run of the history, as the reports read it. */
export interface RunRow {
  id: string;
  type: string;
  name: string;
  status: string;
  startedAt: number | null;
  endedAt: number | null;
  endCause: string | null;
}

const time = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v !== "string" || !v) return null;
  const ms = Date.parse(v);
  return Number.isFinite(ms) ? ms : null;
};

/** The history's rows (a list, or an object holding one); rows without an id are left out. */
export function readRuns(answer: unknown): RunRow[] {
  const list: unknown = Array.isArray(answer) ? answer : answer && typeof answer === "object" ? ((answer as Record<string, unknown>).sessions ?? (answer as Record<string, unknown>).items) : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((r: unknown) => {
    if (!r || typeof r !== "object") return [];
    const o = r as Record<string, unknown>;
    if (typeof o.id !== "string" || !o.id) return [];
    return [
      {
        id: o.id,
        type: typeof o.type === "string" ? o.type : "",
        name: typeof o.name === "string" ? o.name : "",
        status: typeof o.status === "string" ? o.status : "",
        startedAt: time(o.started_at),
        endedAt: time(o.ended_at),
        endCause: typeof o.end_cause === "string" ? o.end_cause : null,
      },
    ];
  });
}

export const GROUP_GAP_MS = 600_000;
export const GROUP_MAX = 4;

/** The newest run and the ones before it of the same type and name, each at most 10 min apart; newest first in, newest first out. */
export function latestRunGroup(runs: readonly RunRow[]): RunRow[] {
  const group: RunRow[] = [];
  for (const run of runs) {
    if (group.length === 0) {
      group.push(run);
      continue;
    }
    if (group.length >= GROUP_MAX) break;
    const newer = group[group.length - 1]!;
    const end = run.endedAt ?? run.startedAt;
    if (run.type !== newer.type || run.name !== newer.name || newer.startedAt === null || end === null || newer.startedAt - end > GROUP_GAP_MS) break;
    group.push(run);
  }
  return group;
}
