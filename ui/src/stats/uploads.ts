// Copies of the local statistics to the account's web pages: the recent bot sessions and the
// auction-house sales per day. Each upload sends one request at a time (a full send asked
// meanwhile runs once after it) and never retries on its own: the next trigger sends again.
// The sessions upload also tells who listens when a bot run has stopped, with the history it read.
import { backendApi } from "../api/backend";
import { registerAccountService } from "../auth/services";
import { useBotStore } from "../bot/store";
import { apiRequest, ensureDeviceId, getToken, HttpError } from "../service/http";
import { useAppStore } from "../stores/app";
import { recentSessionHistory } from "./history";
import { isoUtc, localTimeMs } from "./time";

type Row = Record<string, unknown>;

export const UPLOAD_TIMINGS = { runningEveryMs: 300_000 };
export const SESSIONS_PATH = "/user/bot-sessions";
export const SALES_DAYS_PATH = "/user/auction-sales-days";
const UPLOADED_TYPES = new Set(["sequence", "circuit", "dungeon"]);
const MAX_SESSIONS = 50;
const MAX_DAYS = 400;

/** Seams: the clock, the device id and the request (tests replace them). */
export const uploadDeps = {
  now: () => Date.now(),
  deviceId: (): Promise<string | null> => ensureDeviceId().catch(() => null),
  put: (path: string, body: unknown): Promise<number> =>
    apiRequest(path, { method: "PUT", body: JSON.stringify(body), timeoutMs: 30_000 }).then(
      () => 200,
      (err: unknown) => {
        if (err instanceof HttpError) return err.status;
        throw err;
      },
    ),
};

// ---- the stopped-run signal

export type StoppedHistory = { runStartedAt: number; sessions: Row[] };
const stoppedListeners = new Set<(h: StoppedHistory) => void>();
/** Called once per stopped bot run with the history read then; answers the unregistering function. */
export function onStoppedHistory(listener: (h: StoppedHistory) => void): () => void {
  stoppedListeners.add(listener);
  return () => void stoppedListeners.delete(listener);
}
function tellStopped(h: StoppedHistory): void {
  for (const listener of [...stoppedListeners]) {
    try {
      listener(h);
    } catch (err) {
      console.warn("[cloudBotSessionsSync] lecteur de l'historique à l'arrêt en échec :", err);
    }
  }
}

// ---- the session records

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const int = (v: unknown): number => Math.trunc(num(v) ?? 0);

/** The record of one history row, or null when its start or activity time cannot be read. */
export function sessionRecord(r: Row, now: number): { record: Row; activityMs: number; startedMs: number } | null {
  if (typeof r.type !== "string" || !UPLOADED_TYPES.has(r.type)) return null;
  const startedAt = isoUtc(r.started_at);
  const endedAt = r.ended_at === null || r.ended_at === undefined ? null : isoUtc(r.ended_at);
  if (startedAt === null || (r.ended_at !== null && r.ended_at !== undefined && endedAt === null)) return null;
  const played = num(r.played_s) ?? num(r.duration_s);
  const record: Row = {
    localSessionId: String(r.id),
    kind: r.type,
    name: typeof r.name === "string" ? r.name : "",
    status: typeof r.status === "string" ? r.status : "",
    startedAt,
    endedAt,
    durationSeconds: played === null ? null : Math.floor(Math.max(0, played)),
    loopCount: int(r.loop_count),
    combatCount: int(r.combat_count),
    depositCount: int(r.deposit_count),
    harvestCount: int(r.harvest_count),
    mapsVisited: int(r.maps_visited),
    errorCount: int(r.error_count),
    kamasValue: num(r.kamas_value) ?? 0,
    lootValue: num(r.loot_value) ?? 0,
    kamasWon: num(r.combat_kamas_won) ?? 0,
  };
  if (num(r.experience_gained) !== null) record.experienceGained = num(r.experience_gained);
  const parts = ["time_harvest_s", "time_travel_s", "time_depot_s", "time_combat_s", "time_pause_s"].map((k) => num(r[k]));
  if (parts.every((p) => p !== null)) {
    const active = ["time_harvest_s", "time_travel_s", "time_depot_s", "time_havresac_s", "time_sale_s", "time_combat_s"].reduce((a, k) => a + (num(r[k]) ?? 0), 0);
    record.activeSeconds = Math.floor(Math.max(0, active));
  }
  const startedMs = localTimeMs(r.started_at);
  return { record, startedMs, activityMs: endedAt === null ? now : localTimeMs(r.ended_at) };
}

/** The records of a history: uploaded kinds, newest activity first (then newest start), at most 50. */
export function sessionRecords(rows: readonly Row[], now: number): Row[] {
  return rows
    .map((r) => sessionRecord(r, now))
    .filter((x): x is NonNullable<typeof x> => x !== null)
    .sort((a, b) => b.activityMs - a.activityMs || b.startedMs - a.startedMs)
    .slice(0, MAX_SESSIONS)
    .map((x) => x.record);
}

/** Sales per day, newest first, at most 400; sales whose day does not read are skipped. */
export function salesDays(sales: readonly Row[]): { day: string; kamas: number; lots: number }[] {
  const days = new Map<string, { kamas: number; lots: number }>();
  for (const s of sales) {
    const day = typeof s.soldAt === "string" ? s.soldAt.slice(0, 10) : "";
    if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) continue;
    const d = days.get(day) ?? { kamas: 0, lots: 0 };
    d.kamas += Math.max(0, Math.round(num(s.price) ?? 0));
    d.lots += 1;
    days.set(day, d);
  }
  return [...days.entries()]
    .sort((a, b) => (a[0] < b[0] ? 1 : -1))
    .slice(0, MAX_DAYS)
    .map(([day, d]) => ({ day, ...d }));
}

