import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { closeGameSignal } from "../bot/stop";
import { resetBotStore, useBotStore, type BotState } from "../bot/store";
import { boundedArgs, dispatchOrder, dispatchRead, readAllowed, readPatch, READ_RULES, USABLE_TRANSPORTS_KEY } from "./dispatcher";
import { LIMIT_KEYS, readLimits, useRemoteLimits, type LimitKey } from "./store";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answers: Record<string, unknown>;

beforeEach(() => {
  calls = [];
  answers = {};
  localStorage.clear();
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    if (cmd === "bot_stop") useBotStore.getState().setBotState("stopped");
    if (cmd === "bot_close_game") queueMicrotask(() => closeGameSignal.done());
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return (a ?? null) as never;
  });
  resetBotStore();
  for (const k of LIMIT_KEYS) useRemoteLimits.getState().setLimit(k, true);
});
afterEach(() => vi.useRealTimers());

const state = (botState: BotState) => useBotStore.getState().setBotState(botState);
const limit = (key: LimitKey, value: boolean) => useRemoteLimits.getState().setLimit(key, value);
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd);

describe("the read allow-lists", () => {
  it("hold 44 reads always, 17 statistics, 3 computations and the editor", () => {
    const counts = { always: 0, gains: 0, stopped: 0, editor: 0 };
    for (const rule of READ_RULES.values()) counts[rule] += 1;
    expect(counts).toEqual({ always: 44, gains: 17, stopped: 3, editor: 1 });
  });

  it.each([
    ["list_sequences", {}, "running", true, true],
    ["bot_start", {}, "stopped", true, false],
    ["save_settings", {}, "stopped", true, false],
    ["get_session_history", {}, "stopped", false, false],
    ["get_session_history", {}, "stopped", true, true],
    ["compute_optimized_path", {}, "running", true, false],
    ["compute_optimized_path", {}, "stopped", true, true],
    ["sequence_editor_request", { request: { op: "editor_graph" } }, "stopped", true, true],
    ["sequence_editor_request", { request: { op: "judge_chain" } }, "stopped", true, false],
    ["sequence_editor_request", { request: { op: "loop_return" } }, "paused", true, false],
  ] as const)("%s %j while %s, gains %s → %s", (cmd, args, botState, gains, allowed) => {
    state(botState);
    expect(readAllowed(cmd, args as Record<string, unknown>, useBotStore.getState(), { ...readLimits(null), gains })).toBe(allowed);
  });

  it.each([
    ["get_journal_entries", { limit: 1000 }, { limit: 300 }],
    ["get_journal_entries", { limit: 0 }, { limit: 300 }],
    ["get_journal_entries", { limit: "50" }, { limit: 300 }],
    ["get_journal_entries", { limit: 2.5 }, { limit: 300 }],
    ["get_journal_entries", { limit: 50 }, { limit: 50 }],
    ["get_session_history", { limit: 500 }, { limit: 500 }],
    ["get_session_history", { limit: 501 }, null],
    ["get_session_history", { unlimited: true }, null],
    ["get_sessions_activity", { sessionIds: Array.from({ length: 200 }, String) }, { sessionIds: Array.from({ length: 200 }, String) }],
    ["get_sessions_activity", { sessionIds: Array.from({ length: 201 }, String) }, null],
  ])("%s %j is sent as %j", (cmd, args, want) => {
    expect(boundedArgs(cmd, args)).toEqual(want);
  });

  it("a refused read never reaches the backend", async () => {
    expect(await dispatchRead("get_sessions_activity", { sessionIds: Array.from({ length: 6668 }, String) })).toEqual({ ok: false });
    expect(await dispatchRead("bot_start", {})).toEqual({ ok: false });
    limit("gains", false);
    expect(await dispatchRead("get_kamas_balances", {})).toEqual({ ok: false });
    expect(calls).toEqual([]);
  });

  it("an allowed read answers the command's JSON; a failed one answers a failure", async () => {
    answers.list_sequences = [{ id: "s1" }];
    expect(await dispatchRead("list_sequences", {})).toEqual({ ok: true, json: '[{"id":"s1"}]' });
    answers.get_sequence = new Error("invalid args `id` for command `get_sequence`");
    expect(await dispatchRead("get_sequence", {})).toEqual({ ok: false });
    expect(await dispatchRead("get_journal_entries", { limit: 1000 })).toEqual({ ok: true, json: "null" });
    expect(sent("get_journal_entries")[0]!.args).toEqual({ limit: 300 });
  });

  it("usable transports during a run come from storage only", async () => {
    state("running");
    expect(await dispatchRead("compute_usable_transports", { request: { world: 1 } })).toEqual({ ok: false });
    localStorage.setItem(`${USABLE_TRANSPORTS_KEY}1`, "null");
    expect(await dispatchRead("compute_usable_transports", { request: { world: 1 } })).toEqual({ ok: true, json: '{"prenables":null}' });
    localStorage.setItem(`${USABLE_TRANSPORTS_KEY}1`, JSON.stringify(["zaap|4,-18|12", "boat|1,2|"]));
    const answer = await dispatchRead("compute_usable_transports", { request: { world: 1 } });
    expect(JSON.parse((answer as { json: string }).json)).toEqual({ prenables: [{ type: "zaap", hint_id: 12, coords: [4, -18] }, { type: "boat", hint_id: null, coords: [1, 2] }] });
    localStorage.setItem(`${USABLE_TRANSPORTS_KEY}1`, "{oops");
    expect(await dispatchRead("compute_usable_transports", { request: { world: 1 } })).toEqual({ ok: false });
    expect(calls).toEqual([]);
  });

  it("a backend call past 60 s fails the read", async () => {
    vi.useFakeTimers();
    setInvoke(() => new Promise(() => {}));
    const pending = dispatchRead("list_zones", {});
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await pending).toEqual({ ok: false });
  });
});

