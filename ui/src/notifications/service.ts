// Session notifications while an account is signed in: what triggers each kind (the run's
// stop, a held run, the bot's events, new journal alerts, a 30-second progress tick), its key
// and its channel; delivered by the Notifier.
import { backendApi } from "../api/backend";
import { HISTORY_PAGE, wholeSessionHistory } from "../stats/history";
import { onStoppedHistory } from "../stats/uploads";
import { LOCALES } from "../i18n";
import { apiRequest, ensureDeviceId, HttpError } from "../service/http";
import { registerAccountService } from "../auth/services";
import { emitJournalEvent, journalComposers } from "../journal/emit";
import { EVENT_DEFS } from "../journal/events";
import { useJournalStore, type JournalEntry } from "../journal/store";
import { useAccountStore } from "../stores/account";
import { interruptView } from "../bot/interruptView";
import { intakeReactions, onBotEvent } from "../bot/intake";
import { effectiveRunMs } from "../bot/execution";
import { autoPauseKind, isInterruptionHeld, useBotStore } from "../bot/store";
import { useSessionWrapUpStore } from "../bot/wrapUp";
import { channelFor, salesChannels, type ChannelFacts } from "./channels";
import { Notifier, PATH, type Channel, type Kind, type Notification, type Transport } from "./delivery";
import * as K from "./kinds";
import { alertMessage, duration, kamas, recapMessage, routeText, salesMessage, same, shortMessage, texts, waitingMessage, type RecapFacts } from "./messages";
import { phoneGate, phoneNotificationsOpen } from "./phoneGate";

type Row = Record<string, unknown>;
const rowsOf = (v: unknown): Row[] => (Array.isArray(v) ? (v as Row[]).filter((r) => !!r && typeof r === "object") : []);

export { HISTORY_PAGE, wholeSessionHistory };
const str = (v: unknown): string | undefined => (typeof v === "string" && v ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : undefined);

// ---- the stop-history signal: the statistics upload reads the sessions when a run stops
export { onStoppedHistory };

/** The route sessions of a run: sequence and circuit sessions ended at or after the run's start. */
export function endedRouteSessions(rows: Row[], runStartedAt: number): Row[] {
  return rows.filter((r) => K.isRouteSession(r) && K.timeOf(r.ended_at) >= runStartedAt);
}

export function recapFacts(r: Row): RecapFacts {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    sessionId: String(r.id),
    type: r.type === "circuit" ? "circuit" : "sequence",
    name: typeof r.name === "string" ? r.name : "",
    status: typeof r.status === "string" ? r.status : "",
    endedAt: K.timeOf(r.ended_at),
    playedS: n(r.played_s ?? r.duration_s),
    kamasObtained: K.kamasOf(r),
    kamasSpent: n(r.kamas_spent),
    experience: n(r.experience_gained),
    combats: n(r.combat_count),
  };
}

/** Seams of the service: what the channel choice reads, and its clocks. */
export const notifications = {
  facts: (): ChannelFacts => ({
    choices: (useAccountStore.getState().notificationChoices ?? {}) as ChannelFacts["choices"],
    discordLinked: useAccountStore.getState().discordLinked,
    saleFeatureOn: useSessionWrapUpStore.getState().saleActive,
    phoneOpen: phoneNotificationsOpen(),
    phoneRelayLoaded: phoneGate.state().loaded,
  }),
  now: () => Date.now(),
};
export const NOTIFICATION_TIMINGS = { progressTickMs: 30_000, levelUpMergeMs: 300_000, salesAfterLotMs: 600_000 };

/** The server's notification dialect (from the account, default 1). */
function dialect(): number {
  const d = useAccountStore.getState().notificationDialect;
  return typeof d === "number" && Number.isFinite(d) ? d : 1;
}

