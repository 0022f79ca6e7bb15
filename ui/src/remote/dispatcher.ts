// The phone's requests: reads of fixed backend commands on its behalf, and orders that act on the
// bot, the schedule or an entity's settings through the same flows as the desktop's controls.
// Every read and order is checked against the allow-lists and the user's limits first.
import { backendApi, invoke } from "../api/backend";
import { channel } from "../shell";
import { pauseBot, resumeBot, waitForStore } from "../bot/commands";
import { continueRun } from "../bot/endings";
import { entityOptions, startCharacterSync, startCommand } from "../bot/launch";
import { resolveEntity } from "../bot/relaunch";
import { useRunViewStore, type EntityKind } from "../bot/runView";
import { stopBot } from "../bot/stop";
import { inLaunchPhase, isInterruptionHeld, isStopHeld, isStopUnderway, useBotStore, type BotStoreState } from "../bot/store";
import { controlModel } from "../bot/controls";
import { checkMaintenanceStatus } from "../maintenance/status";
import { toUnattendedOptions } from "../settings/botOptions";
import { loadSettings, settingsEditorRegistry, settingsWritesSettled, updateEntitySettings } from "../settings/entitySettings";
import { cleanStoredRecord, mergeWithDefaults, settingsKey, zaapTourOptionsOf, zaapTourOptionsToStored } from "../settings/records";
import type { ResourceType } from "../settings/records";
import { alignedMemberBlocks, memberPauseFields } from "../circuit/blocks";
import { freshStrategy, useDungeonStrategy } from "../dungeons/strategy";
import { huntPlace } from "../hunts/places";
import { routeCloudHooks } from "../routes/hooks";
import { useCircuitStore } from "../routes/circuitStore";
import type { Block } from "../routes/shared";
import { reloadCharacters, useSyncedCharactersStore } from "../bot/characters";
import { tourCharacters } from "../zaapTour/launch";
import { loadTourOptions, useZaapTourOptions } from "../zaapTour/options";
import { useRemoteLimits, type Limits } from "./store";
import type { OrderOutcome, ReadOutcome } from "./connection";
import { isPlainObject, type Order, type RemoteSettings, type ScheduleOp, type StopChoices, type Target } from "./wire";

const ALWAYS = [
  "list_zones", "get_subarea_coords", "get_subareas_for_maps", "list_game_texts", "get_dungeon_rooms_seen", "list_bestiary",
  "list_subarea_monsters", "get_resource_map_markers", "get_transport_network", "get_transport_pictos", "get_bank_pois",
  "get_auction_house_pois", "list_worlds_refdata", "list_sequences", "get_sequences_footprints", "get_sequence_usage_counts",
  "list_circuits", "get_circuit", "list_all_circuit_schedules", "load_scope_settings", "load_settings", "get_sequence_builder_steps",
  "get_sequence_resources", "get_sequence", "get_sequence_monsters", "get_world_for_map", "list_world_levels", "list_level_doors",
  "list_map_levels", "get_journal_entries", "list_items_refdata", "list_item_types_refdata", "list_type_item_ids",
  "list_challenges_refdata", "list_fighter_refdata", "list_dungeons", "get_map_grids", "list_monster_drops", "get_seasonal_closures",
  "list_synced_characters", "active_zaap_map_ids",
  "compute_circuit_transport_batch", "compute_dungeon_readiness", "read_live_journal",
] as const;
const STATISTICS = [
  "get_session_history", "get_sessions_activity", "get_sessions_combats", "get_sessions_hunts", "get_sessions_dungeons",
  "get_dungeon_figures", "get_entity_figures", "get_sessions_blocks", "get_session_harvests", "get_auction_house_listings",
  "get_listing_counts", "get_kamas_balances", "get_lot_sales", "get_market_prices", "get_sale_candidates",
  "get_latest_market_prices", "get_combat_replay",
] as const;
const COMPUTATIONS = ["compute_usable_transports", "compute_zone_entries", "compute_optimized_path"] as const;
const EDITOR_OPS = ["editor_graph", "loop_return", "zaap_tour"];

