import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { startBotIntake } from "../bot/intake";
import { useBotStore } from "../bot/store";
import { useSessionWrapUpStore } from "../bot/wrapUp";
import { createI18n, setI18n } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { useJournalStore } from "../journal/store";
import { useAccountStore } from "../stores/account";
import { channelFor } from "./channels";
import * as K from "./kinds";
import { phoneGate, phoneNotificationsOpen, type PhoneRelayState } from "./phoneGate";
import { setToken } from "../service/http";
import { botSessionsUpload, uploadDeps } from "../stats/uploads";
import { HISTORY_PAGE, notifications, notifyPlanningRecap, progressTick, startSessionNotifications, stopSessionNotifications } from "./service";

type Row = Record<string, unknown>;
type Body = { kind: string; key: string; channel: string; message: { header: Row; blocks: Row[]; phone?: { title: Row; body: Row } }; open?: Row };

const NOW = Date.parse("2026-12-19T12:00:00Z");
let posts: { body: Body; headers: Record<string, string> }[];
let statuses: number[];
let calls: { cmd: string; args: Row }[];
let db: { latest: Row | null; stopped: Row[]; route: Row[]; all: Row[]; sales: Row[]; failSales: boolean };
let relay: PhoneRelayState;
let emit: (name: string, payload: unknown) => void;
let unmount: () => void;
const originalGate = phoneGate.state;
const lotSales = () => calls.filter((c) => c.cmd === "get_lot_sales");
const keys = (kind?: string) => posts.filter((p) => !kind || p.body.kind === kind).map((p) => p.body.key);
const flush = () => vi.advanceTimersByTimeAsync(0);

function sale(n: number, over: Row = {}): Row {
  return { saleKey: `lot:${n}`, lotId: n, itemId: 287, quantity: 10, price: 1500, soldAt: "2026-12-19 11:30:00", soldAtKnown: true, houseId: 1, listedAt: "2026-12-19 11:00:00", ...over };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  setI18n(createI18n("fr"));
  posts = [];
  statuses = [200];
  calls = [];
  relay = { loaded: true, on: true };
  phoneGate.state = () => relay;
  db = { latest: { id: "s1", type: "sequence", name: "Forêt", started_at: "2026-12-19 10:00:00", ended_at: null, played_s: 0 }, stopped: [], route: [], all: [], sales: [sale(1), sale(2), sale(3, { quantity: 100, price: 9000, listedAt: null })], failSales: false };
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Row;
    calls.push({ cmd, args: a });
    if (cmd === "get_session_history") {
      if (a.limit === 1) return (db.latest ? [db.latest] : []) as never;
      if (a.limit !== HISTORY_PAGE) return db.stopped as never;
      // pages of two runs after the cursor's run, as the backend pages them
      const list = a.sourceFile ? db.route : db.all;
      const cursor = a.cursor as { id: string } | null;
      const from = cursor ? list.findIndex((r) => r.id === cursor.id) + 1 : 0;
      return list.slice(from, from + 2) as never;
    }
    if (cmd === "get_lot_sales") {
      if (db.failSales) throw new Error("sessions.db verrouillée");
      return db.sales as never;
    }
    if (cmd === "list_items_refdata") return [{ itemId: 287, nameId: 9001 }] as never;
    if (cmd === "list_game_texts") return [{ textId: 9001, fr: "Frêne", en: "Ash", es: "Fresno", de: "Esche", pt: "Freixo" }] as never;
    return null as never;
  });
  useAccountStore.getState().setUser({ id: "u1", email: "a@b.c", role: "user" });
  useAccountStore.getState().setNotificationDialect(3);
  useAccountStore.getState().setNotificationChoices({ sessionRecap: "none", sessionWaiting: "none", auctionSales: "email" });
  useSessionWrapUpStore.setState({ saleActive: true });
  useJournalStore.getState().clear();
  useBotStore.getState().setBotState("stopped");
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  unmount = startBotIntake(async (name, handler) => {
    handlers.set(name, handler);
    return () => {};
  });
  emit = (name, payload) => handlers.get(name)!({ payload });
  startSessionNotifications({
    post: async (body, headers) => {
      posts.push({ body: body as unknown as Body, headers });
      return statuses.length > 1 ? statuses.shift()! : statuses[0]!;
    },
    deviceId: async () => "dev-1",
  });
  // the statistics upload reads the history when a run stops and tells the notifications
  setToken("jeton");
  uploadDeps.put = async () => 200;
  botSessionsUpload.start();
});
afterEach(() => {
  botSessionsUpload.stop();
  setToken(null);
  stopSessionNotifications();
  unmount();
  phoneGate.state = originalGate;
  useAccountStore.getState().logout();
  vi.useRealTimers();
});