/** What a started service keeps; replaced at each start, so late answers of an old one are dropped. */
interface Live {
  notifier: Notifier;
  deviceId: () => Promise<string | null>;
  stops: (() => void)[];
  salesTimer?: ReturnType<typeof setTimeout>;
  notifiedSales: Map<string, Set<string>>;
  levelUp: { pending: K.LevelUp | null; timer?: ReturnType<typeof setTimeout>; reached: Map<string, { level: number; at: number }> };
  progressHours: Map<string, number>;
  dungeons: Map<string, number>;
  alertKeys: K.KeyMemory;
  pendingAlerts: JournalEntry[];
  sentOnce: K.KeyMemory;
}
let live: Live | null = null;

type Route = { channel: Channel; noPhone: boolean };
/** The kind's channel now, or null when it goes nowhere (its reads are then skipped). */
const routeOf = (kind: Kind): Route | null => channelFor(kind, notifications.facts());

function send(kind: Kind, key: string, write: Notification["write"], extra: Partial<Notification> = {}, route = routeOf(kind)): void {
  if (!route || !live) return;
  live.notifier.send({ kind, key, channel: route.channel, noPhone: route.noPhone, write, ...extra });
}

/** Sends a kind whose key is per machine (ends with ":" and the device id), at most once. */
async function sendPerMachine(kind: Kind, key: string, write: Notification["write"]): Promise<void> {
  const l = live;
  if (!l || !routeOf(kind)) return;
  const device = await l.deviceId().catch(() => null);
  if (!device || l !== live || !l.sentOnce.add(`${key}:${device}`)) return;
  send(kind, `${key}:${device}`, write);
}

// ---- sales: the latest session's lot sales since its start, once per channel

async function itemNames(ids: number[]): Promise<Map<number, Record<string, string>>> {
  const names = new Map<number, Record<string, string>>();
  try {
    const items = rowsOf(await backendApi.listItemsRefdata(ids));
    const nameIds = new Map(items.filter((i) => typeof i.nameId === "number").map((i) => [i.nameId as number, i.itemId as number]));
    for (const tx of rowsOf(await backendApi.listGameTexts([...nameIds.keys()]))) {
      const item = nameIds.get(tx.textId as number);
      if (item === undefined || typeof tx.fr !== "string") continue;
      names.set(item, Object.fromEntries(LOCALES.map((c) => [c, typeof tx[c] === "string" && tx[c] ? (tx[c] as string) : (tx.fr as string)])));
    }
  } catch {
    // names are optional: the rows then name the item by its number
  }
  return names;
}

async function checkSales(): Promise<void> {
  const l = live;
  if (!l) return;
  const channels = salesChannels(notifications.facts(), dialect());
  if (!channels.length) return;
  let latest: Row | undefined;
  let sales: K.LotSale[];
  try {
    latest = rowsOf(await backendApi.getSessionHistory(null, null, null, 1, null))[0];
    if (!latest || l !== live) return;
    // the bot writes the sales' times as texts: the session's start is passed as it was answered
    sales = K.readLotSales(await backendApi.getLotSales(typeof latest.started_at === "string" ? latest.started_at : null));
  } catch (err) {
    console.warn("[sessionNotifications] ventes non lues :", err);
    return;
  }
  if (l !== live) return;
  const session = latest;
  const sessionId = String(session.id);
  for (const route of channels) {
    const seenKey = `${route.channel}:${sessionId}`;
    const seen = l.notifiedSales.get(seenKey) ?? new Set<string>();
    l.notifiedSales.set(seenKey, seen);
    const fresh = sales.filter((s) => !seen.has(s.saleKey));
    if (!fresh.length) continue;
    for (const s of fresh) seen.add(s.saleKey);
    const at = notifications.now();
    const write = async () =>
      salesMessage({ sales: fresh, names: await itemNames([...new Set(fresh.map((s) => s.itemId))]), route: K.isRouteSession(session) ? routeText(session.type, String(session.name ?? "")) : undefined, at });
    send("auctionSales", K.salesKey(route.channel, sessionId, fresh), write, { sessionId, open: { view: "session", sessionId } }, route);
  }
}

function armSalesTimer(): void {
  if (!live || live.salesTimer) return;
  const l = live;
  l.salesTimer = setTimeout(() => {
    l.salesTimer = undefined;
    if (l === live) void checkSales();
  }, NOTIFICATION_TIMINGS.salesAfterLotMs);
}

