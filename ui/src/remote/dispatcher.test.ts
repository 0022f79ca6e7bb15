import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { closeGameSignal } from "../bot/stop";
import { resetBotStore, useBotStore, type BotState } from "../bot/store";
import { useSyncedCharactersStore } from "../bot/characters";
import { panelLaunchers } from "../bot/relaunch";
import { computeStrategy, resetStrategyForTests, useDungeonStrategy } from "../dungeons/strategy";
import { resetCircuitChainForTests, useCircuitStore } from "../routes/circuitStore";
import { routeCloudHooks } from "../routes/hooks";
import { resetSettingsModelForTests } from "../settings/entitySettings";
import { loadTourOptions, resetTourOptions, useZaapTourOptions } from "../zaapTour/options";
import { boundedArgs, dispatchOrder, dispatchRead, memberOf, readAllowed, readPatch, READ_RULES, USABLE_TRANSPORTS_KEY } from "./dispatcher";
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

  it.each([
    ["zaapTour", "Ana"],
    ["dungeon", "12b"],
  ] as const)("a %s launch with the id %s answers entity_unavailable before its panel is asked", async (kind, id) => {
    const availability = vi.fn(() => null);
    panelLaunchers[kind] = { availability, start: async () => true };
    try {
      expect(await dispatchOrder({ name: "launch", target: { kind, id } })).toEqual({ ok: false, error: "entity_unavailable" });
      expect(availability).not.toHaveBeenCalled();
    } finally {
      delete panelLaunchers[kind];
    }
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

describe("dungeon readiness for the phone", () => {
  beforeEach(() => resetStrategyForTests());
  const readiness = { dungeons: { "12": { mechanics: ["m"] } } };

  it("while stopped the dungeon screens' computation is run once and its fresh answer reused", async () => {
    answers.compute_dungeon_readiness = readiness;
    expect(await dispatchRead("compute_dungeon_readiness", {})).toEqual({ ok: true, json: JSON.stringify(readiness) });
    expect(await dispatchRead("compute_dungeon_readiness", {})).toEqual({ ok: true, json: JSON.stringify(readiness) });
    expect(sent("compute_dungeon_readiness")).toHaveLength(1);
  });

  it("while stopped a computation under way is joined, not started again", async () => {
    let answer!: (v: unknown) => void;
    setInvoke(((cmd: string) => {
      calls.push({ cmd, args: {} });
      return cmd === "compute_dungeon_readiness" ? new Promise((r) => (answer = r)) : Promise.resolve(null);
    }) as never);
    void computeStrategy();
    const read = dispatchRead("compute_dungeon_readiness", {});
    answer(readiness);
    expect(await read).toEqual({ ok: true, json: JSON.stringify(readiness) });
    await vi.waitFor(() => expect(useDungeonStrategy.getState().answer).toEqual(readiness));
    expect(sent("compute_dungeon_readiness")).toHaveLength(1);
  });

  it("during a run the last answer is used and nothing is computed; without one the read fails", async () => {
    state("running");
    expect(await dispatchRead("compute_dungeon_readiness", {})).toEqual({ ok: false });
    useDungeonStrategy.setState({ answer: readiness, stale: true });
    expect(await dispatchRead("compute_dungeon_readiness", {})).toEqual({ ok: true, json: JSON.stringify(readiness) });
    expect(sent("compute_dungeon_readiness")).toEqual([]);
  });

  it("a stale answer is computed again once the bot is stopped", async () => {
    useDungeonStrategy.setState({ answer: { dungeons: {} }, stale: true });
    answers.compute_dungeon_readiness = readiness;
    expect(await dispatchRead("compute_dungeon_readiness", {})).toEqual({ ok: true, json: JSON.stringify(readiness) });
    expect(sent("compute_dungeon_readiness")).toHaveLength(1);
  });
});

describe("settings of hunts, zaap tours and circuit members", () => {
  let stored: Map<string, Record<string, unknown>>;
  let circuits: Map<string, Record<string, unknown>>;
  beforeEach(() => {
    resetSettingsModelForTests();
    resetTourOptions();
    resetCircuitChainForTests();
    useCircuitStore.getState().resetForAccountSwitch();
    useSyncedCharactersStore.setState({ characters: [], loaded: false });
    stored = new Map();
    circuits = new Map();
    setInvoke((async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const key = `${String(args.resourceType)}:${String(args.resourceId)}`;
      switch (cmd) {
        case "load_settings":
          return stored.get(key) ?? {};
        case "save_settings":
          stored.set(key, args.options as Record<string, unknown>);
          return null;
        case "list_sequences":
          return [{ id: "s1" }, { id: "s2" }];
        case "list_circuits":
          return [...circuits.keys()].map((id) => ({ id }));
        case "get_circuit": {
          // the backend's record keeps its blocks as JSON text
          const c = circuits.get(String(args.id));
          return c && { ...c, blocks: JSON.stringify(c.blocks) };
        }
        case "save_circuit": {
          const c = args.circuit as Record<string, unknown>;
          circuits.set(String(c.id), { ...c, blocks: JSON.parse(String(c.blocks)) });
          return null;
        }
        case "list_synced_characters":
          return [{ characterId: 42, syncedAt: 1, name: "Ana" }];
        default:
          return answers[cmd] ?? null;
      }
    }) as never);
  });
  const settings = (scope: string, id: string, patch: Record<string, unknown>) => dispatchOrder({ name: "settings", settings: { scope, id, patch } } as never);

  it.each([
    ["hunt", "treasure-chest", { huntOpenChest: false }, { ok: true }],
    ["hunt", "nowhere", { huntOpenChest: false }, { ok: false, error: "entity_unavailable" }],
    ["hunt", "128452097", { huntOpenChest: false }, { ok: false, error: "entity_unavailable" }],
    ["zaap_tour", "42", { zaapTourSpending: "economic" }, { ok: true }],
    ["zaap_tour", "43", { zaapTourSpending: "economic" }, { ok: false, error: "entity_unavailable" }],
    ["zaap_tour", "4x2", { zaapTourSpending: "economic" }, { ok: false, error: "entity_unavailable" }],
  ] as const)("%s %s → %j", async (scope, id, patch, want) => {
    expect(await settings(scope, id, patch)).toEqual(want);
    expect(sent("save_settings")).toHaveLength(want.ok ? 1 : 0);
  });

  it("a zaap tour's options are read and saved by the tour's own reader, and a held entry is read again", async () => {
    stored.set("zaap_tour:42", { zaapTourSpending: "free", zaapTourShowDiscovered: true, disconnectOnFinish: false });
    await loadTourOptions("42");
    expect(await settings("zaap_tour", "42", { zaapTourSpending: "balanced", aggression: "fight" })).toEqual({ ok: true });
    expect(stored.get("zaap_tour:42")).toEqual({ zaapTourSpending: "balanced", zaapTourShowDiscovered: true, disconnectOnFinish: false, aggression: "fight" });
    expect(useZaapTourOptions.getState().entries["42"]!.options).toMatchObject({ spending: "balanced", aggression: "fight", showDiscovered: true });
  });

  const paused = { pausesEnabled: true, pauseIntervalRange: [2, 4], pauseDurationRange: [10, 20] };
  const aligned = { pauseEvery: 2, pauseEveryRange: [2, 4], pauseDuration: 15, pauseRandomVariance: 33 };

  it("a member's pauses go into every block of that sequence in the stored circuit, which is copied to the cloud", async () => {
    const flush = vi.spyOn(routeCloudHooks, "flushCircuits");
    circuits.set("c1", {
      type: "circuit", id: "c1", name: "Tour", bank: "nearest", loopClosed: false,
      blocks: [
        { id: "b1", type: "sequence", source: "s1", repeat: 2 },
        { id: "b2", type: "sequence", source: "s2", repeat: 1 },
        { id: "b3", type: "sequence", source: "s1", repeat: 1, ...aligned },
      ],
    });
    expect(await settings("circuit_sequence", "c1_s1", paused)).toEqual({ ok: true });
    expect((circuits.get("c1")!.blocks as unknown[])).toEqual([
      { id: "b1", type: "sequence", source: "s1", repeat: 2, ...aligned },
      { id: "b2", type: "sequence", source: "s2", repeat: 1 },
      { id: "b3", type: "sequence", source: "s1", repeat: 1, ...aligned },
    ]);
    expect(flush).toHaveBeenCalledTimes(1);
    // the same pauses again change nothing and save nothing
    expect(await settings("circuit_sequence", "c1_s1", { pauseDurationRange: [10, 20] })).toEqual({ ok: true });
    expect(sent("save_circuit")).toHaveLength(1);
    flush.mockRestore();
  });

  it("pauses switched off carry zeros", async () => {
    circuits.set("c1", { type: "circuit", id: "c1", blocks: [{ id: "b1", type: "sequence", source: "s1", repeat: 1, ...aligned }] });
    expect(await settings("circuit_sequence", "c1_s1", { pausesEnabled: false })).toEqual({ ok: true });
    expect((circuits.get("c1")!.blocks as Record<string, unknown>[])[0]).toMatchObject({ pauseEvery: 0, pauseEveryRange: [0, 0], pauseDuration: 0, pauseRandomVariance: 0 });
  });

  it("a circuit open in the editor is changed there and saved by its autosave", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    circuits.set("c1", { type: "circuit", id: "c1", name: "Tour", bank: "nearest", loopClosed: false, blocks: [{ id: "b1", type: "sequence", source: "s1", repeat: 1 }] });
    await useCircuitStore.getState().selectCircuit("c1");
    expect(await settings("circuit_sequence", "c1_s1", paused)).toEqual({ ok: true });
    expect(useCircuitStore.getState().selectedCircuit!.blocks[0]).toEqual({ id: "b1", type: "sequence", source: "s1", repeat: 1, ...aligned });
    expect(sent("save_circuit")).toEqual([]);
    await vi.advanceTimersByTimeAsync(800);
    expect(sent("save_circuit")).toHaveLength(1);
    expect((circuits.get("c1")!.blocks as unknown[])[0]).toMatchObject(aligned);
  });

  it.each([
    ["c1_s3", "a sequence that does not exist"],
    ["c2_s1", "a circuit that does not exist"],
    ["c1s1", "a key without its separator"],
  ])("%s (%s) answers entity_unavailable", async (key) => {
    circuits.set("c1", { type: "circuit", id: "c1", blocks: [] });
    expect(await settings("circuit_sequence", key, paused)).toEqual({ ok: false, error: "entity_unavailable" });
    expect(sent("save_settings")).toEqual([]);
  });

  it("the longest circuit id that prefixes a member key wins", () => {
    expect(memberOf("c1_x_s1", ["c1", "c1_x"], ["x_s1", "s1"])).toEqual({ circuitId: "c1_x", sequenceId: "s1" });
    expect(memberOf("c1_x_s1", ["c1", "c1_x"], ["x_s1"])).toEqual({ circuitId: "c1", sequenceId: "x_s1" });
    expect(memberOf("c1_s1", [""], ["c1_s1"])).toBeNull();
  });
});