describe("the orders and the user's limits", () => {
  it.each([
    ["launch", { name: "pause" }],
    ["launch", { name: "resume" }],
    ["launch", { name: "stop", stop: null }],
    ["launch", { name: "launch", target: { kind: "sequence", id: "s1" } }],
    ["settings", { name: "settings", settings: { scope: "sequence", id: "s1", patch: { loopCount: 3 } } }],
    ["schedule", { name: "schedule", schedule: { op: "master", enabled: true } }],
  ] as const)("with %s off, %j answers not_allowed and does nothing", async (key, order) => {
    state("running");
    limit(key, false);
    expect(await dispatchOrder(order as never)).toEqual({ ok: false, error: "not_allowed" });
    expect(calls).toEqual([]);
  });

  it.each([
    ["stopped", { ok: false, error: "not_running" }, 0],
    ["paused", { ok: true }, 0],
    ["running", { ok: true }, 1],
  ] as const)("pause while %s → %j", async (botState, want, pauses) => {
    state(botState);
    expect(await dispatchOrder({ name: "pause" })).toEqual(want);
    expect(sent("bot_pause")).toHaveLength(pauses);
  });

  it("a second pause while one is pending answers busy", async () => {
    state("running");
    useBotStore.getState().set({ pauseCmdPending: "pause" });
    expect(await dispatchOrder({ name: "pause" })).toEqual({ ok: false, error: "busy" });
  });

  it("resume while stopped answers not_running; while running, ok", async () => {
    expect(await dispatchOrder({ name: "resume" })).toEqual({ ok: false, error: "not_running" });
    state("running");
    expect(await dispatchOrder({ name: "resume" })).toEqual({ ok: true });
  });

  it("resume answers session_locked when the session is locked", async () => {
    state("paused");
    answers.is_session_locked = true;
    expect(await dispatchOrder({ name: "resume" })).toEqual({ ok: false, error: "session_locked" });
    expect(sent("bot_resume")).toEqual([]);
  });

  it("resume that the bot never follows answers resume_blocked after 8 s", async () => {
    vi.useFakeTimers();
    state("paused");
    const pending = dispatchOrder({ name: "resume" });
    await vi.advanceTimersByTimeAsync(8_000);
    expect(await pending).toEqual({ ok: false, error: "resume_blocked" });
    expect(sent("bot_resume")).toHaveLength(1);
  });

  it.each([
    [false, { closeGame: true, sell: false, deposit: false }, false],
    [true, { closeGame: true, sell: false, deposit: false }, true],
    [true, { closeGame: false, sell: false, deposit: false }, false],
    [true, null, true],
  ] as const)("stop with the closeGame limit %s and choices %j closes the game: %s", async (allowed, choices, closes) => {
    localStorage.setItem("pellmora_stop_close_game", "true");
    state("paused");
    limit("closeGame", allowed);
    expect(await dispatchOrder({ name: "stop", stop: choices })).toEqual({ ok: true });
    await vi.waitFor(() => expect(sent("bot_stop")).toHaveLength(1));
    expect(sent("bot_close_game")).toHaveLength(closes ? 1 : 0);
  });

  it("stop while stopped answers not_running", async () => {
    expect(await dispatchOrder({ name: "stop", stop: null })).toEqual({ ok: false, error: "not_running" });
  });

  it("a launch while a run is under way answers already_running; an unknown entity entity_unavailable", async () => {
    state("running");
    expect(await dispatchOrder({ name: "launch", target: { kind: "sequence", id: "s1" } })).toEqual({ ok: false, error: "already_running" });
    state("stopped");
    answers.list_sequences = [{ id: "other" }];
    expect(await dispatchOrder({ name: "launch", target: { kind: "sequence", id: "s1" } })).toEqual({ ok: false, error: "entity_unavailable" });
    expect(await dispatchOrder({ name: "launch", target: { kind: "sync", id: "someone" } })).toEqual({ ok: false, error: "entity_unavailable" });
    expect(await dispatchOrder({ name: "launch", target: { kind: "hunt", id: "7" } })).toEqual({ ok: false, error: "entity_unavailable" });
    expect(sent("bot_start")).toEqual([]);
  });

  it("schedule orders answer slot_gone while no planning is there", async () => {
    expect(await dispatchOrder({ name: "schedule", schedule: { op: "snooze_slot", slotKey: "k" } })).toEqual({ ok: false, error: "slot_gone" });
  });
});