// ---- after a run stops: recaps, sales, yields and the best day

function recap(sessions: Row[], runStartedAt: number): void {
  for (const r of endedRouteSessions(sessions, runStartedAt - 1000)) {
    const facts = recapFacts(r);
    send("sessionRecap", `recap:${facts.sessionId}:${facts.endedAt}`, async () => recapMessage(facts), { sessionId: facts.sessionId, open: { view: "session", sessionId: facts.sessionId } });
  }
  if (live) {
    clearTimeout(live.salesTimer);
    live.salesTimer = undefined;
  }
  void checkSales();
}

const YIELD_TEXT = { personalRecord: "record", yieldRise: "yieldRise", yieldDrop: "yieldDrop" } as const;

async function yields(sessions: Row[], runStartedAt: number): Promise<void> {
  const l = live;
  for (const r of endedRouteSessions(sessions, runStartedAt - 1000)) {
    if (!routeOf("personalRecord")) return;
    const history = await wholeSessionHistory(typeof r.source_file === "string" ? r.source_file : null, String(r.type)).catch((): Row[] => []);
    if (l !== live) return;
    const v = K.yieldVerdict(r, history);
    if (!v || !l?.sentOnce.add(K.yieldKey(v, r))) continue;
    const route = routeText(r.type, String(r.name ?? ""));
    const percent = Math.round(Math.abs(v.perHour / v.average - 1) * 100);
    const at = K.timeOf(r.ended_at);
    send(v.kind, K.yieldKey(v, r), async () => shortMessage(YIELD_TEXT[v.kind], at, (code) => ({ route: route[code], value: kamas(v.perHour), percent }), route), { sessionId: String(r.id) });
  }
  if (!routeOf("bestDay")) return;
  const all = await wholeSessionHistory(null, null).catch((): Row[] => []);
  const best = l === live ? K.bestDay(all, notifications.now()) : null;
  if (best) await sendPerMachine("bestDay", `best-day:${best.day}`, async () => shortMessage("bestDay", notifications.now(), () => ({ value: kamas(best.kamas) })));
}

/** After a run stops: its recaps, sales, yields and the best day, from the history read then. */
function watchStops(): () => void {
  return onStoppedHistory(({ runStartedAt, sessions }) => {
    const l = live;
    if (!l) return;
    recap(sessions, runStartedAt);
    void yields(sessions, runStartedAt).catch((err: unknown) => console.warn("[sessionNotifications] sessions non lues :", err));
  });
}

function watchRuns(): () => void {
  return useBotStore.subscribe((s, prev) => {
    const held = isInterruptionHeld(s) || autoPauseKind(s) === "session_locked";
    const wasHeld = isInterruptionHeld(prev) || autoPauseKind(prev) === "session_locked";
    if (held && !wasHeld) {
      const at = notifications.now();
      const v = interruptView(s);
      const position = s.playerPosition ? ([s.playerPosition.x, s.playerPosition.y] as [number, number]) : null;
      const session = s.interruptSessionId ?? "none";
      send("sessionWaiting", `waiting:${session}:${at}`, async () =>
        waitingMessage({ titleKey: v.title.key, findingKey: v.finding.key, findingValues: v.finding.values, stepKeys: v.steps.map((x) => x.key), at, coords: position }),
      );
    }
  });
}

// ---- hourly progress

export async function progressTick(): Promise<void> {
  const l = live;
  const s = useBotStore.getState();
  if (!l || (s.botState !== "running" && s.botState !== "paused") || !routeOf("sessionProgress")) return;
  const latest = rowsOf(await backendApi.getSessionHistory(null, null, null, 1, null).catch(() => []))[0];
  if (!latest || l !== live || !K.isRouteSession(latest) || latest.ended_at) return;
  const now = notifications.now();
  const id = String(latest.id);
  const hours = K.playedHours(effectiveRunMs(useBotStore.getState().execution, now) / 1000, latest.played_s);
  if (hours < 1 || hours <= (l.progressHours.get(id) ?? 0)) return;
  l.progressHours.set(id, hours);
  const route = routeText(latest.type, String(latest.name ?? ""));
  send("sessionProgress", `progress:${id}:${hours}`, async () => shortMessage("progress", now, (code) => ({ hours, route: route[code] }), route), { sessionId: id });
}