describe("the phone gate", () => {
  it("stays closed until the remote control opens it: phone-only kinds go nowhere and read nothing", async () => {
    phoneGate.state = originalGate;
    expect(phoneNotificationsOpen()).toBe(false);
    expect(notifications.facts()).toMatchObject({ phoneOpen: false, phoneRelayLoaded: false });
    for (const kind of ["sessionProgress", "phoneAlert", "levelUp", "bestDay", "dungeonDone", "huntDone", "archmonsterCaptured", "planningRecap"] as const)
      expect(channelFor(kind, notifications.facts())).toBeNull();
    useBotStore.getState().setBotState("running");
    await progressTick();
    emit("bot:level_up", { level: 12, previous: 11, name: "Eni" });
    emit("bot:hunt_reward", { opened: true, huntId: 4 });
    emitJournalEvent("botUnresponsive");
    await notifyPlanningRecap({ day: "2026-12-19", played: 3, total: 4 });
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(posts).toEqual([]);
    // the statistics upload reads its own pages (100 runs, or 3 while running); the notifications read none
    expect(calls.filter((c) => c.cmd === "get_session_history" && c.args.limit !== 100 && c.args.limit !== 3)).toEqual([]);
    // sales still go by e-mail, without the phone copy
    emit("bot:sale_visit_end", {});
    await flush();
    expect(posts.map((p) => p.body.channel)).toEqual(["email"]);
  });
});

describe("auction sales", () => {
  it("two sale visits with the same new sales send one per channel, read since the session's start as answered", async () => {
    emit("bot:sale_visit_end", {});
    await flush();
    emit("bot:sale_visit_end", {});
    await flush();
    expect(lotSales().map((c) => c.args.since)).toEqual(["2026-12-19 10:00:00", "2026-12-19 10:00:00"]);
    const hash = K.fnv1a32("lot:1|lot:2|lot:3");
    expect(keys()).toEqual([`sales:email:s1:${hash}`, `sales:push:s1:${hash}`]);
    const [email] = posts;
    expect(email!.body).toMatchObject({ kind: "auctionSales", channel: "email", open: { view: "session", sessionId: "s1" } });
    expect(email!.headers["X-Notification-No-Phone"]).toBeUndefined();
    const { header, blocks, phone } = email!.body.message;
    expect(header.route).toMatchObject({ fr: "Séquence Forêt", es: "Secuencia Forêt" });
    const tiles = blocks[0]!.tiles as { value: unknown }[];
    expect(tiles[0]!.value).toMatchObject({ fr: "3 lots vendus", en: "3 lots sold", de: "3 Lose verkauft" });
    expect(tiles[1]!.value).toBe("12\u202f000");
    expect(tiles[2]!.value).toBe("0 h 30"); // the lot without a listing time is left out of the average
    const rows = blocks[1]!.rows as { label: Row; value: Row }[];
    expect(rows.map((r) => [r.label.fr, r.label.de, r.value.fr])).toEqual([
      ["Frêne", "Esche", "2 × 10 · 3\u202f000 kamas"],
      ["Frêne", "Esche", "1 × 100 · 9\u202f000 kamas"],
    ]);
    expect(phone!.body.en).toBe("3 lots sold for 12\u202f000 kamas");

    // a later visit sends the new sale alone
    db.sales.push(sale(4));
    emit("bot:sale_visit_end", {});
    await flush();
    expect(keys().slice(2)).toEqual([`sales:email:s1:${K.fnv1a32("lot:4")}`, `sales:push:s1:${K.fnv1a32("lot:4")}`]);
  });

  it.each([
    ["the user's choice with the phone open", { auctionSales: "email" }, true, true, 3, ["email", "push"]],
    ["no choice: sales default to none, the phone takes them", {}, true, true, 3, ["push"]],
    ["no choice and the phone closed", {}, false, true, 3, []],
    ["the sale feature off", { auctionSales: "email" }, true, false, 3, []],
    ["a Discord choice with Discord linked, phone closed", { auctionSales: "discord" }, false, true, 3, ["discord"]],
    ["a server of dialect 1 gets no phone copy", { auctionSales: "email" }, true, true, 1, ["email"]],
  ] as const)("%s goes to %j", async (_name, choices, phoneOn, saleOn, dialect, channels) => {
    useAccountStore.getState().setNotificationChoices(choices);
    useAccountStore.getState().setDiscordLinked(true);
    useAccountStore.getState().setNotificationDialect(dialect);
    useSessionWrapUpStore.setState({ saleActive: saleOn });
    relay = { loaded: true, on: phoneOn };
    emit("bot:sale_visit_end", {});
    await flush();
    expect(posts.map((p) => p.body.channel)).toEqual(channels);
    if (!channels.length) expect(lotSales()).toEqual([]); // nothing read for nobody
    if (dialect === 1) expect(posts[0]!.body.message.phone).toBeUndefined();
  });

  it("a lot sold is checked ten minutes later, unless a run's recap read the sales meanwhile", async () => {
    emit("bot:lot_sold", {});
    emit("bot:lot_sold", {});
    await vi.advanceTimersByTimeAsync(599_999);
    expect(lotSales()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(lotSales()).toHaveLength(1);

    emit("bot:lot_sold", {});
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("stopped");
    await flush();
    expect(lotSales()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(lotSales()).toHaveLength(2);
  });

  it("a failed sales read is logged and sends nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    db.failSales = true;
    emit("bot:sale_visit_end", {});
    await flush();
    expect(posts).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[sessionNotifications] ventes non lues :", expect.any(Error));
    warn.mockRestore();
  });

  it("a refusal (403) is journalled at once; a 503 is retried after 15 s; the phone's failures are not journalled", async () => {
    statuses = [403];
    emit("bot:sale_visit_end", {});
    await flush();
    expect(posts.map((p) => p.body.channel)).toEqual(["email", "push"]);
    await vi.advanceTimersByTimeAsync(500_000);
    expect(posts).toHaveLength(2);
    const notSent = useJournalStore.getState().entries.filter((e) => e.eventCode === "sessionNotificationNotSent");
    expect(notSent.map((e) => [e.params, e.message])).toEqual([[{ kind: "auctionSales" }, "Notification non envoyée : Ventes à l'hôtel des ventes"]]);

    posts = [];
    statuses = [503, 200];
    db.sales.push(sale(9));
    emit("bot:sale_visit_end", {});
    await vi.advanceTimersByTimeAsync(14_999);
    expect(posts).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts.map((p) => [p.body.channel, p.headers["X-Notification-Retry"] ?? null])).toEqual([["email", null], ["push", null], ["email", "1"]]);
  });
});

