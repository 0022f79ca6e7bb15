import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useBotStore } from "../bot/store";
import { setToken } from "../service/http";
import { AuctionSalesDaysUpload, BotSessionsUpload, onStoppedHistory, salesDays, sessionRecord, uploadDeps, UPLOAD_TIMINGS } from "./uploads";

type Row = Record<string, unknown>;
let history: Row[];
let sales: Row[];
let puts: { path: string; body: Row }[];
let reads: number[];
let release: (() => void) | null;
let hold: boolean;
const NOW = new Date(2026, 11, 28, 1, 0, 0).getTime();
const run = (over: Row = {}): Row => ({ id: "s1", type: "sequence", name: "Forêt", status: "completed", started_at: "2026-12-27 20:00:00", ended_at: "2026-12-27 21:00:00", played_s: 3600, duration_s: 3600, ...over });

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  history = [run()];
  sales = [];
  puts = [];
  reads = [];
  hold = false;
  release = null;
  setToken("jeton");
  useBotStore.getState().setBotState("stopped");
  setInvoke(async (cmd, a) => {
    const args = (a ?? {}) as Row;
    if (cmd === "get_session_history") {
      reads.push(Number(args.limit));
      if (hold) await new Promise<void>((r) => (release = r));
      return history as never;
    }
    if (cmd === "get_lot_sales") return sales as never;
    return null as never;
  });
  uploadDeps.deviceId = async () => "dev-1";
  uploadDeps.put = async (path, body) => {
    puts.push({ path, body: body as Row });
    return 200;
  };
});
afterEach(() => {
  setToken(null);
  vi.useRealTimers();
});

describe("session records", () => {
  it.each([
    ["played seconds floored", run({ played_s: 12.7, duration_s: 40 }), { durationSeconds: 12 }],
    ["the duration when played is absent", run({ played_s: null, duration_s: 40.9 }), { durationSeconds: 40 }],
    ["no duration at all", run({ played_s: null, duration_s: null }), { durationSeconds: null }],
    ["a local start sent as UTC", run(), { startedAt: new Date(2026, 11, 27, 20, 0, 0).toISOString() }],
  ])("%s", (_, row, expected) => {
    expect(sessionRecord(row, NOW)!.record).toMatchObject(expected);
  });

  it("sends active seconds only with the whole time split, pause left out", () => {
    const split = { time_harvest_s: 100, time_travel_s: 50, time_depot_s: 10, time_combat_s: 20, time_pause_s: 999, time_sale_s: 5 };
    expect(sessionRecord(run(split), NOW)!.record.activeSeconds).toBe(185);
    expect(sessionRecord(run({ ...split, time_pause_s: null }), NOW)!.record).not.toHaveProperty("activeSeconds");
  });

  it("leaves out other kinds and unreadable times", () => {
    expect(sessionRecord(run({ type: "hunt" }), NOW)).toBeNull();
    expect(sessionRecord(run({ started_at: "?" }), NOW)).toBeNull();
    expect(sessionRecord(run({ ended_at: "jamais" }), NOW)).toBeNull();
  });

  it("adds up sale days: rounded prices, negatives count 0, unreadable days skipped", () => {
    expect(salesDays([{ soldAt: "2026-12-27 10:00:00", price: 1000.4 }, { soldAt: "2026-12-27 11:00:00", price: -5 }, { soldAt: "hier", price: 9 }, { soldAt: "2026-12-28T01:00:00", price: 3 }])).toEqual([
      { day: "2026-12-28", kamas: 3, lots: 1 },
      { day: "2026-12-27", kamas: 1000, lots: 2 },
    ]);
  });
});

