// The lists the map, the library and the planning show: sequences, circuits (with fields derived
// from each circuit's members), footprints and usage counts. Each load is single-flight per kind,
// and only the newest load of a kind (or the first after an account switch) writes its answer.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { installRouteHooks } from "./hookSources";
import { routeHooks } from "./hooks";
import { hasReadableId, type CircuitRecord, type Json, type SequenceRecord } from "./shared";

export interface Closure extends Json {
  subareaIds?: number[];
  unreleased?: boolean;
}

export interface DerivedCircuit extends CircuitRecord {
  start_coords: unknown;
  allCoords: unknown[];
  resources: string[];
  sequencePositions: { name: string; coords: unknown; id: string; world?: number }[];
  sequenceIds: string[];
}

export interface WorldmapState {
  sequences: SequenceRecord[];
  circuits: DerivedCircuit[];
  footprints: unknown;
  usageCounts: Record<string, number>;
  sequencesLoaded: boolean;
  circuitsLoaded: boolean;
  footprintsLoaded: boolean;
  usageLoaded: boolean;
  seasonalSequenceIds: Set<string>;
  seasonalCircuitIds: Set<string>;
  activeSequences: SequenceRecord[];
  lockedSequences: SequenceRecord[];
  activeCircuits: DerivedCircuit[];
  lockedCircuits: DerivedCircuit[];
  seasonalClosures: Closure[];
  closedSubareaIds: Set<number>;
  unreleasedSubareaIds: Set<number>;
  loadSequences(force?: boolean): Promise<void>;
  loadCircuits(force?: boolean): Promise<void>;
  loadFootprints(force?: boolean): Promise<void>;
  loadUsage(force?: boolean): Promise<void>;
  refreshAfterSequencesChange(): Promise<void>;
  resetForAccountSwitch(): void;
}

type Kind = "sequences" | "circuits" | "footprints" | "usage";
const generation: Record<Kind, number> = { sequences: 0, circuits: 0, footprints: 0, usage: 0 };
const inFlight: Partial<Record<Kind, Promise<void>>> = {};
let account = 0;

/** One load of a kind: shared while it runs unless forced; `write` runs only while it is still the newest. */
function singleFlight(kind: Kind, force: boolean, body: (current: () => boolean) => Promise<void>): Promise<void> {
  const running = inFlight[kind];
  if (running && !force) return running;
  const mine = ++generation[kind];
  const myAccount = account;
  const current = () => generation[kind] === mine && account === myAccount;
  const p = body(current).finally(() => {
    if (inFlight[kind] === p) delete inFlight[kind];
  });
  inFlight[kind] = p;
  return p;
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);
const sameSet = <T,>(a: Set<T>, b: Set<T>): boolean => a.size === b.size && [...a].every((x) => b.has(x));

function seasonalCircuits(circuits: readonly DerivedCircuit[], seasonal: Set<string>): Set<string> {
  return new Set(circuits.filter((c) => c.sequenceIds.some((id) => seasonal.has(id))).map((c) => String(c.id)));
}

function closureSets(closures: Closure[]): { closed: Set<number>; unreleased: Set<number> } {
  const closed = new Set<number>();
  const unreleased = new Set<number>();
  for (const c of closures)
    for (const id of Array.isArray(c.subareaIds) ? c.subareaIds : []) {
      closed.add(id);
      if (c.unreleased) unreleased.add(id);
    }
  return { closed, unreleased };
}

const NOT_DERIVED = { start_coords: null, allCoords: [], resources: [], sequencePositions: [], sequenceIds: [] };

/** The fields a circuit gets from reading it in full; null or empty when that read fails, or when
 * the listed row has no readable id to read it by (the row is still listed, with its mark). */