/** Who may read what: one row per command, with the condition it needs. */
export type ReadRule = "always" | "gains" | "stopped" | "editor";
export const READ_RULES: ReadonlyMap<string, ReadRule> = new Map<string, ReadRule>([
  ...ALWAYS.map((c) => [c, "always"] as const),
  ...STATISTICS.map((c) => [c, "gains"] as const),
  ...COMPUTATIONS.map((c) => [c, "stopped"] as const),
  ["sequence_editor_request", "editor"],
]);

/** Bounds on what one read may ask of the backend (a reply past 64 chunks is refused anyway). */
export const READ_BOUNDS = Object.freeze({ sessionIds: 200, historyRows: 500, journalRows: 300 });

export const dispatcherTimings = { raceMs: 60_000, resumeWaitMs: 8_000, launchGraceMs: 2_000, launchMaxMs: 25_000 };

/** What the dispatcher needs of the screens around it; each lands with its screen. */
export const dispatcherHooks = {
  /** The dungeon screens' readiness: computed, joined or reused while stopped; the last one during a run. */
  dungeonReadiness: (fresh: boolean): Promise<unknown> => (fresh ? freshStrategy() : Promise.resolve(useDungeonStrategy.getState().answer)),
  /** The pending schedule alert and the running slot (null while the planning has not landed). */
  schedule: null as null | {
    setMaster(enabled: boolean): Promise<void>;
    act(op: "cancel_slot" | "snooze_slot", slotKey: string): Promise<OrderOutcome | null>;
  },
  /** Whether a scheduled run is active. */
  scheduledRunActive: (): boolean => false,
};

const bot = () => useBotStore.getState();
const limits = (): Limits => useRemoteLimits.getState().limits;
const isStopped = (s: BotStoreState) => s.botState === "stopped";

function race<T>(p: Promise<T>, ms = dispatcherTimings.raceMs): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("délai")), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

const positiveInt = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v > 0;

/** Arguments a read may pass as sent, or null when they would ask the backend for too much. */
export function boundedArgs(cmd: string, args: Record<string, unknown>): Record<string, unknown> | null {
  if (Array.isArray(args.sessionIds) && args.sessionIds.length > READ_BOUNDS.sessionIds) return null;
  if (cmd === "get_session_history") {
    if (args.unlimited === true) return null;
    if (typeof args.limit === "number" && args.limit > READ_BOUNDS.historyRows) return null;
  }
  if (cmd === "get_journal_entries") return { ...args, limit: positiveInt(args.limit) ? Math.min(args.limit, READ_BOUNDS.journalRows) : READ_BOUNDS.journalRows };
  return args;
}

/** Whether a read is allowed now: the list it is on, and that list's condition. */
export function readAllowed(cmd: string, args: Record<string, unknown>, s: BotStoreState = bot(), l: Limits = limits()): boolean {
  const rule = READ_RULES.get(cmd);
  if (!rule) return false;
  if (rule === "gains") return l.gains;
  if (rule === "stopped") return isStopped(s);
  if (rule === "editor") return isStopped(s) && isPlainObject(args.request) && EDITOR_OPS.includes(String(args.request.op));
  return true;
}

export const USABLE_TRANSPORTS_KEY = "pellmora.usableTransports.v3.";
/** The world's stored usable transports, read during a run instead of a computation. */
export function storedUsableTransports(world: unknown): unknown {
  let text: string | null = null;
  try {
    text = localStorage.getItem(USABLE_TRANSPORTS_KEY + String(world));
  } catch {
    text = null;
  }
  if (text === null) throw new Error("aucune liste enregistrée");
  const list: unknown = JSON.parse(text);
  if (list === null) return { prenables: null };
  if (!Array.isArray(list)) throw new Error("liste illisible");
  return {
    prenables: list.map((entry) => {
      if (typeof entry !== "string") throw new Error("liste illisible");
      const [type, xy, hint] = entry.split("|");
      const [x, y] = (xy ?? "").split(",").map(Number);
      if (!type || !Number.isFinite(x) || !Number.isFinite(y)) throw new Error("liste illisible");
      return { type, hint_id: hint ? Number(hint) : null, coords: [x, y] };
    }),
  };
}