// ---- rare moments from the bot's events

/** The time between two level-ups: minutes under an hour, else hours and minutes. */
const sinceText = (ms: number): string => {
  const s = Math.max(0, Math.round(ms / 1000));
  return s < 3600 ? `${Math.floor(s / 60)} min` : duration(s);
};

function levelUp(p: Row): void {
  const l = live;
  const next = l && K.readLevelUp(p, notifications.now());
  if (!l || !next) return;
  const lv = l.levelUp;
  lv.pending = lv.pending ? K.mergeLevelUps(lv.pending, next) : next;
  lv.timer ??= setTimeout(() => {
    const up = lv.pending;
    lv.pending = null;
    lv.timer = undefined;
    if (!up || l !== live) return;
    const before = lv.reached.get(up.name);
    lv.reached.set(up.name, { level: up.level, at: up.lastAt });
    const since = up.level - up.previous === 1 && before?.level === up.previous ? up.at - before.at : null;
    const values = { level: up.level, previous: up.previous, name: up.name, ...(since !== null ? { duration: sinceText(since) } : {}) };
    send("levelUp", `level:${up.level}:${up.at}`, async () => shortMessage(since !== null ? "levelUpSince" : "levelUp", up.at, () => values));
  }, NOTIFICATION_TIMINGS.levelUpMergeMs);
}

/** A name of the bot's payload: a text, or an entity's text or number. */
function nameOf(v: unknown): string {
  if (typeof v === "string") return v;
  if (v && typeof v === "object") {
    const o = v as Row;
    return typeof o.text === "string" ? o.text : o.id !== undefined ? `n°${String(o.id)}` : "";
  }
  return "";
}

function dungeonDone(p: Row): void {
  if (!live || p.code !== "dungeonCompleted") return;
  const session = str(p.session_id) ?? "none";
  const count = (live.dungeons.get(session) ?? 0) + 1;
  live.dungeons.set(session, count);
  if (count > 3) return;
  const params = p.params && typeof p.params === "object" ? (p.params as Row) : {};
  const dungeon = nameOf(params.dungeon ?? params.name);
  const at = notifications.now();
  send("dungeonDone", `dungeon:${session}:${count}`, async () => shortMessage("dungeon", at, () => ({ dungeon, count })), session === "none" ? {} : { sessionId: session });
}

function huntDone(p: Row): void {
  const id = str(p.huntId);
  if (!live || p.opened !== true || !id || !live.sentOnce.add(`hunt:${id}`)) return;
  const at = notifications.now();
  send("huntDone", `hunt:${id}`, async () => shortMessage("hunt", at));
}

function archmonster(p: Row): void {
  if (!live) return;
  const at = notifications.now();
  const name = nameOf(p.name);
  const nameId = typeof p.nameId === "number" ? String(p.nameId) : p.name && typeof p.name === "object" ? str((p.name as Row).nameId ?? (p.name as Row).id) : undefined;
  const price = typeof p.price === "number" && p.price > 0 ? p.price : null;
  send("archmonsterCaptured", `archmonster:${nameId ?? "none"}:${at}`, async () =>
    shortMessage(price !== null ? "archmonsterPriced" : "archmonster", at, () => ({ name, ...(price !== null ? { price: kamas(price) } : {}) })),
  );
}

/** The planning's daily recap, once its day's slots are over (called by the planning). */
export function notifyPlanningRecap(r: { day: string; played: number; total: number }): Promise<void> {
  return sendPerMachine("planningRecap", `planning:${r.day}`, async () => shortMessage("planning", notifications.now(), () => ({ played: r.played, total: r.total })));
}