// ---- single flight

/** One send at a time; a full send asked during a flight runs once after it. */
class Flight {
  private inFlight: Promise<void> | null = null;
  private again = false;
  constructor(
    private readonly run: (full: boolean) => Promise<void>,
    private readonly generation: () => number,
  ) {}
  request(full: boolean): Promise<void> {
    if (this.inFlight) {
      if (full) this.again = true;
      return this.inFlight;
    }
    const gen = this.generation();
    const flight = this.run(full).finally(() => {
      if (this.inFlight === flight) this.inFlight = null;
      if (gen === this.generation() && this.again) {
        this.again = false;
        void this.request(true);
      }
    });
    this.inFlight = flight;
    return flight;
  }
  reset(): void {
    this.inFlight = null;
    this.again = false;
  }
}

// ---- BotSessionsUpload

export class BotSessionsUpload {
  private generation = 0;
  private runStartedAt: number | null = null;
  private stoppedNotice: { runStartedAtMs: number } | null = null;
  private unsubscribe: (() => void) | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly flight = new Flight((full) => this.sendOnce(full), () => this.generation);

  start(): void {
    this.stop();
    const bot = useBotStore.getState().botState;
    this.runStartedAt = bot !== "stopped" ? uploadDeps.now() : null;
    this.unsubscribe = useBotStore.subscribe((s, prev) => {
      if (s.botState === prev.botState) return;
      if (prev.botState === "stopped") this.runStartedAt = uploadDeps.now();
      if (s.botState === "stopped") {
        const started = this.runStartedAt ?? uploadDeps.now();
        this.stoppedNotice = { runStartedAtMs: Math.min(started, this.stoppedNotice?.runStartedAtMs ?? Infinity) };
        this.runStartedAt = null;
      }
      if (s.botState === "running" || s.botState === "stopped") void this.flight.request(true);
    });
    void this.flight.request(true);
    this.timer = setInterval(() => {
      if (useBotStore.getState().botState !== "stopped") void this.flight.request(false);
    }, UPLOAD_TIMINGS.runningEveryMs);
  }

  stop(): void {
    this.generation++;
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.flight.reset();
    this.stoppedNotice = null;
  }

  /** A full upload (the flush of the cloud copies before quitting). */
  pushRecent(): Promise<void> {
    return this.flight.request(true);
  }

  private async sendOnce(full: boolean): Promise<void> {
    const gen = this.generation;
    if (!getToken()) return;
    let rows: Row[];
    try {
      rows = await recentSessionHistory(full ? 100 : 3);
    } catch (err) {
      // the notice stays for the next send
      console.warn("[cloudBotSessionsSync] envoi impossible :", err);
      return;
    }
    if (gen !== this.generation) return;
    const notice = this.stoppedNotice;
    if (full && notice) {
      this.stoppedNotice = null;
      tellStopped({ runStartedAt: notice.runStartedAtMs, sessions: rows });
    }
    let records = sessionRecords(rows, uploadDeps.now());
    if (!full) records = records.filter((r) => r.status === "running");
    if (!records.length) return;
    try {
      const deviceId = await uploadDeps.deviceId();
      const status = await uploadDeps.put(SESSIONS_PATH, { deviceId, appVersion: useAppStore.getState().currentVersion ?? null, sessions: records });
      if (status < 200 || status > 299) console.warn(`[cloudBotSessionsSync] envoi refusé (${status})`);
    } catch (err) {
      console.warn("[cloudBotSessionsSync] envoi impossible :", err);
    }
  }
}

// ---- AuctionSalesDaysUpload

export class AuctionSalesDaysUpload {
  private generation = 0;
  private sent = new Map<string, string>();
  private off: (() => void) | null = null;
  private readonly flight = new Flight(() => this.sendOnce(), () => this.generation);

  start(): void {
    this.stop();
    this.off = onStoppedHistory(() => void this.flight.request(true));
    void this.flight.request(true);
  }

  stop(): void {
    this.generation++;
    this.off?.();
    this.off = null;
    this.flight.reset();
    this.sent = new Map();
  }

  private async sendOnce(): Promise<void> {
    const gen = this.generation;
    if (!getToken()) return;
    try {
      const sales = await backendApi.getLotSales(null);
      if (gen !== this.generation) return;
      const days = salesDays(Array.isArray(sales) ? (sales as Row[]).filter((s) => !!s && typeof s === "object") : []).filter((d) => this.sent.get(d.day) !== `${d.kamas}:${d.lots}`);
      if (!days.length) return;
      const deviceId = await uploadDeps.deviceId();
      if (!deviceId || gen !== this.generation) return;
      const status = await uploadDeps.put(SALES_DAYS_PATH, { deviceId, days });
      if (status < 200 || status > 299) {
        console.warn(`[cloudAuctionSalesSync] envoi refusé (${status})`);
        return;
      }
      if (gen === this.generation) for (const d of days) this.sent.set(d.day, `${d.kamas}:${d.lots}`);
    } catch (err) {
      console.warn("[cloudAuctionSalesSync] envoi impossible :", err);
    }
  }
}

export const botSessionsUpload = new BotSessionsUpload();
export const auctionSalesDaysUpload = new AuctionSalesDaysUpload();

registerAccountService({
  name: "statisticsUploads",
  start: () => {
    botSessionsUpload.start();
    auctionSalesDaysUpload.start();
  },
  stop: () => {
    botSessionsUpload.stop();
    auctionSalesDaysUpload.stop();
  },
  reset: () => {
    botSessionsUpload.stop();
    auctionSalesDaysUpload.stop();
  },
});