// the live journal last published in the view: only that run and generation are read back
export interface LiveJournalRef {
  run: string;
  generation: number;
  roomMapId: number | null;
  moments: number;
}
let liveJournalRef: LiveJournalRef | null = null;
export const setLiveJournalRef = (ref: LiveJournalRef | null): void => {
  liveJournalRef = ref;
};

function readLiveJournal(args: Record<string, unknown>): unknown {
  const { run, generation, from } = args;
  if (typeof run !== "string" || !Number.isInteger(generation) || !Number.isInteger(from) || (from as number) < 0) throw new Error("arguments invalides");
  const feed = bot().liveFeed;
  const moments = feed.held?.moments;
  if (!feed.held || !liveJournalRef || !Array.isArray(moments) || feed.run !== liveJournalRef.run || feed.generation !== liveJournalRef.generation) throw new Error("aucun journal");
  const same = run === feed.run && generation === feed.generation;
  const start = same && (from as number) <= moments.length ? (from as number) : 0;
  return { ...feed.held, moments: moments.slice(start), run: feed.run, generation: feed.generation, start, room_map_id: feed.roomMapId };
}

async function runRead(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  if (cmd === "compute_usable_transports" && !isStopped(bot())) return storedUsableTransports(isPlainObject(args.request) ? args.request.world : args.world);
  if (cmd === "compute_dungeon_readiness") {
    const result = await race(dispatcherHooks.dungeonReadiness(isStopped(bot())));
    if (result === null || result === undefined) throw new Error("aucune préparation");
    return result;
  }
  if (!readAllowed(cmd, args)) throw new Error("refusé");
  if (cmd === "read_live_journal") return readLiveJournal(args);
  const bounded = boundedArgs(cmd, args);
  if (!bounded) throw new Error("refusé");
  if (cmd === "compute_circuit_transport_batch") {
    const pairs: unknown[] = [];
    const ch = channel<unknown>((m) => void pairs.push(m));
    const outcome = await race(invoke("compute_circuit_transport_batch", { ...bounded, onPair: ch }));
    return { outcome, pairs };
  }
  return race(invoke(cmd, bounded));
}

/** The read dispatcher: the command's JSON answer, or a failure. */
export async function dispatchRead(cmd: string, args: Record<string, unknown>): Promise<ReadOutcome> {
  try {
    const answer = await runRead(cmd, args);
    return { ok: true, json: JSON.stringify(answer ?? null) };
  } catch {
    return { ok: false };
  }
}

// ---- orders
const fail = (error: string): OrderOutcome => ({ ok: false, error });
const ok: OrderOutcome = { ok: true };

/** Session lock: a failure counts as not locked. */
const sessionLocked = async (): Promise<boolean> => (await backendApi.isSessionLocked().catch(() => false)) === true;

/** What a stop order would answer without stopping anything: null when the stop would go ahead. */
export function stopRefusal(s: BotStoreState = bot()): string | null {
  if (isStopUnderway(s) || inLaunchPhase(s)) return null;
  if (isStopHeld(s)) return "busy";
  if (isInterruptionHeld(s)) return null;
  if (isStopped(s)) return "not_running";
  return !controlModel(s).stop || controlModel(s).stop!.disabled ? "busy" : null;
}

export async function stopOrder(choices: StopChoices | null): Promise<OrderOutcome> {
  const s = bot();
  if (isStopUnderway(s)) return ok;
  const refused = stopRefusal(s);
  if (refused) return fail(refused);
  const closeGame = limits().closeGame && (choices ? choices.closeGame : true);
  const wrapUp = !!choices && (choices.sell || choices.deposit);
  if (inLaunchPhase(s)) {
    void stopBot({ closeGame });
    return ok;
  }
  if (isInterruptionHeld(s)) {
    if (s.botState === "paused") void stopBot({ closeGame });
    bot().clearInterrupted();
    return ok;
  }
  bot().set({ stopIntent: true });
  void stopBot({ closeGame, wrapUp });
  return ok;
}

export async function pauseOrder(): Promise<OrderOutcome> {
  const s = bot();
  if (isStopped(s)) return fail("not_running");
  if (s.botState === "paused") return ok;
  if (s.pauseCmdPending || !controlModel(s).pause || controlModel(s).pause!.disabled) return fail("busy");
  await pauseBot();
  return ok;
}

