// Crash reports: when the bot stops on an error it announces a report; this module asks the
// service whether the error is known, keeps the local caps and counts, has the backend prepare the
// report once the bot has stopped, sends it, and resumes reports left pending by an earlier run.
// All report work runs in one serial queue, which the window-close flow waits for.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { SERVICE } from "../config";
import { useJournalStore } from "../journal/store";
import { getToken } from "../service/http";
import { isCurrentAccount, useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { REPORT_LOGS_MAX, SNAPSHOT_MAX, botOutputText } from "./send";
import { settingsSnapshot } from "./snapshot";
import { supportJournalText } from "./journal";
import { keepEnd } from "./text";
import {
  bumpOccurrence,
  CAP_PER_DAY,
  crashDeps,
  crashTimings,
  forgetPendingRecord,
  occurrenceKey,
  questionAbsentRecently,
  readOccurrences,
  readPendingRecord,
  readSigned,
  recentAnnouncements,
  remove,
  storageKeys,
  subtractOccurrence,
  writeJson,
  type PendingRecord,
  type Signed,
} from "./crashStorage";

export { crashDeps, crashTimings, readAnnouncement, readPendingRecord, storageKeys } from "./crashStorage";


// ---------------------------------------------------------------------------------------------
// The store of the dialog

export interface CrashAnnouncement {
  userId: string;
  sessionId: string | null;
  code: string;
  signed: Signed | null;
  appVersion: string | null;
  ongoing?: boolean;
  launchJournal?: string | null;
}
export type CrashPhase = "prepare" | "send" | null;
interface CrashReportState {
  pending: CrashAnnouncement | null;
  phase: CrashPhase;
  open: boolean;
  openedAt: number;
  announce(record: CrashAnnouncement): void;
  setPhase(phase: CrashPhase): void;
  closeWindow(): void;
  finish(): void;
}
export const useCrashReportStore = create<CrashReportState>((set) => ({
  pending: null,
  phase: null,
  open: false,
  openedAt: 0,
  announce: (record) => set({ pending: record, phase: "prepare", open: !record.ongoing, openedAt: crashDeps.now() }),
  setPhase: (phase) => set({ phase }),
  closeWindow: () => set({ open: false }),
  finish: () => set({ pending: null, phase: null, open: false, openedAt: 0 }),
}));

// ---------------------------------------------------------------------------------------------
// The serial queue

let tail: Promise<void> = Promise.resolve();
let running = 0;
function enqueue(job: () => Promise<void>): Promise<void> {
  running++;
  const run = tail.then(job).catch((err: unknown) => console.warn("[crash-report] Tâche en échec :", err)).finally(() => void running--);
  tail = run;
  return run;
}
export const crashReportsInFlight = (): boolean => running > 0;
/** Settles once every job queued so far has settled. */
export const waitCrashReports = (): Promise<void> => tail;

// ---------------------------------------------------------------------------------------------
// The occurrence question

export type Decision = "send" | "known" | "later" | "failed" | "absent";

function platformName(): "windows" | "macos" | "other" {
  const p = crashDeps.platform().toUpperCase();
  return p.startsWith("WIN") ? "windows" : p.startsWith("MAC") ? "macos" : "other";
}

/** Asks the service whether the error is known; 10 s in all. */
export async function askOccurrence(user: string, signed: Signed, code: string, localId: string | null): Promise<Decision> {
  const token = getToken();
  if (!token) return "failed";
  try {
    const key = occurrenceKey(signed);
    const occurrences = readOccurrences(user).get(key) ?? 0;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), crashTimings.questionMs);
    try {
      const limit = new Promise<"limit">((resolve) => controller.signal.addEventListener("abort", () => resolve("limit"), { once: true }));
      const device = await Promise.race([
        (backendApi.getDeviceId() as Promise<unknown>).then(
          (d) => (typeof d === "string" && d ? d : null),
          () => null,
        ),
        limit,
      ]);
      if (device === "limit") return "failed";
      const response = await crashDeps.fetch(`${SERVICE.baseUrl}/api/crash-report/occurrence`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ signature: signed.signature, botVersion: signed.botVersion, code, platform: platformName(), deviceId: device, occurrences, localId }),
        signal: controller.signal,
      });
      if (response.status === 404) {
        writeJson(storageKeys.questionAbsentAt, crashDeps.now());
        return "absent";
      }
      if (!response.ok) return "failed";
      const body = (await response.json()) as { decision?: unknown };
      const decision = body?.decision;
      if (decision !== "send" && decision !== "known" && decision !== "later") return "failed";
      remove(storageKeys.questionAbsentAt);
      subtractOccurrence(user, key, occurrences);
      return decision;
    } finally {
      clearTimeout(timer);
    }
  } catch {
    return "failed";
  }
}