describe("a run waiting for the player", () => {
  it.each([
    ["by e-mail, the phone loaded but closed", { sessionWaiting: "email" }, { loaded: true, on: false }, "email", "1"],
    ["on the phone when nothing is chosen", { sessionWaiting: "none" }, { loaded: true, on: true }, "push", null],
  ] as const)("is sent once the interruption holds the run: %s", async (_name, choices, gate, channel, noPhone) => {
    useAccountStore.getState().setNotificationChoices(choices);
    relay = gate;
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("paused");
    emit("bot:interrupted", { reason: "inventaire_plein", sessionId: "s1", pods: 990, podsMax: 1000 });
    emit("bot:interrupted", { reason: "inventaire_plein", sessionId: "s1", pods: 990, podsMax: 1000 });
    await flush();
    expect(posts.map((p) => [p.body.key, p.body.channel, p.headers["X-Notification-No-Phone"] ?? null])).toEqual([[`waiting:s1:${NOW}`, channel, noPhone]]);
    expect(posts[0]!.body.message.header.title).toMatchObject({ fr: "Votre session vous attend" });
  });
});

describe("hourly progress", () => {
  it("ticks every 30 s while the run goes on, once per new whole hour of the route session", async () => {
    useBotStore.getState().setBotState("running");
    db.latest = { ...db.latest!, played_s: 3599 };
    await vi.advanceTimersByTimeAsync(30_000);
    expect(keys()).toEqual([]);
    db.latest = { ...db.latest!, played_s: 3700 };
    await vi.advanceTimersByTimeAsync(30_000);
    await vi.advanceTimersByTimeAsync(30_000);
    useBotStore.getState().setBotState("paused");
    db.latest = { ...db.latest!, played_s: 7300 };
    await vi.advanceTimersByTimeAsync(30_000);
    expect(keys()).toEqual(["progress:s1:1", "progress:s1:2"]);
    expect(posts[0]!.body.channel).toBe("push");
    expect(posts[0]!.body.message.header.title).toMatchObject({ fr: "1 h de session", pt: "1 h de sessão" });
    expect(posts[0]!.body.message.blocks[0]!.text).toMatchObject({ fr: "Séquence Forêt tourne depuis 1 h.", en: "Sequence Forêt has been running for 1 h." });
  });

  it.each([
    ["an ended session", { ended_at: "2026-12-19 11:00:00" }],
    ["a hunt session", { type: "hunt" }],
  ])("is not sent for %s", async (_name, over) => {
    useBotStore.getState().setBotState("running");
    db.latest = { ...db.latest!, played_s: 9000, ...over };
    await progressTick();
    expect(posts).toEqual([]);
  });

  it("is dropped by a server of dialect 1, which does not know the kind", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    useAccountStore.getState().setNotificationDialect(1);
    useBotStore.getState().setBotState("running");
    db.latest = { ...db.latest!, played_s: 3700 };
    await progressTick();
    expect(posts).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[sessionNotifications] nature inconnue de ce serveur, non envoyée (progress:s1:1)");
    warn.mockRestore();
  });
});