describe("BotSessionsUpload", () => {
  it("sends nothing for running hunts and zaap tours only", async () => {
    history = [run({ id: "a", type: "hunt", status: "running" }), run({ id: "b", type: "zaap_tour", status: "running" }), run({ id: "c", type: "hunt", status: "running" })];
    const u = new BotSessionsUpload();
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toEqual([100]);
    expect(puts).toEqual([]);
    u.stop();
  });

  it("sends nothing without a token", async () => {
    setToken(null);
    const u = new BotSessionsUpload();
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toEqual([]);
    u.stop();
  });

  it("sends the running sessions every five minutes while the bot runs", async () => {
    const u = new BotSessionsUpload();
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    history = [run({ status: "running", ended_at: null }), run({ id: "s0" })];
    useBotStore.getState().setBotState("running");
    await vi.advanceTimersByTimeAsync(0);
    puts = [];
    reads = [];
    await vi.advanceTimersByTimeAsync(UPLOAD_TIMINGS.runningEveryMs);
    expect(reads).toEqual([3]);
    expect((puts[0]!.body.sessions as Row[]).map((s) => s.localSessionId)).toEqual(["s1"]);
    u.stop();
    useBotStore.getState().setBotState("stopped");
  });

  it("starting then stopping at once asks two full sends: the second runs after the first", async () => {
    const u = new BotSessionsUpload();
    const stopped: number[] = [];
    const off = onStoppedHistory((h) => stopped.push(h.runStartedAt));
    hold = true;
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("stopped");
    expect(reads).toEqual([100]);
    release!();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toEqual([100, 100]);
    release!();
    await vi.advanceTimersByTimeAsync(0);
    expect(stopped).toEqual([NOW]);
    expect(puts.map((p) => p.path)).toEqual(["/user/bot-sessions", "/user/bot-sessions"]);
    off();
    u.stop();
  });

  it("keeps the stopped notice when the history cannot be read, and a throwing listener spares the others", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const u = new BotSessionsUpload();
    const heard: Row[][] = [];
    const offs = [onStoppedHistory(() => { throw new Error("boom"); }), onStoppedHistory((h) => heard.push(h.sessions))];
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    setInvoke(async () => { throw new Error("sessions.db verrouillée"); });
    useBotStore.getState().setBotState("running");
    await vi.advanceTimersByTimeAsync(0);
    useBotStore.getState().setBotState("stopped");
    await vi.advanceTimersByTimeAsync(0);
    expect(heard).toEqual([]);
    setInvoke(async (cmd) => (cmd === "get_session_history" ? ([run()] as never) : (null as never)));
    await u.pushRecent();
    expect(heard).toEqual([[run()]]);
    expect(warn).toHaveBeenCalledWith("[cloudBotSessionsSync] lecteur de l'historique à l'arrêt en échec :", expect.any(Error));
    offs.forEach((f) => f());
    u.stop();
    warn.mockRestore();
  });

  it("logs a refused send without retrying", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    uploadDeps.put = async () => 503;
    const u = new BotSessionsUpload();
    u.start();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(warn).toHaveBeenCalledWith("[cloudBotSessionsSync] envoi refusé (503)");
    expect(reads).toEqual([100]);
    u.stop();
    warn.mockRestore();
  });
});

describe("AuctionSalesDaysUpload", () => {
  it("after a successful send, a stopped run with no new sale sends nothing; a new sale sends its day", async () => {
    sales = [{ soldAt: "2026-12-27 10:00:00", price: 1000 }];
    const sessions = new BotSessionsUpload();
    const u = new AuctionSalesDaysUpload();
    sessions.start();
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    const salesPuts = () => puts.filter((p) => p.path === "/user/auction-sales-days");
    expect(salesPuts().map((p) => p.body)).toEqual([{ deviceId: "dev-1", days: [{ day: "2026-12-27", kamas: 1000, lots: 1 }] }]);
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("stopped");
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(salesPuts()).toHaveLength(1);
    sales.push({ soldAt: "2026-12-28 00:30:00", price: 50 });
    await sessions.pushRecent();
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("stopped");
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(salesPuts().map((p) => p.body.days)).toEqual([[{ day: "2026-12-27", kamas: 1000, lots: 1 }], [{ day: "2026-12-28", kamas: 50, lots: 1 }]]);
    u.stop();
    sessions.stop();
  });

  it("sends nothing without a device id", async () => {
    sales = [{ soldAt: "2026-12-27 10:00:00", price: 1000 }];
    uploadDeps.deviceId = async () => null;
    const u = new AuctionSalesDaysUpload();
    u.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(puts).toEqual([]);
    u.stop();
  });
});