// ---------------------------------------------------------------------------------------------
// Preparing and sending

interface PendingOnDisk {
  localId: string;
  signature: string | null;
  botVersion: string | null;
  created: boolean;
}
async function pendingOnDisk(): Promise<PendingOnDisk[]> {
  const list: unknown = await backendApi.listPendingCrashReports();
  if (!Array.isArray(list)) return [];
  return list.flatMap((r: unknown) => {
    const o = r && typeof r === "object" ? (r as Record<string, unknown>) : null;
    if (!o || typeof o.localId !== "string") return [];
    return [{ localId: o.localId, signature: typeof o.signature === "string" ? o.signature : null, botVersion: typeof o.botVersion === "string" ? o.botVersion : null, created: !!o.created }];
  });
}
const onDiskAlready = async (s: Signed) => (await pendingOnDisk()).some((r) => r.signature === s.signature && r.botVersion === s.botVersion);

async function metaOf(appVersion: string | null, output: string): Promise<Record<string, unknown>> {
  const bot = useBotStore.getState();
  const metadata: Record<string, unknown> = {
    appVersion: appVersion ?? useAppStore.getState().currentVersion ?? (await backendAppVersion()),
    platform: crashDeps.platform(),
    userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
    mode: bot.currentRun?.kind ?? null,
  };
  if (output) metadata.botState = bot.botState;
  metadata.timestamp = new Date(crashDeps.now()).toISOString();
  const settings = await settingsSnapshot();
  const journal = await supportJournalText(useJournalStore.getState().entries);
  return { metadata, settings: settings === null ? null : keepEnd(settings, SNAPSHOT_MAX), journal: keepEnd(journal, SNAPSHOT_MAX) };
}
async function backendAppVersion(): Promise<string | null> {
  const { appVersion } = await import("../api/plugins");
  return appVersion().catch(() => null);
}

async function prepare(record: CrashAnnouncement, output: string): Promise<string> {
  const meta = await metaOf(record.appVersion, output);
  if (!isCurrentAccount(record.userId)) throw new Error("compte changé avant la préparation");
  const answer = (await backendApi.prepareCrashReport(record.sessionId, record.launchJournal ?? null, output.trim() ? output : null, record.code, meta, record.signed?.signature ?? null, record.signed?.botVersion ?? null)) as { localId?: unknown } | null;
  if (!answer || typeof answer.localId !== "string") throw new Error("réponse sans identifiant local");
  return answer.localId;
}