describe("settings from the phone", () => {
  it.each([
    ["only never-patchable fields", "sequence", { autoSell: true, combatMode: "manual", disabledMapIds: [1] }, {}],
    ["a loop count", "sequence", { loopCount: 3 }, { loopCount: 3 }],
    ["a text where a number goes", "sequence", { loopCount: "x" }, null],
    ["a number where a word goes", "sequence", { aggression: 5 }, null],
    ["a text where a switch goes", "circuit", { loopMode: "loops" }, null],
    ["a zaap-tour field on a sequence", "sequence", { zaapTourSpending: 3 }, {}],
    ["an unset camp", "sequence", { campingMapId: null }, {}],
  ] as const)("%s → %j", (_name, scope, patch, want) => {
    expect(readPatch(scope, patch as Record<string, unknown>)).toEqual(want);
  });

  it("{autoSell: true} alone answers ok and writes nothing", async () => {
    answers.list_sequences = [{ id: "s1" }];
    expect(await dispatchOrder({ name: "settings", settings: { scope: "sequence", id: "s1", patch: { autoSell: true } } })).toEqual({ ok: true });
    expect(sent("save_settings")).toEqual([]);
  });

  it("a value of the wrong kind answers unknown_command before the backend is asked", async () => {
    expect(await dispatchOrder({ name: "settings", settings: { scope: "sequence", id: "s1", patch: { loopCount: "x" } } })).toEqual({ ok: false, error: "unknown_command" });
    expect(calls).toEqual([]);
  });

  it("an entity that does not exist here answers entity_unavailable", async () => {
    answers.list_sequences = [{ id: "s2" }];
    expect(await dispatchOrder({ name: "settings", settings: { scope: "sequence", id: "s1", patch: { loopCount: 3 } } })).toEqual({ ok: false, error: "entity_unavailable" });
    expect(await dispatchOrder({ name: "settings", settings: { scope: "hunt", id: "4", patch: { loopCount: 3 } } })).toEqual({ ok: false, error: "entity_unavailable" });
    expect(sent("save_settings")).toEqual([]);
  });

  it("a patch is laid over the stored settings", async () => {
    answers.list_sequences = [{ id: "s1" }];
    answers.load_settings = { loopCount: 4, harvestEnabled: false };
    expect(await dispatchOrder({ name: "settings", settings: { scope: "sequence", id: "s1", patch: { loopCount: 7 } } })).toEqual({ ok: true });
    await vi.waitFor(() => expect(sent("save_settings")).toHaveLength(1));
    expect(sent("save_settings")[0]!.args.options).toMatchObject({ loopCount: 7, harvestEnabled: false });
  });
});

describe("the stored limits", () => {
  it.each([
    [null, {}],
    ["{oops", {}],
    ['{"launch":false,"gains":"no"}', { launch: false }],
    ["[false]", {}],
  ])("%s reads as the defaults with %j", (text, over) => {
    expect(readLimits(text)).toEqual({ launch: true, settings: true, schedule: true, closeGame: true, gains: true, ...over });
  });
});
