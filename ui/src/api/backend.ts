// `backendApi`: one method per backend command the UI sends, over the page's shell layer.
import { channel, invoke as shellInvoke, type InvokeArgs } from "../shell";
import { COMMANDS, NULL_WHEN_LEFT_OUT, type CommandMethod } from "./commands";
import { onSequencesRefreshed } from "./refresh";

type Invoke = <T = unknown>(cmd: string, args?: InvokeArgs) => Promise<T>;
type Json = Record<string, unknown>;

let invokeImpl: Invoke = shellInvoke;
/** Tests swap the transport here. */
export function setInvoke(fn: Invoke): void {
  invokeImpl = fn;
}
export const invoke: Invoke = (cmd, args) => invokeImpl(cmd, args);

/** Seams that later screens fill: the settings model, the run store and the map data. */
export const backendHooks = {
  /** Resolves once the pending writes of that entity's bot settings have settled. */
  settingsWritesSettled: (_kind: "sequence" | "circuit", _id: string): Promise<void> => Promise.resolve(),
  /** Clears the recommended-restart reminder before a start. */
  clearRestartReminder: (): void => {},
  /** Enriches a copy of the options of `bot_start` (the launch flow's). */
  enrichBotStart: async (_mode: string, _configPath: string, options: Json): Promise<Json> => options,
  /** Tells the wrap-up store which end-of-run steps apply to this run. */
  noteRunExtras: (_extras: { sale: boolean; inventory: boolean }): void => {},
  /** Whether the signed-in account is an administrator (the start's `debug`). */
  isAdmin: (): boolean => false,
  /** The account's feature switches (null: the backend's defaults). */
  featureSwitches: (): Record<string, boolean> | null => null,
  /** Fills the stable identifiers of transport blocks from the transport network. */
  fillTransportBlocks: async (blocks: Json[]): Promise<Json[]> => blocks,
};

function argsOf(method: string, keys: readonly string[], values: unknown[]): Json {
  const args: Json = {};
  const nullable = NULL_WHEN_LEFT_OUT.has(method);
  keys.forEach((key, i) => {
    const v = values[i];
    if (v !== undefined) args[key] = v;
    else if (nullable) args[key] = null;
  });
  return args;
}

type PassThrough = { [M in CommandMethod]: (...args: unknown[]) => Promise<any> }; // eslint-disable-line @typescript-eslint/no-explicit-any

function passThrough(): PassThrough {
  const api = {} as PassThrough;
  for (const [method, [command, keys]] of Object.entries(COMMANDS)) {
    (api as Record<string, unknown>)[method] = (...values: unknown[]) => invoke(command, argsOf(method, keys, values));
  }
  return api;
}

const parseJsonText = (v: unknown): unknown => {
  if (typeof v !== "string") return v;
  try {
    return JSON.parse(v);
  } catch {
    return undefined;
  }
};

/** Blocks of a circuit stored before blocks existed: its sequences, then its pause and depot blocks. */
export function legacyBlocks(record: Json): Json[] {
  const items = Array.isArray(record.items) ? (record.items as Json[]) : [];
  const blocks: Json[] = items.map((item, index) => ({
    id: `seq_migrated_${index}`,
    type: "sequence",
    source: item.sequence_id ?? item.source,
    repeat: item.repeat_count ?? 1,
  }));
  const extra = parseJsonText(record.extra_blocks);
  for (const b of Array.isArray(extra) ? (extra as Json[]) : []) {
    if (b.type === "pause")
      blocks.push({
        id: b.id,
        type: "pause",
        durationMinutes: b.durationMinutes ?? 10,
        randomVariance: b.randomVariance ?? 0,
        disconnectDuringPause: b.disconnectDuringPause ?? false,
      });
    else if (b.type === "depot") blocks.push({ id: b.id, type: "depot", bank: b.bank ?? "nearest", depositAll: b.depositAll ?? true });
  }
  return blocks;
}

async function sliced<T>(mapIds: readonly unknown[], call: (slice: unknown[]) => Promise<T[]>, keyOf?: (row: T) => string): Promise<T[]> {
  if (mapIds.length === 0) return [];
  const rows: T[] = [];
  for (let i = 0; i < mapIds.length; i += 500) rows.push(...(await call(mapIds.slice(i, i + 500))));
  if (!keyOf) return rows;
  const merged = new Map<string, T>();
  for (const row of rows) merged.set(keyOf(row), row);
  return [...merged.values()];
}