async function deriveCircuit(record: CircuitRecord, byId: Map<string, SequenceRecord>): Promise<DerivedCircuit> {
  if (!hasReadableId(record)) return { ...record, ...NOT_DERIVED };
  try {
    const circuit = await backendApi.getCircuit(String(record.id));
    const members = (circuit.blocks as Json[]).filter((b) => b.type === "sequence" && typeof b.source === "string");
    const sequenceIds = members.map((b) => String(b.source));
    const known = sequenceIds.map((id) => byId.get(id)).filter((s): s is SequenceRecord => !!s);
    const allCoords = known.map((s) => s.start_coords).filter((c) => c !== null && c !== undefined);
    const resources = [...new Set(known.flatMap((s) => (Array.isArray(s.resources) ? (s.resources as unknown[]) : []).map((r) => String(r).toLowerCase())))];
    return {
      ...record,
      start_coords: allCoords[0] ?? null,
      allCoords,
      resources,
      sequencePositions: known.map((s) => ({ name: s.name, coords: s.start_coords ?? null, id: s.id, ...(typeof s.world_map === "number" ? { world: s.world_map } : {}) })),
      sequenceIds,
    };
  } catch {
    return { ...record, ...NOT_DERIVED };
  }
}

const EMPTY = {
  sequences: [],
  circuits: [],
  footprints: null,
  usageCounts: {},
  sequencesLoaded: false,
  circuitsLoaded: false,
  footprintsLoaded: false,
  usageLoaded: false,
  seasonalSequenceIds: new Set<string>(),
  seasonalCircuitIds: new Set<string>(),
  activeSequences: [],
  lockedSequences: [],
  activeCircuits: [],
  lockedCircuits: [],
  seasonalClosures: [],
  closedSubareaIds: new Set<number>(),
  unreleasedSubareaIds: new Set<number>(),
};