type SendOutcome = "sent" | "refused" | "later" | null;
async function send(localId: string): Promise<SendOutcome> {
  const token = getToken();
  if (!token) {
    console.info("[crash-report] Aucun jeton : envoi reporté au prochain démarrage.");
    return null;
  }
  try {
    const answer = (await backendApi.sendPendingCrashReport(SERVICE.baseUrl, token, localId)) as { sent?: unknown; refused?: unknown } | null;
    if (answer?.sent === true) {
      console.info("[crash-report] Rapport envoyé.");
      return "sent";
    }
    if (answer?.refused) {
      console.warn("[crash-report] Rapport refusé par le serveur :", answer.refused);
      return "refused";
    }
    console.info("[crash-report] Envoi non abouti, repris au prochain démarrage.");
    return "later";
  } catch (err) {
    console.warn("[crash-report] Envoi en échec :", err);
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Announcing and the live job

let started: CrashAnnouncement | null = null;
let windowTimer: ReturnType<typeof setTimeout> | null = null;
let graceTimer: ReturnType<typeof setTimeout> | null = null;
let finishScheduled: CrashAnnouncement | null = null;

function cancelWindowTimer(): void {
  if (windowTimer) clearTimeout(windowTimer);
  windowTimer = null;
}

/** Finishes (store emptied) or closes (dialog hidden) the current announcement, never before 1 s after it opened. */
function graceful(record: CrashAnnouncement, how: "finish" | "close"): void {
  const s = useCrashReportStore.getState();
  if (s.pending !== record || finishScheduled === record) return;
  if (how === "finish") finishScheduled = record;
  const wait = s.open ? Math.max(0, s.openedAt + crashTimings.windowMinMs - crashDeps.now()) : 0;
  const act = () => {
    if (useCrashReportStore.getState().pending !== record) return;
    if (how === "finish") {
      finishScheduled = null;
      useCrashReportStore.getState().finish();
    } else useCrashReportStore.getState().closeWindow();
  };
  if (wait === 0) act();
  else {
    if (how === "finish" && graceTimer) clearTimeout(graceTimer);
    graceTimer = setTimeout(act, wait);
  }
}

const currentUserId = (): string | null => useAccountStore.getState().user?.id ?? null;

export async function announceCrashReport(sessionId: string | null, code: string, signed: Signed | null = null, ongoing = false, launchJournal: string | null = null): Promise<void> {
  const user = currentUserId();
  if (!user) {
    console.info("[crash-report] Aucun compte connecté : rapport automatique ignoré.");
    return;
  }
  if (!signed || questionAbsentRecently()) {
    const recent = recentAnnouncements(user);
    if (recent.length >= CAP_PER_DAY) {
      console.info("[crash-report] Plafond de rapports automatiques atteint (3 par 24 h) : annonce ignorée.");
      return;
    }
    writeJson(storageKeys.announced(user), [...recent, crashDeps.now()]);
  }
  if (signed) bumpOccurrence(user, occurrenceKey(signed));
  const version = useAppStore.getState().currentVersion;
  const appVersion = typeof version === "string" ? version.slice(0, 64) : null;
  writeJson(storageKeys.pending(user), { sessionId, code, at: crashDeps.now(), signed, appVersion, launchJournal } satisfies PendingRecord);
  const record: CrashAnnouncement = { userId: user, sessionId, code, signed, appVersion, ongoing, launchJournal };
  useCrashReportStore.getState().announce(record);
  cancelWindowTimer();
  if (!ongoing) windowTimer = setTimeout(() => graceful(record, "close"), crashTimings.windowMaxMs);
  maybeStartLive();
}

/** Queues the live job once the bot has stopped; a bot started again closes the dialog. */
export function maybeStartLive(): void {
  const record = useCrashReportStore.getState().pending;
  if (!record) return;
  const bot = useBotStore.getState();
  if (started === record) {
    if (bot.botState !== "stopped" && useCrashReportStore.getState().open) graceful(record, "close");
    return;
  }
  if (bot.botState !== "stopped") return;
  started = record;
  const output = keepEnd(botOutputText(bot.logs), REPORT_LOGS_MAX);
  void enqueue(() => liveJob(record, output));
}

async function liveJob(record: CrashAnnouncement, output: string): Promise<void> {
  const user = record.userId;
  try {
    if (!isCurrentAccount(user) || !getToken()) {
      console.info("[crash-report] Compte différent ou absent : rapport conservé pour le prochain démarrage.");
      return;
    }
    useCrashReportStore.getState().setPhase("prepare");
    let decision: Decision = "send";
    if (record.signed) {
      decision = await askOccurrence(user, record.signed, record.code, null);
      if (!isCurrentAccount(user)) {
        console.info("[crash-report] Compte changé pendant la question : rapport conservé pour le prochain démarrage.");
        return;
      }
      if (decision === "known") {
        forgetPendingRecord(user);
        return;
      }
      if (decision === "later" || decision === "failed") {
        await prepareOrForget(record, output, record.signed);
        return;
      }
    }
    const localId = await prepareOrForget(record, output, null);
    if (localId === null) return;
    useCrashReportStore.getState().setPhase("send");
    await send(localId);
  } finally {
    // a newer announcement keeps its own 60 s limit
    if (useCrashReportStore.getState().pending === record) cancelWindowTimer();
    graceful(record, "finish");
  }
}

/** Prepares the report (unless one of the same signature and version is on disk) and forgets the stored announcement. */
async function prepareOrForget(record: CrashAnnouncement, output: string, skipIfOnDisk: Signed | null): Promise<string | null> {
  try {
    if (skipIfOnDisk && (await onDiskAlready(skipIfOnDisk))) {
      forgetPendingRecord(record.userId);
      return null;
    }
    const localId = await prepare(record, output);
    forgetPendingRecord(record.userId);
    return localId;
  } catch (err) {
    console.warn("[crash-report] Préparation en échec :", err);
    // a report the backend cannot prepare (no journal, no log, no output) never will be
    if (isCurrentAccount(record.userId)) forgetPendingRecord(record.userId);
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Resuming

const stillResumable = (user: string) => isCurrentAccount(user) && useBotStore.getState().botState === "stopped";

/** Sends what earlier runs left pending: the stored announcement, then the reports on disk. */
export function resumePendingCrashReports(): Promise<void> {
  return enqueue(resumeJob);
}

async function resumeJob(): Promise<void> {
  const user = currentUserId();
  if (!user || !getToken() || useBotStore.getState().botState !== "stopped") return;
  try {
    if (!(await resumeStoredAnnouncement(user))) return;
    for (const report of await pendingOnDisk()) {
      if (!stillResumable(user)) return;
      const signed = readSigned(report.signature, report.botVersion);
      if (signed && !report.created) {
        const decision = await askOccurrence(user, signed, "", report.localId);
        if (!stillResumable(user)) return;
        if (decision === "known") {
          await (backendApi.discardPendingCrashReport(report.localId) as Promise<unknown>).catch((err: unknown) => console.warn("[crash-report] Retrait du rapport déjà connu en échec :", err));
          continue;
        }
        if (decision === "later") continue;
        if (decision === "failed") return;
      }
      const outcome = await send(report.localId);
      if (outcome !== "sent" && outcome !== "refused") return;
    }
  } catch (err) {
    console.warn("[crash-report] Reprise au démarrage en échec :", err);
  }
}

/** Resumes the stored announcement (not the one in the store); false when the job ends there. */
async function resumeStoredAnnouncement(user: string): Promise<boolean> {
  const stored = readPendingRecord(user);
  const current = useCrashReportStore.getState().pending;
  if (!stored || (current && current.userId === user && current.sessionId === stored.sessionId && current.code === stored.code)) return true;
  if (!stored.sessionId && !stored.launchJournal) {
    forgetPendingRecord(user);
    return true;
  }
  const record: CrashAnnouncement = { userId: user, sessionId: stored.sessionId, code: stored.code, signed: stored.signed, appVersion: stored.appVersion, launchJournal: stored.launchJournal };
  let decision: Decision = "send";
  if (stored.signed) {
    decision = await askOccurrence(user, stored.signed, stored.code, null);
    if (!isCurrentAccount(user)) return false;
    if (decision === "known") {
      forgetPendingRecord(user);
      return true;
    }
  }
  try {
    if (stored.signed && (decision === "later" || decision === "failed")) {
      if (!(await onDiskAlready(stored.signed))) await prepare(record, "");
      forgetPendingRecord(user);
      return decision !== "failed";
    }
    const localId = await prepare(record, "");
    forgetPendingRecord(user);
    if (decision === "send") {
      const outcome = await send(localId);
      if (outcome !== "sent" && outcome !== "refused") return false;
    }
    return true;
  } catch (err) {
    console.warn("[crash-report] Préparation du rapport resté en attente en échec :", err);
    if (!stored.sessionId) forgetPendingRecord(user);
    return decision !== "failed";
  }
}

/** Sign-out or another account: the store is emptied, the started announcement and the timers forgotten. */
export function resetCrashReportForAccountSwitch(): void {
  useCrashReportStore.getState().finish();
  started = null;
  finishScheduled = null;
  cancelWindowTimer();
  if (graceTimer) clearTimeout(graceTimer);
  graceTimer = null;
}

/** Tests start from nothing. */
export function resetCrashReportsForTests(): void {
  resetCrashReportForAccountSwitch();
  tail = Promise.resolve();
  running = 0;
}