describe("rare moments", () => {
  it("merges the level-ups of five minutes, then tells the time since the previous level for a single one", async () => {
    emit("bot:level_up", { level: 11, previous: 10, name: "Eni" });
    await vi.advanceTimersByTimeAsync(60_000);
    emit("bot:level_up", { level: 12, previous: 11, name: "Eni" });
    emit("bot:level_up", { level: 250, previous: 12, name: "Eni" }); // beyond the last level: ignored
    await vi.advanceTimersByTimeAsync(239_999);
    expect(posts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(keys()).toEqual([`level:12:${NOW}`]);
    expect(posts[0]!.body.message.header.title).toMatchObject({ fr: "Niveau 12 !", en: "Level 12!" });
    expect(posts[0]!.body.message.blocks[0]!.text).toMatchObject({ fr: "Eni passe du niveau 10 au niveau 12." });

    await vi.advanceTimersByTimeAsync(20 * 60_000);
    emit("bot:level_up", { level: 13, previous: 12, name: "Eni" });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(posts[1]!.body.message.blocks[0]!.text).toMatchObject({ fr: "Eni atteint le niveau 13, 24 min après le niveau 12.", de: "Eni erreicht Stufe 13, 24 min nach Stufe 12." });
  });

  it.each([
    ["the first three dungeons of a session", () => [1, 2, 3, 4].forEach(() => emit("bot:error", { code: "dungeonCompleted", session_id: "s1", params: { dungeon: "Bouftou Royal" } })), ["dungeon:s1:1", "dungeon:s1:2", "dungeon:s1:3"], { fr: "Bouftou Royal terminé (1 sur cette session)." }],
    ["an opened hunt chest, once", () => [1, 2].forEach(() => emit("bot:hunt_reward", { opened: true, huntId: 77 })), ["hunt:77"], { fr: "Le coffre de la chasse au trésor est ouvert." }],
    ["an unopened hunt chest", () => emit("bot:hunt_reward", { opened: false, huntId: 78 }), [], null],
    ["a captured archmonster with its price", () => emit("bot:archmonster_captured", { name: "Bouflou le Gigantesque", price: 250000 }), [`archmonster:none:${NOW}`], { fr: "Bouflou le Gigantesque capturé, estimé à 250\u202f000 kamas." }],
    ["a captured archmonster with its name id", () => emit("bot:archmonster_captured", { name: "Kwak", nameId: 31 }), [`archmonster:31:${NOW}`], { en: "Kwak captured." }],
  ])("%s", async (_name, run, expected, text) => {
    run();
    await flush();
    expect(keys()).toEqual(expected);
    expect(posts.every((p) => p.body.channel === "push")).toBe(true);
    if (text) expect(posts[0]!.body.message.blocks[0]!.text).toMatchObject(text);
  });

  it("tells a record and the best day after the run stops, the best day once per machine", async () => {
    const DAY = 86_400_000;
    const ended = (id: string, perHour: number, t: number) => ({ id, type: "sequence", name: "Forêt", source_file: "12.json", started_at: new Date(t - 3_600_000).toISOString(), ended_at: new Date(t).toISOString(), played_s: 3600, kamas_value: perHour, status: "completed" });
    const run = ended("s9", 5000, NOW + 1000);
    db.stopped = [run];
    db.route = [run, ...[1, 2, 3, 4, 5].map((i) => ended(`e${i}`, 1000, NOW - i * DAY))];
    db.all = [...db.route, ended("e6", 1000, NOW - 6 * DAY), ended("e7", 1000, NOW - 7 * DAY)];
    for (let i = 0; i < 2; i++) {
      useBotStore.getState().setBotState("running");
      vi.setSystemTime(NOW);
      useBotStore.getState().setBotState("stopped");
      await flush();
    }
    expect(keys("personalRecord")).toEqual(["record:s9"]);
    expect(keys("bestDay")).toEqual([`best-day:${K.dayOf(NOW)}:dev-1`]);
    const record = posts.find((p) => p.body.kind === "personalRecord")!.body.message;
    expect(record.blocks[0]!.text).toMatchObject({ fr: "Séquence Forêt : 5\u202f000 kamas / heure, votre meilleur rendement sur ce trajet." });
    const routePages = calls.filter((c) => c.cmd === "get_session_history" && c.args.sourceFile === "12.json").slice(0, 4).map((c) => c.args);
    // six runs of the route in pages of two, each after the last run of the page before, to the empty page
    expect(routePages).toMatchObject([
      { sessionType: "sequence", limit: HISTORY_PAGE, cursor: null },
      { cursor: { startedAt: db.route[1]!.started_at, id: "e1" } },
      { cursor: { startedAt: db.route[3]!.started_at, id: "e3" } },
      { cursor: { startedAt: db.route[5]!.started_at, id: "e5" } },
    ]);
  });

  it("sends the planning's daily recap once per machine", async () => {
    await notifyPlanningRecap({ day: "2026-12-19", played: 3, total: 4 });
    await notifyPlanningRecap({ day: "2026-12-19", played: 3, total: 4 });
    await flush();
    expect(keys()).toEqual(["planning:2026-12-19:dev-1"]);
    expect(posts[0]!.body.message.blocks[0]!.text).toMatchObject({ fr: "3 créneaux joués sur 4 aujourd'hui.", es: "3 de 4 franjas jugadas hoy." });
  });
});

describe("journal alerts", () => {
  it("repeats a new alert entry under its category, in every language, once", async () => {
    const entry = emitJournalEvent("botUnresponsive")!;
    emitJournalEvent("blockCompleted", { label: "Forêt" });
    emitJournalEvent("scheduleSlotStarted");
    await flush();
    expect(keys()).toEqual([`alert:${entry.timestamp}:botUnresponsive`]);
    const { header, blocks } = posts[0]!.body.message;
    expect(header.title).toMatchObject({ fr: "Alerte", en: "Alert" });
    expect(header.tag).toMatchObject({ fr: "Exécution" });
    expect((blocks[0]!.text as Row).fr).toBe(entry.message);
    expect((blocks[0]!.text as Row).en).not.toBe(entry.message);
  });

  it("a slot skipped as not ready is an alert", async () => {
    emitJournalEvent("scheduleSlotSkippedNotReady", { name: "Forêt" });
    await flush();
    expect(keys()).toEqual([expect.stringMatching(/^alert:\d+:scheduleSlotSkippedNotReady$/)]);
  });

  it("leaves out entries loaded from the database", async () => {
    useJournalStore.getState().loadPersisted([{ timestamp: NOW, category: "execution", severity: "error", message: "vieux", eventCode: "botDied" }]);
    await flush();
    expect(posts).toEqual([]);
  });

  it.each([
    ["within 120 s", 119_000, 1],
    ["after 120 s", 120_000, 0],
  ])("an alert written while the phone relay loads goes once it has loaded, %s", async (_name, wait, count) => {
    relay = { loaded: false, on: false };
    emitJournalEvent("botUnresponsive");
    await flush();
    expect(posts).toEqual([]);
    await vi.advanceTimersByTimeAsync(wait);
    relay = { loaded: true, on: true };
    phoneGate.changed();
    phoneGate.changed();
    await flush();
    expect(keys("phoneAlert")).toHaveLength(count);
  });

  it("signing out forgets a pending retry and stops every trigger", async () => {
    statuses = [503];
    emitJournalEvent("botUnresponsive");
    await flush();
    expect(posts).toHaveLength(1);
    stopSessionNotifications();
    emit("bot:hunt_reward", { opened: true, huntId: 5 });
    await vi.advanceTimersByTimeAsync(600_000);
    expect(posts).toHaveLength(1);
  });
});