export const useWorldmapData = create<WorldmapState>((set, get) => ({
  ...EMPTY,

  loadSequences: (force = false) =>
    singleFlight("sequences", force, async (current) => {
      try {
        const [list, closures] = await Promise.all([
          backendApi.listSequences() as Promise<SequenceRecord[]>,
          (backendApi.getSeasonalClosures() as Promise<unknown>).then(
            (v) => (Array.isArray(v) ? (v as Closure[]) : (console.warn("⚠️ Territoires hors saison illisibles, rien n'est fermé :", v), [])),
            (err: unknown) => (console.warn("⚠️ Territoires hors saison illisibles, rien n'est fermé :", err), [] as Closure[]),
          ),
        ]);
        if (!current()) return;
        const s = get();
        const sequences = same(list, s.sequences) ? s.sequences : list;
        const seasonal = new Set(sequences.filter((q) => q.seasonal_closed === true && hasReadableId(q)).map((q) => String(q.id)));
        const seasonalSequenceIds = sameSet(seasonal, s.seasonalSequenceIds) ? s.seasonalSequenceIds : seasonal;
        const seasonalCircuitIds = seasonalCircuits(s.circuits, seasonalSequenceIds);
        const { closed, unreleased } = closureSets(closures);
        set({
          sequences,
          sequencesLoaded: true,
          seasonalSequenceIds,
          seasonalCircuitIds: sameSet(seasonalCircuitIds, s.seasonalCircuitIds) ? s.seasonalCircuitIds : seasonalCircuitIds,
          activeSequences: sequences === s.sequences && seasonalSequenceIds === s.seasonalSequenceIds ? s.activeSequences : sequences.filter((q) => !seasonalSequenceIds.has(String(q.id))),
          lockedSequences: sequences === s.sequences && seasonalSequenceIds === s.seasonalSequenceIds ? s.lockedSequences : sequences.filter((q) => seasonalSequenceIds.has(String(q.id))),
          seasonalClosures: same(closures, s.seasonalClosures) ? s.seasonalClosures : closures,
          closedSubareaIds: sameSet(closed, s.closedSubareaIds) ? s.closedSubareaIds : closed,
          unreleasedSubareaIds: sameSet(unreleased, s.unreleasedSubareaIds) ? s.unreleasedSubareaIds : unreleased,
        });
      } catch (err) {
        if (!current()) return;
        console.error("❌ Erreur chargement séquences (worldmap):", err);
        set({ sequences: [], sequencesLoaded: true, activeSequences: [], lockedSequences: [], seasonalSequenceIds: new Set() });
      }
    }),

  loadCircuits: (force = false) =>
    singleFlight("circuits", force, async (current) => {
      try {
        await get().loadSequences();
        const list = (await backendApi.listCircuits()) as CircuitRecord[];
        if (!current()) return;
        const byId = new Map<string, SequenceRecord>();
        for (const s of get().sequences) {
          if (hasReadableId(s)) byId.set(String(s.id), s);
          if (typeof s.filename === "string" && s.filename) byId.set(s.filename, s);
        }
        if (list.some((c) => Array.isArray(c.dungeon_ids) && c.dungeon_ids.length > 0)) await routeHooks.loadDungeons().catch(() => {});
        const derived = await Promise.all(list.map((c) => deriveCircuit(c, byId)));
        if (!current()) return;
        const s = get();
        if (same(derived, s.circuits) && s.circuitsLoaded) return;
        const seasonal = seasonalCircuits(derived, s.seasonalSequenceIds);
        set({
          circuits: derived,
          circuitsLoaded: true,
          seasonalCircuitIds: sameSet(seasonal, s.seasonalCircuitIds) ? s.seasonalCircuitIds : seasonal,
          activeCircuits: derived.filter((c) => !seasonal.has(String(c.id))),
          lockedCircuits: derived.filter((c) => seasonal.has(String(c.id))),
        });
      } catch (err) {
        if (!current()) return;
        console.error("❌ Erreur chargement circuits (worldmap):", err);
        set({ circuits: [], circuitsLoaded: true, activeCircuits: [], lockedCircuits: [], seasonalCircuitIds: new Set() });
      }
    }),

  loadFootprints: (force = false) =>
    singleFlight("footprints", force, async (current) => {
      try {
        const footprints = await backendApi.getSequencesFootprints();
        if (current()) set({ footprints: same(footprints, get().footprints) ? get().footprints : footprints, footprintsLoaded: true });
      } catch (err) {
        if (!current()) return;
        console.error("❌ Erreur chargement empreintes séquences (worldmap):", err);
        set({ footprints: null, footprintsLoaded: true });
      }
    }),

  loadUsage: (force = false) =>
    singleFlight("usage", force, async (current) => {
      try {
        const counts = ((await backendApi.getSequenceUsageCounts()) ?? {}) as Record<string, number>;
        if (current()) set({ usageCounts: same(counts, get().usageCounts) ? get().usageCounts : counts, usageLoaded: true });
      } catch (err) {
        if (!current()) return;
        console.error("❌ Erreur chargement compteurs d'usage (worldmap):", err);
        set({ usageCounts: {}, usageLoaded: true });
      }
    }),

  async refreshAfterSequencesChange() {
    await get().loadSequences(true);
    await Promise.all([get().circuitsLoaded ? get().loadCircuits(true) : Promise.resolve(), get().loadFootprints(true)]);
  },

  resetForAccountSwitch() {
    account++;
    for (const k of Object.keys(inFlight) as Kind[]) delete inFlight[k];
    set({ ...EMPTY, seasonalSequenceIds: new Set(), seasonalCircuitIds: new Set(), closedSubareaIds: new Set(), unreleasedSubareaIds: new Set() });
  },
}));

export const selectSequencesForWorld = (list: readonly SequenceRecord[], world: number): SequenceRecord[] => list.filter((s) => (s.world_map ?? 1) === world);
export const selectCircuitsForWorld = <T extends CircuitRecord>(list: readonly T[], world: number): T[] => list.filter((c) => (c.world_map ?? 1) === world);

// the seams the route stores call are filled once, before anything reads a list
installRouteHooks();
