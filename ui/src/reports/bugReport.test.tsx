import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { i18n, t } from "../i18n";
import { setToken } from "../service/http";
import { SidebarBugReportDialog } from "./BugReportDialog";
import { fetchLogsInTurn, prepareLiveReport, prepareSidebarReport, runDate, shownRuns, type SortOrder } from "./bugReport";
import { LIVE_OUTPUT_NAME, sendBugReport, sendDeps } from "./send";
import { utf8Bytes, type RunRow } from "./text";

let calls: { cmd: string; args: Record<string, unknown> }[];
let logs: Record<string, unknown>;
let history: unknown[];
let posted: { url: string; init: RequestInit }[];
let inFlight: number;
let maxInFlight: number;

beforeEach(() => {
  calls = [];
  logs = {};
  history = [];
  posted = [];
  inFlight = maxInFlight = 0;
  resetBotStore();
  setInvoke(async (cmd, raw = {}) => {
    const args = raw as Record<string, unknown>;
    calls.push({ cmd, args });
    switch (cmd) {
      case "get_session_history":
        return history as never;
      case "get_session_log": {
        inFlight++;
        maxInFlight = Math.max(maxInFlight, inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight--;
        const log = logs[args.sessionId as string];
        if (log instanceof Error) throw log;
        return (log ?? null) as never;
      }
      case "encrypt_bug_report_blob":
        return { ciphertextB64: Buffer.from(`x${utf8Bytes(args.payload as string)}`).toString("base64"), nonceB64: "n", encryptedKeyB64: "k", encryptedKeyAiopsB64: "a", scheme: "v1" } as never;
      default:
        return null as never;
    }
  });
  sendDeps.fetch = async (url, init) => {
    posted.push({ url, init });
    return new Response(JSON.stringify({ ok: true }), { status: 200 });
  };
  setToken("tok-1");
});
afterEach(() => {
  cleanup();
  setToken(null);
  vi.useRealTimers();
});

const row = (id: string, name: string, startMin: number, endMin: number, type = "circuit") => ({ id, type, name, status: "completed", started_at: new Date(startMin * 60_000).toISOString(), ended_at: new Date(endMin * 60_000).toISOString() });
const run = (id: string, name: string): RunRow => ({ id, type: "sequence", name, status: "completed", startedAt: 0, endedAt: 0, endCause: null });
const input = (runs: RunRow[], known: Record<string, string> = {}) => ({ description: "d".repeat(200), runs, logs: new Map(Object.entries(known)), journal: "", settings: null, appVersion: "1.0.0" });

describe("the sidebar's report", () => {
  it("two chosen runs whose logs are both empty: nothing is sent and both are named", async () => {
    logs = { a: "", b: "   \n" };
    const prepared = await prepareSidebarReport(t, input([run("a", "Forêt"), run("b", "Mine")]));
    expect(prepared).toEqual({ problem: t("bugReport.logsUnavailable", { names: "Forêt, Mine" }) });
    expect(prepared).toEqual({ problem: "Aucun journal disponible pour : Forêt, Mine" });
  });

  it("a 2 MB log keeps its end under the marker within the share, and the request carries only encrypted content", async () => {
    const big = "ligne du bot numéro ✓\n".repeat(100_000);
    const prepared = await prepareSidebarReport(t, input([run("a", "Forêt"), run("b", "Mine")], { a: big, b: "court" }));
    if (!("report" in prepared)) throw new Error(prepared.problem);
    const [a, b] = prepared.report.logs;
    expect(a!.content.startsWith("[... tronqué — ")).toBe(true);
    expect(big.endsWith(a!.content.slice(a!.content.indexOf("\n") + 1))).toBe(true);
    expect(b!.content).toBe("court");
    expect(utf8Bytes(a!.content) + utf8Bytes(b!.content)).toBeLessThanOrEqual(491_520);
    await sendBugReport(prepared.report);
    const body = String(posted[0]!.init.body);
    expect(posted[0]!.url).toMatch(/\/api\/report$/);
    expect((posted[0]!.init.headers as Record<string, string>).Authorization).toBe("Bearer tok-1");
    expect(body).not.toContain("ligne du bot");
    expect(body).not.toContain("court");
    expect(JSON.parse(body).logs.map((l: { sessionId: string; encryptedContent: { scheme: string } }) => [l.sessionId, l.encryptedContent.scheme])).toEqual([["a", "v1"], ["b", "v1"]]);
  });

  it("a refused report fails with the service's error, else its status", async () => {
    const report = { description: "x", logs: [], metadata: {} };
    sendDeps.fetch = async () => new Response(JSON.stringify({ error: "Trop de rapports" }), { status: 429 });
    await expect(sendBugReport(report)).rejects.toThrow("Trop de rapports");
    sendDeps.fetch = async () => new Response("<html>", { status: 502 });
    await expect(sendBugReport(report)).rejects.toThrow("HTTP 502");
  });

  it("fetches the logs one after another, a failed one counted apart", async () => {
    logs = { a: "A", b: new Error("illisible"), c: "C" };
    const seen: [string, string][] = [];
    await fetchLogsInTurn(["a", "b", "c"], (id, log) => seen.push([id, typeof log === "string" ? log : `! ${log.message}`]));
    expect(seen).toEqual([["a", "A"], ["b", "! illisible"], ["c", "C"]]);
    expect(maxInFlight).toBe(1);
  });
});

describe("the runs list", () => {
  const runs: RunRow[] = [
    { ...run("r1", "Écurie"), startedAt: 3 },
    { ...run("r2", "abattoir"), startedAt: 1 },
    { ...run("r3", "Zone"), startedAt: 2 },
    { ...run("x-écu", "Mine"), startedAt: 4 },
  ];
  it.each<[SortOrder, string, string[]]>([
    ["recent", "", ["x-écu", "r1", "r3", "r2"]],
    ["oldest", "", ["r2", "r3", "r1", "x-écu"]],
    ["alphaAsc", "", ["r2", "r1", "x-écu", "r3"]],
    ["alphaDesc", "", ["r3", "x-écu", "r1", "r2"]],
    ["recent", "ÉCU", ["x-écu", "r1"]],
    ["recent", "nothing", []],
  ])("%s, searching %j", (order, search, ids) => {
    expect(shownRuns(runs, search, order).map((r) => r.id)).toEqual(ids);
  });
  it("dates a run as dd/mm/yyyy and hh:mm in local time", () => {
    expect(runDate(new Date(2026, 0, 5, 7, 3).getTime())).toEqual({ date: "05/01/2026", time: "07:03" });
  });
});

describe("the live run's report", () => {
  it("attaches the three runs of one circuit 5 min apart, not the fourth of another name, then the bot's output", async () => {
    history = [row("4", "Tour", 100, 110), row("3", "Tour", 80, 95), row("2", "Tour", 60, 75), row("1", "Autre", 50, 58)];
    logs = { "4": "quatre", "3": "trois", "2": "deux", "1": "un" };
    useBotStore.setState({ botState: "running", logs: [{ id: 1, line: "prêt", cleanLine: "prêt", stream: "stderr", timestamp: 0 }] });
    const prepared = await prepareLiveReport(t, { description: "d".repeat(200), mode: "circuit", sessionName: "Tour", settings: null, appVersion: null });
    if (!("report" in prepared)) throw new Error(prepared.problem);
    expect(prepared.report.logs.map((l) => [l.sessionId, l.sessionName, l.content])).toEqual([
      ["4", "Tour", "quatre"],
      ["3", "Tour", "trois"],
      ["2", "Tour", "deux"],
      [undefined, LIVE_OUTPUT_NAME, "1970-01-01T00:00:00.000Z [stderr] prêt"],
    ]);
    expect(prepared.report.metadata).toMatchObject({ mode: "circuit", sessionName: "Tour", botState: "running" });
    expect(calls.find((c) => c.cmd === "get_session_history")!.args.limit).toBe(4);
  });
});

describe("the form", () => {
  it("a description of 149 characters keeps the send button disabled and shows the counter", async () => {
    vi.useFakeTimers();
    history = [row("a", "Forêt", 100, 110, "sequence")];
    logs = { a: "log" };
    render(
      <I18nextProvider i18n={i18n()}>
        <SidebarBugReportDialog sessionId={null} onClose={() => {}} />
      </I18nextProvider>,
    );
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    const area = screen.getByTestId("bug-report-text");
    expect(document.activeElement).toBe(area);
    fireEvent.change(area, { target: { value: "x".repeat(149) } });
    expect(screen.getByTestId("bug-report-counter").textContent).toBe(t("bugReport.minChars", { count: 149, min: 150 }));
    expect(screen.getByTestId("bug-report-send").hasAttribute("disabled")).toBe(true);
    fireEvent.change(area, { target: { value: "x".repeat(150) } });
    expect(screen.queryByTestId("bug-report-counter")).toBeNull();
    expect(screen.getByTestId("bug-report-send").hasAttribute("disabled")).toBe(false);
    // the latest run is chosen at first
    expect((screen.getByTestId("bug-report-run").querySelector("input") as HTMLInputElement).checked).toBe(true);
  });
});

describe("the journal the reports carry", () => {
  it("is written in French while the page is in English, and the page stays in English", async () => {
    const { EVENT_DEFS } = await import("../journal/events");
    const { emitJournalEvent } = await import("../journal/emit");
    const { useJournalStore } = await import("../journal/store");
    const { createI18n, setI18n, TABLES } = { ...(await import("../i18n")), ...(await import("../i18n/tables")) };
    const page = i18n();
    const english = createI18n("en");
    setI18n(english);
    try {
      // an event whose text needs no value and reads differently in the two languages
      const [code, def] = Object.entries(EVENT_DEFS).find(([, d]) => {
        const fr = d.key.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown> | undefined)?.[k], TABLES.fr);
        const en = d.key.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown> | undefined)?.[k], TABLES.en);
        return typeof fr === "string" && typeof en === "string" && fr !== en && !fr.includes("{{");
      })!;
      useJournalStore.getState().clear();
      emitJournalEvent(code);
      const frenchText = def.key.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown>)[k], TABLES.fr) as string;
      const englishText = t(def.key);
      const prepared = await prepareLiveReport(t, { description: "d".repeat(200), mode: null, sessionName: null, settings: null, appVersion: null });
      if (!("report" in prepared)) throw new Error(prepared.problem);
      expect(prepared.report.journal).toContain(frenchText);
      expect(prepared.report.journal).not.toContain(englishText);
      expect(t(def.key)).toBe(englishText);
    } finally {
      setI18n(page);
    }
  });
});