export async function resumeOrder(): Promise<OrderOutcome> {
  const s = bot();
  if (isStopped(s)) {
    if (isInterruptionHeld(s) && s.interruptReason !== "session_expired") {
      if (s.pauseCmdPending || s.launchPending) return fail("busy");
      if (await sessionLocked()) return fail("session_locked");
      await continueRun();
      return ok;
    }
    return fail("not_running");
  }
  if (s.botState === "running") return ok;
  if (await sessionLocked()) return fail("session_locked");
  const now = bot();
  if (now.pauseCmdPending || (!isInterruptionHeld(now) && !controlModel(now).resume)) return fail("busy");
  const refusals = now.resumeBlockedNonce;
  void resumeBot();
  const outcome = await waitForStore((x) => x.botState === "running" || x.resumeBlockedNonce !== refusals, dispatcherTimings.resumeWaitMs);
  return outcome && bot().botState === "running" ? ok : fail("resume_blocked");
}

let launching = false;
const busyForLaunch = (s: BotStoreState) => !isStopped(s) || s.launchPending || isStopUnderway(s) || dispatcherHooks.scheduledRunActive();

/** A launch from the phone: checks, then the start in the background, answered by what the bot store shows. */
export async function launchOrder(target: Target): Promise<OrderOutcome> {
  if (launching || busyForLaunch(bot())) return fail("already_running");
  launching = true;
  let actionStarted = false;
  try {
    let start: () => Promise<boolean>;
    if (target.kind === "sync") {
      if (target.id !== "character") return fail("entity_unavailable");
      start = startCharacterSync;
    } else {
      if ((target.kind === "zaapTour" || target.kind === "dungeon") && !/^\d+$/.test(target.id)) return fail("entity_unavailable");
      const found = await resolveEntity({ name: target.id, mode: target.kind as EntityKind, id: target.id }).catch(() => null);
      if (!found || "block" in found) return fail("entity_unavailable");
      const context = found.context;
      start = found.panel
        ? () => found.panel!.start(context, toUnattendedOptions({}, "phone", context.mode))
        : () => {
            useRunViewStore.getState().show(context);
            return startCommand({ kind: context.mode, entityId: context.id }, async () => {
              const options = toUnattendedOptions(await entityOptions(context.mode, context.id), "phone", context.mode);
              return backendApi.botStart(context.mode, context.id, options);
            });
          };
    }
    if (await sessionLocked()) return fail("session_locked");
    const status = await checkMaintenanceStatus().catch(() => ({ status: "offline" }));
    if (status.status !== "online") return fail("maintenance");
    if (busyForLaunch(bot())) return fail("already_running");
    bot().setLauncherError(null);
    const seq = bot().launchSeq;
    let returned = false;
    actionStarted = true;
    const action = start()
      .catch((err: unknown) => {
        console.warn("[Remote] lancement en échec", err);
        return false;
      })
      .finally(() => {
        returned = true;
        if (bot().launchSeq === seq && bot().launchPending && isStopped(bot())) bot().set({ launchPending: false });
        launching = false;
      });
    void action;
    const outcome = await new Promise<OrderOutcome>((resolve) => {
      const begun = Date.now();
      const tick = setInterval(() => {
        const s = bot();
        if (!isStopped(s)) return done(ok);
        if (s.launcherError) return done(fail("launch_failed"));
        if (returned && returnedAt === null) returnedAt = Date.now();
        if (returnedAt !== null && Date.now() - returnedAt >= dispatcherTimings.launchGraceMs) return done(fail("launch_failed"));
        if (Date.now() - begun >= dispatcherTimings.launchMaxMs) return done(returned ? fail("launch_failed") : ok);
      }, 50);
      let returnedAt: number | null = null;
      const done = (o: OrderOutcome) => {
        clearInterval(tick);
        resolve(o);
      };
    });
    return outcome;
  } finally {
    // refused before the start: the flag goes at once; otherwise when the action settles
    if (!actionStarted) launching = false;
  }
}