// the bot's events reach the service through the run store's intake, for the life of the page
onBotEvent("bot:sale_visit_end", () => void checkSales());
onBotEvent("bot:lot_sold", armSalesTimer);
onBotEvent("bot:level_up", levelUp);
onBotEvent("bot:hunt_reward", huntDone);
onBotEvent("bot:archmonster_captured", archmonster);
intakeReactions.error.push(dungeonDone);

// ---- journal alerts

/** The entry's text in every language: composed again from its code, else its stored message. */
function entryTexts(e: JournalEntry): Record<string, string> {
  const def = e.eventCode ? EVENT_DEFS[e.eventCode] : undefined;
  if (!def || !e.eventCode || journalComposers[e.eventCode]) return same(e.message);
  const params = Object.fromEntries(Object.entries(e.params ?? {}).map(([k, v]) => [k, v && typeof v === "object" ? nameOf(v) : v]));
  const out = texts(def.key, params);
  for (const code of Object.keys(out)) if (out[code] === def.key) out[code] = e.message;
  return out;
}

function considerAlert(e: JournalEntry): void {
  const l = live;
  if (!l || !K.isFreshAlert(e, notifications.now())) return;
  const key = K.alertKey(e);
  if (l.alertKeys.has(key)) return;
  if (routeOf("phoneAlert")) {
    l.alertKeys.add(key);
    send("phoneAlert", key, async () => alertMessage({ category: e.category, text: entryTexts(e), at: e.timestamp }));
  } else if (!phoneGate.state().loaded && !l.pendingAlerts.some((p) => K.alertKey(p) === key)) {
    // the phone relay is still loading: the alert goes once it has loaded, if still fresh;
    // alerts grown stale meanwhile are dropped, so a relay that never loads keeps nothing
    const now = notifications.now();
    l.pendingAlerts = l.pendingAlerts.filter((p) => K.isFreshAlert(p, now));
    l.pendingAlerts.push(e);
  }
}

function watchJournal(): () => void {
  // the store's ids only rise: what is at or above the last next id was just added
  const stopJournal = useJournalStore.subscribe((s, prev) => {
    for (const e of s.entries) if (e.id >= prev.nextId) considerAlert(e);
  });
  const stopGate = phoneGate.onChange(() => {
    if (!live) return;
    const waiting = live.pendingAlerts;
    live.pendingAlerts = [];
    for (const e of waiting) considerAlert(e);
  });
  return () => {
    stopJournal();
    stopGate();
  };
}

// ---- start and stop with the account

export function startSessionNotifications(overrides: Partial<Transport> = {}): void {
  stopSessionNotifications();
  const transport: Transport = {
    post: (body, headers) =>
      apiRequest(PATH, { method: "POST", body: JSON.stringify(body), headers }).then(
        () => 200,
        (err: unknown) => (err instanceof HttpError ? err.status : null),
      ),
    deviceId: () => ensureDeviceId().catch(() => null),
    dialect,
    userId: () => useAccountStore.getState().user?.id ?? null,
    notSent: (kind) => emitJournalEvent("sessionNotificationNotSent", { kind }),
    log: (m) => console.warn(m),
    ...overrides,
  };
  live = {
    notifier: new Notifier(transport),
    deviceId: transport.deviceId,
    stops: [],
    notifiedSales: new Map(),
    levelUp: { pending: null, reached: new Map() },
    progressHours: new Map(),
    dungeons: new Map(),
    alertKeys: new K.KeyMemory(K.ALERT_KEYS_REMEMBERED),
    pendingAlerts: [],
    sentOnce: new K.KeyMemory(200),
  };
  const progress = setInterval(() => void progressTick(), NOTIFICATION_TIMINGS.progressTickMs);
  live.stops.push(watchRuns(), watchStops(), watchJournal(), () => clearInterval(progress));
}

export function stopSessionNotifications(): void {
  const l = live;
  live = null;
  if (!l) return;
  l.notifier.stop();
  clearTimeout(l.salesTimer);
  clearTimeout(l.levelUp.timer);
  for (const s of l.stops) s();
}


registerAccountService({ name: "sessionNotifications", start: () => startSessionNotifications(), stop: stopSessionNotifications, reset: stopSessionNotifications });