// Optimized paths: shared while in flight, 32 results kept, emptied by every sequences:refreshed.
const OPTIMIZED_LIMIT = 32;
const IN_FLIGHT_MS = 30_000;
const optimized = { inFlight: new Map<string, Promise<unknown>>(), results: new Map<string, unknown>(), generation: 0 };
export function optimizedPathKey(sequenceId: string, disabledMapIds: readonly (string | number)[] = []): string {
  return [sequenceId, ...disabledMapIds.map(String).sort()].join("|");
}
onSequencesRefreshed(() => {
  optimized.inFlight.clear();
  optimized.results.clear();
  optimized.generation++;
});

const DELETED_SEQUENCES_KEY = "pellmora.deletedSequenceIds";
function rememberDeletedSequence(id: string): void {
  try {
    const raw = localStorage.getItem(DELETED_SEQUENCES_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    const list = (Array.isArray(parsed) ? parsed : []).filter((x) => x !== id);
    list.push(id);
    localStorage.setItem(DELETED_SEQUENCES_KEY, JSON.stringify(list.slice(-500)));
  } catch {
    // storage errors are ignored
  }
}

let keepAwakeChain: Promise<unknown> = Promise.resolve();

function editorRequest(failure: string, request: Json, read: (answer: unknown) => boolean = isObject): Promise<unknown> {
  return invoke("sequence_editor_request", { request }).then((answer) => {
    if (!read(answer)) throw new Error(failure);
    return answer;
  });
}
const isObject = (v: unknown) => typeof v === "object" && v !== null;

const base = passThrough();

export const backendApi = {
  ...base,

  async getCircuit(id: string): Promise<Json> {
    const record = ((await invoke<Json>("get_circuit", { id })) ?? {}) as Json;
    const exclusions = parseJsonText(record.transport_exclusions);
    const parsedBlocks = parseJsonText(record.blocks);
    let blocks = Array.isArray(parsedBlocks) ? (parsedBlocks as Json[]) : legacyBlocks(record);
    try {
      blocks = await backendHooks.fillTransportBlocks(blocks);
    } catch {
      // the blocks stay as they are
    }
    return {
      type: "circuit",
      id: record.id,
      name: record.name,
      bank: record.bank_strategy ?? record.bank ?? "nearest",
      blocks,
      transportExclusions: exclusions ?? {},
      loopClosed: record.loopClosed ?? record.loop_closed ?? false,
    };
  },

  saveCircuit(circuit: Json): Promise<unknown> {
    const blocks = Array.isArray(circuit.blocks) ? (circuit.blocks as Json[]) : [];
    const exclusions = (circuit.transportExclusions ?? {}) as Json;
    return invoke("save_circuit", {
      circuit: {
        ...circuit,
        bank_strategy: circuit.bank,
        items: blocks.filter((b) => b.type === "sequence").map((b) => ({ sequence_id: b.source, repeat_count: b.repeat })),
        blocks: JSON.stringify(blocks),
        transport_exclusions: Object.keys(exclusions).length > 0 ? JSON.stringify(exclusions) : null,
        extra_blocks: null,
      },
    });
  },

  getAccessRequirementsForMaps: (mapIds: readonly unknown[]) =>
    sliced<Json>(mapIds, (s) => invoke("get_access_requirements_for_maps", { mapIds: s }), (r) => String(r.id)),
  getPaidSubareasForMaps: (mapIds: readonly unknown[]) =>
    sliced<Json>(mapIds, (s) => invoke("get_paid_subareas_for_maps", { mapIds: s }), (r) => `${r.subareaId}:${r.worldMap ?? "x"}`),
  getSubareasForMaps: (mapIds: readonly unknown[]) => sliced<Json>(mapIds, (s) => invoke("get_subareas_for_maps", { mapIds: s })),

  /** The path finder takes the disabled map ids as texts. */
  computeOptimizedPath(sequenceId: string, mapIds: readonly (string | number)[] = []): Promise<unknown> {
    const disabledMapIds = mapIds.map(String);
    const key = optimizedPathKey(sequenceId, disabledMapIds);
    if (optimized.results.has(key)) return Promise.resolve(optimized.results.get(key));
    const pending = optimized.inFlight.get(key);
    if (pending) return pending;
    const generation = optimized.generation;
    const call = invoke("compute_optimized_path", { request: { sequenceId, disabledMapIds } }).then((result) => {
      if (optimized.generation === generation) {
        optimized.results.delete(key);
        optimized.results.set(key, result);
        while (optimized.results.size > OPTIMIZED_LIMIT) optimized.results.delete(optimized.results.keys().next().value!);
      }
      return result;
    });
    optimized.inFlight.set(key, call);
    const forget = () => {
      if (optimized.inFlight.get(key) === call) optimized.inFlight.delete(key);
    };
    const timer = setTimeout(forget, IN_FLIGHT_MS);
    void call.then(
      () => (clearTimeout(timer), forget()),
      () => (clearTimeout(timer), forget()),
    );
    return call;
  },
  peekOptimizedPath: (sequenceId: string, disabledMapIds: readonly (string | number)[] = []): unknown =>
    optimized.results.get(optimizedPathKey(sequenceId, disabledMapIds)),

  computeCircuitTransportBatch(chains: unknown, transportStrategy: unknown, onPair: (pair: unknown, connection: unknown) => void, scaleChains?: unknown[] | null) {
    const ch = channel<{ pair: unknown; connection: unknown }>((m) => onPair(m.pair, m.connection));
    return invoke("compute_circuit_transport_batch", {
      request: { chains, transportStrategy, scaleChains: scaleChains && scaleChains.length > 0 ? scaleChains : null },
      onPair: ch,
    });
  },

  sequenceEditorGraph: (world: unknown, place: unknown) =>
    editorRequest("table des passages illisible", place === null || place === undefined ? { op: "editor_graph", world } : { op: "editor_graph", world, place }),
  judgeSequenceChain: (steps: unknown, closed: boolean) => editorRequest("verdict illisible", { op: "judge_chain", steps, closed }),
  sequenceLoopReturn: (steps: unknown) => editorRequest("retour de boucle illisible", { op: "loop_return", steps }),
  optimizeTour: (targets: unknown, start: unknown, current: unknown, close = false) =>
    editorRequest("passe d'optimisation illisible", { op: "optimize_tour", targets, start, current, close }),
  // the bot refuses `scale_chains: null`: without chains the field is left out
  circuitOrder: (chains: unknown, candidates: unknown, strategy: unknown, scaleChains: unknown) =>
    editorRequest("ordre du circuit illisible", { op: "circuit_order", chains, candidates, strategy, ...(Array.isArray(scaleChains) && scaleChains.length > 0 ? { scale_chains: scaleChains } : {}) }),
  zaapTour: (fields: Json) => editorRequest("tour des zaaps illisible", { op: "zaap_tour", ...fields }),

  async deleteSequence(id: string): Promise<unknown> {
    await backendHooks.settingsWritesSettled("sequence", id);
    const answer = await invoke("delete_sequence", { id });
    rememberDeletedSequence(id);
    return answer;
  },
  async deleteCircuit(id: string): Promise<unknown> {
    await backendHooks.settingsWritesSettled("circuit", id);
    return invoke("delete_circuit", { id });
  },

  setKeepAwake(enabled: boolean): Promise<unknown> {
    const next = keepAwakeChain.then(
      () => invoke("set_keep_awake", { enabled }),
      () => invoke("set_keep_awake", { enabled }),
    );
    keepAwakeChain = next.catch(() => undefined);
    return next;
  },

  warmTransportWorker: (): Promise<void> => invoke("warm_transport_worker", {}).then(
    () => undefined,
    () => undefined,
  ),

  applyGameWindowSize: (resolution: unknown, waitSeconds = 0) =>
    invoke("apply_game_window_size", { resolution, waitSeconds: waitSeconds > 0 ? waitSeconds : null }),

  async botStart(mode: string, configPath: string, options: Json): Promise<unknown> {
    backendHooks.clearRestartReminder();
    const enriched = await backendHooks.enrichBotStart(mode, configPath, { ...options });
    backendHooks.noteRunExtras({ sale: enriched.autoSell === true, inventory: enriched.inventoryMode === "auto" });
    return invoke("bot_start", { mode, configPath, options: enriched });
  },
  botStartSync(): Promise<unknown> {
    backendHooks.clearRestartReminder();
    backendHooks.noteRunExtras({ sale: false, inventory: false });
    return invoke("bot_start_sync", { featureSwitches: backendHooks.featureSwitches(), debug: backendHooks.isAdmin() });
  },

  insertJournalEntry(timestamp: number, category: string, severity: string, message: string, detail?: string | null, sessionId?: string | null, eventCode?: string | null, params?: string | null) {
    return invoke("insert_journal_entry", {
      timestamp,
      category,
      severity,
      message,
      detail: detail ?? null,
      sessionId: sessionId ?? null,
      eventCode: eventCode ?? null,
      params: params ?? null,
    });
  },
};

export type BackendApi = typeof backendApi;

/** A circuit or sequence list indexed by both `id` and `filename`. */
export function entityIndex<T extends { id?: unknown; filename?: unknown }>(records: readonly T[]): Map<string, T> {
  const index = new Map<string, T>();
  for (const r of records) {
    if (r.id !== undefined && r.id !== null) index.set(String(r.id), r);
    if (r.filename !== undefined && r.filename !== null) index.set(String(r.filename), r);
  }
  return index;
}