/** Fields the phone may change, by scope; the others are dropped. */
const ZAAP_TOUR_FIELDS = ["zaapTourSpending", "zaapTourOrder", "zaapTourShowDiscovered", "aggression", "disconnectOnFinish"];
const ENTITY_FIELDS = [
  "loopMode", "loopCount", "disconnectOnFinish", "endSale", "endDeposit", "depositChests", "guildChestTab", "prepareAtStart", "sale",
  "pausesEnabled", "pauseInterval", "pauseDuration", "pauseRandomVariance", "pauseDynamic", "pauseCloseGame", "pauseDurationRange",
  "pauseIntervalRange", "inventoryMode", "aggression", "combat", "harvestEnabled", "optimizedPath", "transportStrategy", "travelMode",
  "campingMapId", "campingReactionVariance", "disabledResourceTypes", "huntFinalFight", "huntOnStuck", "huntOpenChest", "dungeonOnDefeat",
  "dungeonDefeatsTolerated", "dungeonResetOnGiveUp", "dungeonLastRoom", "dungeonBossCapture", "saveZaap", "sessionDurationEnabled",
  "sessionDurationMinutes",
];
const kindOf = (v: unknown): string => (v === null ? "null" : Array.isArray(v) ? "array" : typeof v);

/**
 * The patch the phone may apply, read with the settings model's reader: allowed fields only, each
 * of the kind the model stores; null when one has the wrong kind.
 */
export function readPatch(scope: RemoteSettings["scope"], patch: Record<string, unknown>): Record<string, unknown> | null {
  const allowed = scope === "zaap_tour" ? ZAAP_TOUR_FIELDS : ENTITY_FIELDS;
  const kept: Record<string, unknown> = {};
  for (const key of allowed) if (Object.hasOwn(patch, key) && patch[key] !== undefined) kept[key] = patch[key];
  if (Object.keys(kept).length === 0) return {};
  const read = cleanStoredRecord(kept, scope as ResourceType) as Record<string, unknown>;
  for (const [key, value] of Object.entries(kept)) {
    if (!(key in read)) {
      // the reader drops what it cannot hold; only an unset camp or room may be dropped
      if (value === null && ["campingMapId", "dungeonLastRoom", "zaapTourOrder"].includes(key)) continue;
      return null;
    }
    if (kindOf(read[key]) !== kindOf(value)) return null;
  }
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(kept)) if (key in read) out[key] = read[key];
  return out;
}

async function entityKnown(settings: RemoteSettings): Promise<boolean> {
  const rows = async (list: Promise<unknown>) => {
    const v = await list;
    return (Array.isArray(v) ? v : []).map((r) => String((r as { id?: unknown })?.id ?? ""));
  };
  switch (settings.scope) {
    case "sequence":
      return (await rows(backendApi.listSequences())).includes(settings.id);
    case "circuit":
      return (await rows(backendApi.listCircuits())).includes(settings.id);
    case "circuit_sequence": {
      const [circuits, sequences] = await Promise.all([rows(backendApi.listCircuits()), rows(backendApi.listSequences())]);
      return memberOf(settings.id, circuits, sequences) !== null;
    }
    case "dungeon": {
      if (!/^\d+$/.test(settings.id)) return false;
      const list = await backendApi.listDungeons().catch(() => null);
      return !Array.isArray(list) || list.some((d) => String((d as { id?: unknown })?.id) === settings.id);
    }
    case "hunt":
      // the hunt's settings live under its place id, never under its map id
      return huntPlace(settings.id)?.id === settings.id;
    case "zaap_tour":
      if (!/^\d+$/.test(settings.id)) return false;
      if (!useSyncedCharactersStore.getState().loaded) await reloadCharacters();
      return tourCharacters().some((c) => String(c.characterId) === settings.id);
    default:
      return false;
  }
}

/** The circuit and sequence of a member key (circuit id, "_", sequence id); the longest circuit id wins. */
export function memberOf(key: string, circuits: readonly string[], sequences: readonly string[]): { circuitId: string; sequenceId: string } | null {
  const found = circuits
    .filter((c) => c && key.startsWith(`${c}_`) && sequences.includes(key.slice(c.length + 1)))
    .sort((a, b) => b.length - a.length)[0];
  return found === undefined ? null : { circuitId: found, sequenceId: key.slice(found.length + 1) };
}

