// The circuit editor's own state beside the circuit store: the selected block, the insert
// position, the computed legs (streamed by the backend, cached by leg key) and the order passes.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useCircuitStore } from "../routes/circuitStore";
import { enqueueEditorRequest, UNAVAILABLE } from "../routes/editorQueue";
import type { Block, SequenceRecord } from "../routes/shared";
import { exhaustiveOrders, legCache, neighbourOrders, orderRequest, orderSignature, passGain, readConnection, readOrderAnswer, transportPlan, usesScaleChains, type Connection, type MemberPosition, type PlannedLeg, type TransportPlan } from "./plan";

export type LegState = { status: "computing"; last?: Connection } | { status: "done"; connection: Connection } | { status: "notFound" };

export interface DungeonRow {
  id: number;
  nameId: number | null;
  entranceMapId: number | null;
  worldMap: number;
  coords: [number, number] | null;
  rooms: number;
}

export interface FlowState {
  /** The selected node of the diagram: a block id, or a computed leg's node (`legNodeId`). */
  selectedBlockId: string | null;
  /** The diagram node under the pointer, in the diagram or on the map. */
  hoveredNodeId: string | null;
  insertAt: number | null;
  paletteAttention: number;
  /** Leg results by leg key. */
  legs: Record<string, LegState>;
  dungeons: DungeonRow[];
  dungeonNames: Record<number, string>;
  strategy: string;
  optimizedPath: boolean;
  order: { state: "idle" | "running" | "exhausted" | "unavailable"; message: string | null; startS: number | null; gainedS: number; seen: string[] };
}

const INITIAL: FlowState = {
  selectedBlockId: null,
  hoveredNodeId: null,
  insertAt: null,
  paletteAttention: 0,
  legs: {},
  dungeons: [],
  dungeonNames: {},
  strategy: "3",
  optimizedPath: true,
  order: { state: "idle", message: null, startS: null, gainedS: 0, seen: [] },
};

export const useFlowStore = create<FlowState>(() => ({ ...INITIAL }));
export const resetFlow = (keep: Partial<FlowState> = {}): void => useFlowStore.setState({ ...INITIAL, ...keep });

/** The diagram node of a computed leg (its automatic transport marker), by the leg's key. */
export const legNodeId = (key: string): string => `leg:${key}`;
export const isLegNode = (id: string | null): id is string => id !== null && id.startsWith("leg:");

/** Reports the node under the pointer; leaving reports nothing only when it is still the one left. */
export function hoverNode(id: string | null, leaving?: string): void {
  if (id === null && leaving !== undefined && useFlowStore.getState().hoveredNodeId !== leaving) return;
  if (useFlowStore.getState().hoveredNodeId !== id) useFlowStore.setState({ hoveredNodeId: id });
}

/** Where a member is, from the lists the editor knows. */
export function positionOf(b: Block, sequences: readonly SequenceRecord[], dungeons: readonly DungeonRow[]): MemberPosition | null {
  if (b.type === "sequence") {
    const s = sequences.find((q) => q.id === b.source || q.filename === b.source);
    if (!s) return null;
    const coords = Array.isArray(s.start_coords) ? (s.start_coords as [number, number]) : null;
    const world = Number(s.world_map ?? 1) || 1;
    if (typeof s.first_map_id === "number") return { end: { map: s.first_map_id }, coords, world };
    return coords ? { end: { coords, world }, coords, world } : null;
  }
  if (b.type === "dungeon") {
    const d = dungeons.find((x) => String(x.id) === String(b.dungeonId));
    return d && d.entranceMapId !== null ? { end: { map: d.entranceMapId }, coords: d.coords, world: d.worldMap } : null;
  }
  return null;
}

export function currentPlan(blocks?: readonly Block[]): TransportPlan {
  const c = useCircuitStore.getState();
  const f = useFlowStore.getState();
  const list = blocks ?? c.selectedCircuit?.blocks ?? [];
  return transportPlan(list, (b) => positionOf(b, c.sequences, f.dungeons), f.strategy, blocks ? true : c.selectedCircuit?.loopClosed === true);
}

export const legTimings = { maxResends: 2 };
let generation = 0;

