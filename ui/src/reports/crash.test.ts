import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore, type BotState } from "../bot/store";
import { setToken } from "../service/http";
import { useAccountStore } from "../stores/account";
import {
  announceCrashReport,
  crashDeps,
  crashReportsInFlight,
  maybeStartLive,
  readAnnouncement,
  readPendingRecord,
  resetCrashReportForAccountSwitch,
  resetCrashReportsForTests,
  resumePendingCrashReports,
  storageKeys,
  useCrashReportStore,
  waitCrashReports,
} from "./crash";

const SIG = { signature: "0123456789abcdef", botVersion: "1.2.3" };
type Decision = "send" | "known" | "later" | 404 | 500 | "throw";

interface World {
  calls: { cmd: string; args: Record<string, unknown> }[];
  questions: Record<string, unknown>[];
  decisions: Decision[];
  onDisk: { localId: string; signature: string | null; botVersion: string | null; code: string; created: boolean }[];
  prepareFails: boolean;
}
let w: World;
let logs: string[];

function signIn(id: string) {
  useAccountStore.getState().setUser({ id, email: `${id}@x`, role: "user" });
  setToken(`token-${id}`);
}
/** The bot's state changes, which the page's wiring passes on to the live report. */
function bot(botState: BotState) {
  useBotStore.setState({ botState });
  maybeStartLive();
}
const prepared = () => w.calls.filter((c) => c.cmd === "prepare_crash_report");
const sent = () => w.calls.filter((c) => c.cmd === "send_pending_crash_report");
/** Lets the queue run to its end, the timers included. */
async function settle(ms = 0) {
  for (let i = 0; i < 5; i++) {
    await vi.advanceTimersByTimeAsync(ms / 5);
    await waitCrashReports();
  }
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
  localStorage.clear();
  resetCrashReportsForTests();
  resetBotStore();
  logs = [];
  for (const level of ["info", "warn"] as const) vi.spyOn(console, level).mockImplementation((...a: unknown[]) => void logs.push(a.map(String).join(" ")));
  w = { calls: [], questions: [], decisions: [], onDisk: [], prepareFails: false };
  let n = 0;
  setInvoke(async (cmd, raw = {}) => {
    const args = raw as Record<string, unknown>;
    w.calls.push({ cmd, args });
    switch (cmd) {
      case "get_device_id":
        return "dev-1" as never;
      case "prepare_crash_report": {
        if (w.prepareFails) throw new Error("❌ Aucun journal de session ou de lancement ni flux écran à envoyer");
        const localId = `local-${++n}`;
        w.onDisk.push({ localId, signature: (args.signature as string) ?? null, botVersion: (args.botVersion as string) ?? null, code: args.code as string, created: false });
        return { localId, parts: 1, size: 10, source: "session_log" } as never;
      }
      case "list_pending_crash_reports":
        return w.onDisk.map((r) => ({ ...r })) as never;
      case "send_pending_crash_report":
        w.onDisk = w.onDisk.filter((r) => r.localId !== (args as { localId: string }).localId);
        return { sent: true, issueUrl: null, refused: null } as never;
      case "discard_pending_crash_report":
        w.onDisk = w.onDisk.filter((r) => r.localId !== (args as { localId: string }).localId);
        return true as never;
      default:
        return null as never;
    }
  });
  crashDeps.fetch = async (_url, init) => {
    w.questions.push(JSON.parse(String(init.body)) as Record<string, unknown>);
    const d = w.decisions.shift() ?? "send";
    if (d === "throw") throw new TypeError("Failed to fetch");
    if (typeof d === "number") return new Response("{}", { status: d });
    return new Response(JSON.stringify({ decision: d }), { status: 200 });
  };
  crashDeps.platform = () => "Linux x86_64";
  signIn("u1");
  bot("stopped");
});
afterEach(() => {
  resetCrashReportsForTests();
  useAccountStore.getState().logout();
  setToken(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the announcement", () => {
  it.each<[string, Record<string, unknown>, ReturnType<typeof readAnnouncement>]>([
    ["a signed one", { session_id: "s1", code: "E1", signature: SIG.signature, bot_version: "1.2.3", ongoing: true, launch_journal: "20261227_191100_launch.log" }, { sessionId: "s1", code: "E1", signed: SIG, ongoing: true, launchJournal: "20261227_191100_launch.log" }],
    ["a signature in capitals, a truthy ongoing, a stray journal name", { session_id: "", code: 5, signature: "0123456789ABCDEF", bot_version: "1.2.3", ongoing: "yes", launch_journal: "../x_launch.log" }, { sessionId: null, code: "", signed: null, ongoing: false, launchJournal: null }],
    ["a version of five digits", { signature: SIG.signature, bot_version: "12345.1.1" }, { sessionId: null, code: "", signed: null, ongoing: false, launchJournal: null }],
    ["a short signature", { signature: "0123456789abcde", bot_version: "1.2.3" }, { sessionId: null, code: "", signed: null, ongoing: false, launchJournal: null }],
    ["nothing", null as unknown as Record<string, unknown>, { sessionId: null, code: "", signed: null, ongoing: false, launchJournal: null }],
  ])("%s", (_name, payload, expected) => {
    expect(readAnnouncement(payload)).toEqual(expected);
  });

  it("without an account nothing is kept", async () => {
    useAccountStore.getState().logout();
    await announceCrashReport("s1", "E1");
    expect(logs).toContain("[crash-report] Aucun compte connecté : rapport automatique ignoré.");
    expect(useCrashReportStore.getState().pending).toBeNull();
  });
});

describe("caps and counts", () => {
  it("a fourth unsigned crash within 24 hours is ignored; signed ones are not capped while the service answers", async () => {
    for (let i = 0; i < 4; i++) {
      await announceCrashReport(`s${i}`, "E");
      await settle(2_000);
    }
    expect(prepared()).toHaveLength(3);
    expect(logs).toContain("[crash-report] Plafond de rapports automatiques atteint (3 par 24 h) : annonce ignorée.");
    for (let i = 0; i < 2; i++) {
      await announceCrashReport(`t${i}`, "E", SIG);
      await settle(2_000);
    }
    expect(prepared()).toHaveLength(5);
    // a day later the cap is free again
    await vi.advanceTimersByTimeAsync(24 * 3600 * 1000);
    await announceCrashReport("s9", "E");
    await settle(2_000);
    expect(prepared()).toHaveLength(6);
  });

  it("a service without the question (404) caps signed crashes too, for a day", async () => {
    w.decisions = Array<Decision>(5).fill(404);
    for (let i = 0; i < 5; i++) {
      await announceCrashReport(`s${i}`, "E", SIG);
      await settle(2_000);
    }
    // the first answer is the 404; the three after it fill the cap; the fifth is ignored
    expect(w.questions).toHaveLength(4);
    expect(localStorage.getItem(storageKeys.questionAbsentAt)).not.toBeNull();
  });

  it("the question carries the local count, which an answer takes back", async () => {
    w.decisions = ["throw", "later"];
    await announceCrashReport("s1", "E1", SIG);
    await settle(2_000);
    await announceCrashReport("s2", "E1", SIG);
    await settle(2_000);
    expect(w.questions.map((q) => q.occurrences)).toEqual([1, 2]);
    expect(w.questions[0]).toEqual({ signature: SIG.signature, botVersion: "1.2.3", code: "E1", platform: "other", deviceId: "dev-1", occurrences: 1, localId: null });
    expect(JSON.parse(localStorage.getItem(storageKeys.occurrences("u1"))!)).toEqual({});
  });

  it("keeps at most 50 occurrence keys, the most recent last", async () => {
    w.decisions = Array<Decision>(60).fill("throw");
    for (let i = 0; i < 52; i++) {
      const sig = { signature: i.toString(16).padStart(16, "0"), botVersion: "1.0.0" };
      await announceCrashReport(`s${i}`, "E", sig);
      await settle(2_000);
    }
    const keys = Object.keys(JSON.parse(localStorage.getItem(storageKeys.occurrences("u1"))!) as object);
    expect(keys).toHaveLength(50);
    expect(keys[49]).toBe(`${(51).toString(16).padStart(16, "0")}|1.0.0`);
  });
});

describe("the live report", () => {
  it("sends: the dialog shows preparing then sending, the report is prepared with the run's files, sent, and nothing stays", async () => {
    bot("running");
    useBotStore.setState({ logs: [{ id: 1, line: "Traceback", cleanLine: "Traceback", stream: "stderr", timestamp: 1_800_000_000_000 }] });
    await announceCrashReport("s1", "E1", SIG, false, "20261227_191100_launch.log");
    expect(useCrashReportStore.getState()).toMatchObject({ open: true, phase: "prepare" });
    expect(prepared()).toHaveLength(0);
    bot("stopped");
    await settle(0);
    await settle(1_000);
    const args = prepared()[0]!.args;
    expect(args).toMatchObject({ sessionId: "s1", launchJournal: "20261227_191100_launch.log", code: "E1", signature: SIG.signature, botVersion: "1.2.3" });
    expect(args.fallbackText).toBe("2027-01-15T08:00:00.000Z [stderr] Traceback");
    expect((args.meta as { metadata: Record<string, unknown> }).metadata).toMatchObject({ platform: "Linux x86_64", botState: "stopped" });
    expect(sent()[0]!.args).toMatchObject({ token: "token-u1", localId: "local-1" });
    expect(w.onDisk).toEqual([]);
    expect(readPendingRecord("u1")).toBeNull();
    expect(useCrashReportStore.getState()).toMatchObject({ open: false, pending: null });
    expect(logs).toContain("[crash-report] Rapport envoyé.");
  });

  it("known: nothing is prepared and the dialog closes after at least 1 s", async () => {
    w.decisions = ["known"];
    await announceCrashReport("s1", "E1", SIG);
    await vi.advanceTimersByTimeAsync(0);
    await waitCrashReports();
    expect(useCrashReportStore.getState().open).toBe(true);
    await vi.advanceTimersByTimeAsync(999);
    expect(useCrashReportStore.getState().open).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(useCrashReportStore.getState().open).toBe(false);
    expect(prepared()).toEqual([]);
    expect(readPendingRecord("u1")).toBeNull();
  });

  it("failed: prepared once per signature and version, then sent by a later resume", async () => {
    w.decisions = ["throw", 500];
    await announceCrashReport("s1", "E1", SIG);
    await settle(2_000);
    await announceCrashReport("s2", "E1", SIG);
    await settle(2_000);
    expect(prepared()).toHaveLength(1);
    expect(sent()).toEqual([]);
    w.decisions = ["send"];
    await resumePendingCrashReports();
    expect(w.questions.at(-1)).toMatchObject({ localId: "local-1" });
    expect(sent().map((c) => c.args.localId)).toEqual(["local-1"]);
    expect(w.onDisk).toEqual([]);
  });

  it("ongoing: no dialog while the run goes on; the report starts when the bot stops; a restart closes nothing that is not open", async () => {
    bot("running");
    await announceCrashReport("s1", "E1", null, true);
    expect(useCrashReportStore.getState()).toMatchObject({ open: false, phase: "prepare" });
    await settle(0);
    expect(prepared()).toEqual([]);
    bot("stopped");
    await settle(0);
    expect(prepared()).toHaveLength(1);
    expect(sent()).toHaveLength(1);
  });

  it("a report without any source fails to prepare: logged, forgotten, the dialog closes", async () => {
    w.prepareFails = true;
    await announceCrashReport("s1", "E1");
    await settle(1_000);
    expect(logs.some((l) => l.startsWith("[crash-report] Préparation en échec :") && l.includes("Aucun journal"))).toBe(true);
    expect(readPendingRecord("u1")).toBeNull();
    expect(useCrashReportStore.getState().open).toBe(false);
    expect(crashReportsInFlight()).toBe(false);
  });

  it("a second crash while the first report is on its way keeps its own 60 s limit", async () => {
    const gates: (() => void)[] = [];
    crashDeps.fetch = (_url, init) => {
      w.questions.push(JSON.parse(String(init.body)) as Record<string, unknown>);
      return new Promise((resolve) => gates.push(() => resolve(new Response(JSON.stringify({ decision: "known" }), { status: 200 }))));
    };
    await announceCrashReport("s1", "E1", SIG);
    await vi.advanceTimersByTimeAsync(0);
    await announceCrashReport("s2", "E2", SIG);
    gates.shift()!();
    await vi.advanceTimersByTimeAsync(10);
    expect(useCrashReportStore.getState().pending?.sessionId).toBe("s2");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(useCrashReportStore.getState().open).toBe(false);
    gates.shift()?.();
    await settle(2_000);
    expect(useCrashReportStore.getState().pending).toBeNull();
  });

  it("the dialog never stays longer than 60 s", async () => {
    bot("running");
    await announceCrashReport("s1", "E1");
    await vi.advanceTimersByTimeAsync(59_999);
    expect(useCrashReportStore.getState().open).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(useCrashReportStore.getState().open).toBe(false);
    // the announcement is kept: the report still starts when the bot stops
    bot("stopped");
    await settle(0);
    expect(prepared()).toHaveLength(1);
  });
});

describe("resuming", () => {
  it("signing out before the bot stopped keeps the crash under the first account; its next sign-in sends it", async () => {
    bot("running");
    await announceCrashReport("s1", "E1");
    useAccountStore.getState().logout();
    setToken(null);
    resetCrashReportForAccountSwitch();
    bot("stopped");
    await settle(0);
    expect(prepared()).toEqual([]);
    signIn("u2");
    await resumePendingCrashReports();
    expect(prepared()).toEqual([]);
    await vi.advanceTimersByTimeAsync(6 * 24 * 3600 * 1000);
    signIn("u1");
    await resumePendingCrashReports();
    expect(prepared()[0]!.args).toMatchObject({ sessionId: "s1", code: "E1", fallbackText: null });
    expect(sent()).toHaveLength(1);
    expect(readPendingRecord("u1")).toBeNull();
  });

  it.each<[string, unknown]>([
    ["older than 7 days", { sessionId: "s1", code: "E", at: 1_800_000_000_000 - 7 * 24 * 3600 * 1000 - 1, signed: null, appVersion: null, launchJournal: null }],
    ["malformed", { sessionId: 5, code: "E", at: 1_800_000_000_000, signed: null, appVersion: null, launchJournal: null }],
    ["without a session or a journal", { sessionId: null, code: "E", at: 1_800_000_000_000, signed: null, appVersion: null, launchJournal: null }],
  ])("a stored announcement %s is dropped", async (_name, record) => {
    localStorage.setItem(storageKeys.pending("u1"), JSON.stringify(record));
    await resumePendingCrashReports();
    expect(prepared()).toEqual([]);
    expect(localStorage.getItem(storageKeys.pending("u1"))).toBeNull();
  });

  it("reports on disk: known ones are discarded, later ones skipped, the rest sent; nothing while the bot runs", async () => {
    w.onDisk = [
      { localId: "a", signature: SIG.signature, botVersion: "1.2.3", code: "E", created: false },
      { localId: "b", signature: SIG.signature, botVersion: "1.2.4", code: "E", created: false },
      { localId: "c", signature: null, botVersion: null, code: "E", created: false },
      { localId: "d", signature: SIG.signature, botVersion: "1.2.5", code: "E", created: true },
    ];
    bot("running");
    await resumePendingCrashReports();
    expect(w.calls).toEqual([]);
    bot("stopped");
    w.decisions = ["known", "later"];
    await resumePendingCrashReports();
    expect(w.calls.filter((c) => c.cmd === "discard_pending_crash_report").map((c) => c.args.localId)).toEqual(["a"]);
    expect(sent().map((c) => c.args.localId)).toEqual(["c", "d"]);
    expect(w.questions.map((q) => q.localId)).toEqual(["a", "b"]);
  });
});