/**
 * A member's pauses carried into its circuit: every sequence block of that sequence takes them, in
 * the editor when the circuit is open there, else in the stored circuit (then copied to the cloud).
 */
export async function alignCircuitMember(key: string): Promise<void> {
  const ids = (v: unknown) => (Array.isArray(v) ? v : []).map((r) => String((r as { id?: unknown })?.id ?? ""));
  const [circuits, sequences] = await Promise.all([backendApi.listCircuits().then(ids), backendApi.listSequences().then(ids)]);
  const member = memberOf(key, circuits, sequences);
  if (!member) return;
  const fields = memberPauseFields(mergeWithDefaults(await loadSettings("circuit_sequence", key), "circuit_sequence"));
  const editor = useCircuitStore.getState();
  const open = editor.selectedCircuit;
  if (open && open.id === member.circuitId) {
    // the editor saves its own change (800 ms later) and copies it to the cloud
    for (const b of open.blocks) if (b.type === "sequence" && b.source === member.sequenceId) editor.updateBlock(b.id, fields);
    return;
  }
  const circuit = (await backendApi.getCircuit(member.circuitId)) as { blocks?: unknown } & Record<string, unknown>;
  const blocks = alignedMemberBlocks(Array.isArray(circuit?.blocks) ? (circuit.blocks as Block[]) : [], member.sequenceId, fields);
  if (!blocks) return;
  await backendApi.saveCircuit({ ...circuit, blocks } as never);
  routeCloudHooks.flushCircuits();
}

/** The phone's settings patch laid over the entity's current settings. */
export async function applyRemoteSettings(settings: RemoteSettings): Promise<OrderOutcome> {
  const patch = readPatch(settings.scope, settings.patch);
  if (patch === null) return fail("unknown_command");
  if (!(await entityKnown(settings).catch(() => false))) return fail("entity_unavailable");
  if (Object.keys(patch).length === 0) return ok;
  const scope = settings.scope as ResourceType;
  try {
    await settingsWritesSettled(scope, settings.id);
    if (scope === "zaap_tour") {
      await updateEntitySettings(scope, settings.id, (_merged, stored) => zaapTourOptionsToStored(zaapTourOptionsOf({ ...stored, ...patch })));
    } else {
      await updateEntitySettings(scope, settings.id, (_merged, stored) => ({ ...stored, ...patch }));
    }
    if (scope === "circuit_sequence") await alignCircuitMember(settings.id);
    const key = settingsKey(scope, settings.id);
    await settingsEditorRegistry.reload(key);
    // a character's tour options held without an open screen are read again too
    if (scope === "zaap_tour" && useZaapTourOptions.getState().entries[settings.id] && !settingsEditorRegistry.keys().includes(key)) await loadTourOptions(settings.id, true);
    return ok;
  } catch (err) {
    console.warn("[Remote] réglages du téléphone non enregistrés", err);
    return fail("busy");
  }
}

async function scheduleOrder(op: ScheduleOp): Promise<OrderOutcome> {
  if (!limits().schedule) return fail("not_allowed");
  const planning = dispatcherHooks.schedule;
  if (op.op === "master") {
    if (!planning) return fail("slot_gone");
    await planning.setMaster(op.enabled);
    return ok;
  }
  return (planning && (await planning.act(op.op, op.slotKey))) ?? fail("slot_gone");
}

/** The order handler: every path answers a code, a thrown failure included. */
export async function dispatchOrder(order: Order): Promise<OrderOutcome> {
  try {
    switch (order.name) {
      case "schedule":
        return await scheduleOrder(order.schedule);
      case "settings":
        return limits().settings ? await applyRemoteSettings(order.settings) : fail("not_allowed");
    }
    if (!limits().launch) return fail("not_allowed");
    switch (order.name) {
      case "stop":
        return await stopOrder(order.stop);
      case "pause":
        return await pauseOrder();
      case "launch":
        return await launchOrder(order.target);
      default:
        return await resumeOrder();
    }
  } catch (err) {
    console.warn("[Remote] ordre en échec", order.name, err);
    return fail(order.name === "resume" ? "resume_blocked" : order.name === "launch" ? "launch_failed" : "busy");
  }
}