/** Computes the legs of the plan that are not cached; a newer plan makes the older one's answers ignored. */
export async function computeLegs(plan: TransportPlan = currentPlan()): Promise<void> {
  const mine = ++generation;
  const legs: Record<string, LegState> = {};
  const missing: PlannedLeg[] = [];
  for (const l of plan.active) {
    const cached = legCache.get(l.key);
    if (cached) legs[l.key] = { status: "done", connection: cached };
    else {
      legs[l.key] = { status: "computing", last: legCache.findLoose(l.key) };
      missing.push(l);
    }
  }
  useFlowStore.setState({ legs });
  let todo = missing;
  for (let attempt = 0; todo.length > 0 && attempt <= legTimings.maxResends; attempt++) {
    const answered = new Set<string>();
    let complete = true;
    try {
      const chains = todo.map((l) => l.leg);
      const strategy = useFlowStore.getState().strategy;
      const scale = usesScaleChains(strategy) ? plan.active.map((l) => l.leg) : null;
      const batch = todo;
      const answer = (await backendApi.computeCircuitTransportBatch(chains, strategy, (pair, connection) => {
        if (mine !== generation) return;
        const leg = batch[Number(pair)];
        const read = readConnection(connection);
        if (!leg) return;
        answered.add(leg.key);
        if (!read || read.unreachable) {
          console.warn("[transport] jambe injoignable selon le moteur, rien n'est tracé : ", leg.key);
          return void useFlowStore.setState((s) => ({ legs: { ...s.legs, [leg.key]: { status: "notFound" } } }));
        }
        legCache.set(leg.key, read);
        useFlowStore.setState((s) => ({ legs: { ...s.legs, [leg.key]: { status: "done", connection: read } } }));
      }, scale)) as { complete?: unknown } | null;
      complete = answer?.complete !== false;
    } catch (err) {
      if (mine === generation) console.error("Erreur transport batch:", err);
      complete = true;
    }
    if (mine !== generation) return;
    todo = todo.filter((l) => !answered.has(l.key));
    if (todo.length === 0) break;
    // a leg the answer left out (a batch "complete" or out of resends) ends as not found
    if (complete || attempt === legTimings.maxResends) {
      console.warn(`[transport] ${todo.length} jambe(s) sans réponse, repli provisoire`);
      useFlowStore.setState((s) => ({ legs: { ...s.legs, ...Object.fromEntries(todo.map((l) => [l.key, { status: "notFound" } as LegState])) } }));
      break;
    }
    console.warn(`[transport] ${todo.length} jambe(s) sans réponse, repli provisoire (relance prévue)`);
  }
}

/** The connections of the plan's legs as far as they are known, for the gauge. */
export function knownConnections(plan: TransportPlan): (Connection | null)[] {
  const legs = useFlowStore.getState().legs;
  return plan.active.map((l) => {
    const s = legs[l.key];
    return s?.status === "done" ? s.connection : null;
  });
}

/** One order pass: the bot scores the candidate orders and the best one is applied. Answers whether it reordered. */
export async function orderPass(): Promise<boolean> {
  const store = useCircuitStore.getState();
  const circuit = store.selectedCircuit;
  if (!circuit) return false;
  const setOrder = (patch: Partial<FlowState["order"]>) => useFlowStore.setState((s) => ({ order: { ...s.order, ...patch } }));
  if (useBotStore.getState().botState !== "stopped") return setOrder({ state: "unavailable", message: "sequence.optimizeUnavailable" }), false;
  const before = orderSignature(circuit.blocks);
  const strategy = useFlowStore.getState().strategy;
  const plan = (b: readonly Block[]) => currentPlan(b);
  const ask = async (candidates: Block[][]) => {
    const req = orderRequest(candidates, plan);
    const scale = usesScaleChains(strategy) ? plan(circuit.blocks).active.map((l) => l.leg) : [];
    const answer = await enqueueEditorRequest(() => backendApi.circuitOrder(req.chains, req.candidates, strategy, scale));
    return answer === UNAVAILABLE ? UNAVAILABLE : readOrderAnswer(answer, candidates.length);
  };
  setOrder({ state: "running" });
  try {
    let candidates = neighbourOrders(circuit.blocks);
    if (candidates.length < 2) return setOrder({ state: "exhausted", message: "circuit.orderAlreadyBest" }), false;
    let answer = await ask(candidates);
    if (answer !== UNAVAILABLE && answer.best === null && answer.totals.some((x) => x !== null)) {
      candidates = exhaustiveOrders(circuit.blocks);
      answer = await ask(candidates);
    }
    if (answer === UNAVAILABLE) return setOrder({ state: "unavailable", message: "sequence.optimizeUnavailable" }), false;
    const now = useCircuitStore.getState().selectedCircuit;
    if (!now || orderSignature(now.blocks) !== before) return setOrder({ state: "idle" }), false;
    const startS = useFlowStore.getState().order.startS ?? answer.totals[0]?.time_s ?? null;
    if (answer.best === null || answer.best === 0) return setOrder({ state: "exhausted", message: "circuit.orderDone", startS }), false;
    const best = candidates[answer.best]!;
    const sig = orderSignature(best);
    const seen = useFlowStore.getState().order.seen;
    if (seen.includes(sig)) return setOrder({ state: "exhausted", message: "circuit.orderDone", startS }), false;
    store.reorderBlocks(best);
    setOrder({ state: "idle", message: null, startS, gainedS: useFlowStore.getState().order.gainedS + passGain(answer), seen: [...seen, before, sig] });
    return true;
  } catch (err) {
    console.error("Optimisation de l'ordre du circuit échouée :", err);
    setOrder({ state: "idle" });
    return false;
  }
}
