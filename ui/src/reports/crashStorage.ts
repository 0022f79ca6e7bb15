// What the crash reports keep in the page's storage, per account: the automatic announcements of
// the last day, the occurrence counts of signed errors, the last announcement not yet turned into
// a report; and the reading of the bot's announcement. Storage failures are ignored.
const DAY_MS = 24 * 3600 * 1000;
export const crashTimings = { windowMaxMs: 60_000, windowMinMs: 1_000, questionMs: 10_000, resumeEveryMs: 900_000, pendingMaxAgeMs: 7 * DAY_MS };
export const CAP_PER_DAY = 3;
export const OCCURRENCE_KEYS_MAX = 50;
export const OCCURRENCE_MAX = 1_000;

/** Seams of the tests: the clock, the storage, the service's fetch and the web view's platform. */
export const crashDeps = {
  now: (): number => Date.now(),
  storage: (): Storage | undefined => globalThis.localStorage,
  fetch: (url: string, init: RequestInit): Promise<Response> => fetch(url, init),
  platform: (): string => (typeof navigator === "undefined" ? "" : (navigator.platform ?? "")),
};

// ---------------------------------------------------------------------------------------------
// The announcement

export interface Signed {
  signature: string;
  botVersion: string;
}
export interface Announcement {
  sessionId: string | null;
  code: string;
  signed: Signed | null;
  ongoing: boolean;
  launchJournal: string | null;
}

const SIGNATURE = /^[0-9a-f]{16}$/;
const VERSION = /^\d{1,4}\.\d{1,4}\.\d{1,4}$/;
const LAUNCH_JOURNAL = /^\d{8}_\d{6}_launch\.log$/;

export function readSigned(signature: unknown, botVersion: unknown): Signed | null {
  return typeof signature === "string" && SIGNATURE.test(signature) && typeof botVersion === "string" && VERSION.test(botVersion) ? { signature, botVersion } : null;
}
export const readLaunchJournal = (v: unknown): string | null => (typeof v === "string" && LAUNCH_JOURNAL.test(v) ? v : null);

/** The payload of `bot:crash_report`, every field checked. */
export function readAnnouncement(payload: unknown): Announcement {
  const p = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  return {
    sessionId: typeof p.session_id === "string" && p.session_id ? p.session_id : null,
    code: typeof p.code === "string" ? p.code : "",
    signed: readSigned(p.signature, p.bot_version),
    ongoing: p.ongoing === true,
    launchJournal: readLaunchJournal(p.launch_journal),
  };
}
export const occurrenceKey = (s: Signed): string => `${s.signature}|${s.botVersion}`;

// ---------------------------------------------------------------------------------------------
// Local storage (failures are ignored)

export const storageKeys = {
  announced: (user: string) => `pellmora.crashReport.announced.v1.${user}`,
  occurrences: (user: string) => `pellmora.crashReport.occurrences.v1.${user}`,
  questionAbsentAt: "pellmora.crashReport.questionAbsentAt.v1",
  pending: (user: string) => `pellmora.crashReport.pending.v1.${user}`,
};

export function readJson(key: string): unknown {
  try {
    const text = crashDeps.storage()?.getItem(key);
    return text == null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}
export function writeJson(key: string, value: unknown): void {
  try {
    crashDeps.storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // ignored
  }
}
export function remove(key: string): void {
  try {
    crashDeps.storage()?.removeItem(key);
  } catch {
    // ignored
  }
}

/** The automatic announcements of the last 24 hours. */
export function recentAnnouncements(user: string): number[] {
  const v = readJson(storageKeys.announced(user));
  const now = crashDeps.now();
  return Array.isArray(v) ? v.filter((t): t is number => typeof t === "number" && Number.isFinite(t) && t <= now && now - t < DAY_MS) : [];
}

/** The valid entries of the occurrence counts, in stored order (most recently touched last). */
export function readOccurrences(user: string): Map<string, number> {
  const v = readJson(storageKeys.occurrences(user));
  const out = new Map<string, number>();
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [k, n] of Object.entries(v as Record<string, unknown>)) if (Number.isInteger(n) && (n as number) >= 1 && (n as number) <= OCCURRENCE_MAX) out.set(k, n as number);
  return out;
}
export function writeOccurrences(user: string, counts: Map<string, number>): void {
  const entries = [...counts].filter(([, n]) => n > 0).slice(-OCCURRENCE_KEYS_MAX);
  writeJson(storageKeys.occurrences(user), Object.fromEntries(entries));
}
export function bumpOccurrence(user: string, key: string): void {
  const counts = readOccurrences(user);
  const n = Math.min(OCCURRENCE_MAX, (counts.get(key) ?? 0) + 1);
  counts.delete(key);
  counts.set(key, n);
  writeOccurrences(user, counts);
}
export function subtractOccurrence(user: string, key: string, sent: number): void {
  if (sent <= 0) return;
  const counts = readOccurrences(user);
  const left = (counts.get(key) ?? 0) - sent;
  if (left > 0) counts.set(key, left);
  else counts.delete(key);
  writeOccurrences(user, counts);
}

export function questionAbsentRecently(): boolean {
  const at = readJson(storageKeys.questionAbsentAt);
  const now = crashDeps.now();
  return typeof at === "number" && at <= now && now - at < DAY_MS;
}

export interface PendingRecord {
  sessionId: string | null;
  code: string;
  at: number;
  signed: Signed | null;
  appVersion: string | null;
  launchJournal: string | null;
}

/** The stored announcement not yet turned into a report; removed when older than 7 days or malformed. */
export function readPendingRecord(user: string): PendingRecord | null {
  const key = storageKeys.pending(user);
  const v = readJson(key);
  if (v === null) return null;
  const o = v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  const now = crashDeps.now();
  const signedOk = o && (o.signed === null || readSigned((o.signed as Signed | undefined)?.signature, (o.signed as Signed | undefined)?.botVersion));
  const valid =
    o &&
    (o.sessionId === null || (typeof o.sessionId === "string" && o.sessionId !== "")) &&
    typeof o.code === "string" &&
    typeof o.at === "number" &&
    Number.isFinite(o.at) &&
    now - o.at <= crashTimings.pendingMaxAgeMs &&
    signedOk &&
    (o.appVersion === null || (typeof o.appVersion === "string" && o.appVersion.length <= 64)) &&
    (o.launchJournal === null || readLaunchJournal(o.launchJournal) !== null);
  if (!valid) {
    remove(key);
    return null;
  }
  return { sessionId: o.sessionId as string | null, code: o.code as string, at: o.at as number, signed: o.signed ? readSigned((o.signed as Signed).signature, (o.signed as Signed).botVersion) : null, appVersion: o.appVersion as string | null, launchJournal: o.launchJournal as string | null };
}
export const forgetPendingRecord = (user: string) => remove(storageKeys.pending(user));

