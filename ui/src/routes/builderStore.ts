// The sequence builder: the route the user draws (steps, loop, manual steps, zone tour), the
// worker's judgement of each crossing, the clicks of free mode over the walk graph, the
// optimisation pass and the guarded save into the local sequences document.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { t } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { writeSequenceWorldDefaults } from "../settings/entitySettings";
import { enqueueEditorRequest, UNAVAILABLE } from "./editorQueue";
import { lastSavedStamp, routeCloudHooks, routeHooks } from "./hooks";
import type { LevelDoor, PlaceGroup } from "../world/sources";
import { useNavigationGuard } from "./navigationGuard";
import { errorText, generateSequenceId, sameName, uuid, type Json, type SequenceRecord } from "./shared";
import { stepDirection, type Direction, type WalkGraph, type WalkStep } from "./walk";
import { useWorldmapData } from "./worldmapData";
import { builderResourceMaps, filterCategories } from "./builderResources";
import { RESOURCE_CATEGORIES, typesOf, type ResourceCategory } from "../mapscreen/resources";
import { useMapFilter } from "../mapscreen/mapFilter";

export const MAX_STEPS = 500;
export const MAX_NAME = 100;
export const AMBER_FROM = Math.round(MAX_STEPS * 0.8);

export interface BuilderStep {
  map_id: number;
  pos_x: number;
  pos_y: number;
  harvest: boolean;
  direction: Direction | null;
  zones: number[] | null;
  level: number;
}

/**
 * A zone of zone mode given by its cells rather than as a whole sub-area: the part of a sub-area
 * (or the place group) a level shows. `key` names it for the selection and the caches.
 */
export interface CellZone {
  key: string;
  subareaId: number | null;
  level: number;
  cells: [number, number][];
}
/** A zone of the selection: a whole sub-area by its id, or a zone given as cells. */
export type BuilderZone = number | CellZone;
export const zoneKey = (z: BuilderZone): string => (typeof z === "number" ? `subarea:${z}` : z.key);

export interface BuilderState {
  mode: "idle" | "create" | "edit";
  steps: BuilderStep[];
  name: string;
  builderMode: "free" | "zone";
  category: string | null;
  editingSequenceId: string | null;
  draftKey: string;
  loopClosed: boolean;
  manualSteps: BuilderStep[];
  zonesActive: boolean;
  excludedMapIds: number[];
  breaks: number[];
  pristineSig: string;
  saving: boolean;
  optimizeState: "idle" | "unavailable" | "done";
  optimizeGain: number;
  /** Zone mode: the zones chosen, and the cell the first click resolved to its map. */
  selectedZones: BuilderZone[];
  zoneStart: BuilderStep | null;
}

/** What the map screen tells the builder: the walk graph of the shown place, the view's level, the level passages, the doors. */
export const builderEnv = {
  graph: (): Promise<WalkGraph | null> => Promise.resolve(null),
  /** The walk graph of a level of the shown world: inside a place, or the exterior when the place is null. */
  graphAt: (_level: number, _place: string | null): Promise<WalkGraph | null> => Promise.resolve(null),
  /** The doors between the shown world's levels and the place groups they join. */
  doors: (): Promise<{ doors: LevelDoor[]; groups: PlaceGroup[] }> => Promise.resolve({ doors: [], groups: [] }),
  /** The places the view shows inside a level (null outside, or for the level's usual places). */
  shownPlaces: (): readonly string[] | null => null,
  /** The view crosses a door to its arrival. */
  crossDoor: (_door: LevelDoor): void => undefined,
  shownLevel: (): number => 0,
  placeResolved: (): boolean => true,
  /** Map-id pairs "a-b" that are passages between levels. */
  levelPassages: (): ReadonlySet<string> => new Set<string>(),
  /** The resource categories the builder's filter has on. */
  filterCategories: (): readonly string[] => filterCategories(useMapFilter.getState().activeTypes),
};

export type Verdict = { kind: "ok" } | { kind: "breaks"; breaks: number[]; detail: string | null } | { kind: "unavailable" };

export const signatureOf = (name: string, steps: readonly BuilderStep[]): string =>
  `${name}|${steps.map((s) => `${s.map_id}:${s.harvest ? 1 : 0}:${s.direction ?? ""}`).join(">")}`;

export const loadedLoopIsClosed = (steps: readonly BuilderStep[]): boolean =>
  steps.length > 0 && (steps[steps.length - 1]!.map_id === steps[0]!.map_id || steps[steps.length - 1]!.direction !== null);

const isClosedRoute = (s: Pick<BuilderState, "loopClosed" | "steps">): boolean => s.loopClosed || (s.steps.length >= 2 && loadedLoopIsClosed(s.steps));

/** The direction the bot leaves A by to reach B. */
export function directionBetween(a: BuilderStep, b: BuilderStep, passages: ReadonlySet<string> = builderEnv.levelPassages()): Direction | null {
  const dx = b.pos_x - a.pos_x;
  const dy = b.pos_y - a.pos_y;
  if (a.level === b.level && !passages.has(`${a.map_id}-${b.map_id}`)) return stepDirection(dx, dy);
  if (dx === 0 && dy === 0) return "bottom";
  if (dx >= 0 && Math.abs(dx) >= Math.abs(dy)) return "right";
  if (dx < 0 && Math.abs(dx) >= Math.abs(dy)) return "left";
  if (dy > 0) return "bottom";
  return "top";
}

/** Every step from `from` gets the direction towards its successor; the last one none. */
function relink(steps: BuilderStep[], from: number): BuilderStep[] {
  const passages = builderEnv.levelPassages();
  return steps.map((s, i) => (i < Math.max(0, from) ? s : { ...s, direction: i + 1 < steps.length ? directionBetween(s, steps[i + 1]!, passages) : null }));
}

const withZones = (s: BuilderStep): BuilderStep => ({ ...s, zones: s.zones ?? null });

export type SaveBlocked = { reason: string; title: string; description: string; values?: Json } | null;

/** The first reason the save is refused, in the order the button's tooltip tells them. */
export function saveBlocked(s: BuilderState, sequences: readonly SequenceRecord[] = useWorldmapData.getState().sequences): SaveBlocked {
  if (s.steps.length === 0) return { reason: "noSteps", title: "sequence.builderEmptyParcours", description: "saveBlocked.noStepsDesc" };
  if (s.steps.length > MAX_STEPS) return { reason: "overLimit", title: "saveBlocked.overLimitTitle", description: "saveBlocked.overLimitDesc", values: { max: MAX_STEPS } };
  if (!isClosedRoute(s)) return { reason: "loopOpen", title: "sequence.optimizeLoopOpenTitle", description: "sequence.optimizeLoopOpenText" };
  if (!s.editingSequenceId && sequences.some((q) => sameName(q.name, s.name)))
    return { reason: "nameDuplicate", title: "sequence.builderNameDuplicate", description: "saveBlocked.nameDuplicateDesc" };
  if (s.name.length > MAX_NAME) return { reason: "nameTooLong", title: "saveBlocked.nameTooLongTitle", description: "common.nameTooLong", values: { max: MAX_NAME } };
  if (signatureOf(s.name, s.steps) === s.pristineSig) return { reason: "unchanged", title: "saveBlocked.unchangedTitle", description: "saveBlocked.unchangedDesc" };
  return null;
}

const INITIAL: BuilderState = {
  mode: "idle",
  steps: [],
  name: "",
  builderMode: "free",
  category: null,
  editingSequenceId: null,
  draftKey: "",
  loopClosed: false,
  manualSteps: [],
  zonesActive: false,
  excludedMapIds: [],
  breaks: [],
  pristineSig: "",
  saving: false,
  optimizeState: "idle",
  optimizeGain: 0,
  selectedZones: [],
  zoneStart: null,
};

// the maps of each zone, read once per builder session
const zoneMaps = new Map<string, BuilderStep[]>();

/**
 * The maps of a zone given as cells: its cells resolved to maps on the zone's level, those holding
 * a resource of the filter's categories when any do, else all of them.
 */
export async function cellZoneMaps(zone: CellZone, world: number, categories: readonly string[]): Promise<BuilderStep[]> {
  let all = zoneMaps.get(zone.key);
  if (!all) {
    const answer = (await backendApi.resolveOutdoorMapIdsFromCoords(zone.cells, world, zone.level)) as Record<string, unknown> | null;
    const seen = new Set<number>();
    all = zone.cells.flatMap(([x, y]) => {
      const map = Number(answer?.[`${x},${y}`]);
      if (!Number.isFinite(map) || map <= 0 || seen.has(map)) return [];
      seen.add(map);
      return [{ map_id: map, pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level: zone.level }];
    });
    zoneMaps.set(zone.key, all);
  }
  const holding = categories.length > 0 ? await builderResourceMaps(categories, world, zone.level) : new Set<number>();
  const withResource = all.filter((m) => holding.has(m.map_id));
  return withResource.length > 0 ? withResource : all;
}

// the judge's outages are written once, until a judgement succeeds again
let judgeWasAvailable = true;
function judgeOutage(): void {
  if (judgeWasAvailable) emitJournalEvent("sequenceJudgeUnavailable");
  judgeWasAvailable = false;
}
/** Tests: the judge starts available. */
export const resetJudgeOutageForTests = (): void => void (judgeWasAvailable = true);

const botStopped = () => useBotStore.getState().botState === "stopped";
let actionSeq = 0;

/** Sends "judge_chain" through the editor queue; the answer is checked for shape. */
async function judge(steps: readonly BuilderStep[], closed: boolean): Promise<{ verdict: Verdict; zones: (number[] | null)[] | null }> {
  let answer: unknown;
  try {
    answer = await enqueueEditorRequest(() => backendApi.judgeSequenceChain(steps.map((s) => ({ map: s.map_id, direction: s.direction })), closed));
  } catch (err) {
    console.warn("[editor-judge] jugement impossible (ouvrier indisponible)", err);
    return { verdict: { kind: "unavailable" }, zones: null };
  }
  if (answer === UNAVAILABLE) return { verdict: { kind: "unavailable" }, zones: null };
  const a = answer as { zones?: unknown; breaks?: unknown; detail?: unknown };
  // a verdict without its zones or breaks says nothing: it is no judgement
  if (!Array.isArray(a.zones) || !Array.isArray(a.breaks) || !a.breaks.every((b) => !!b && typeof b === "object" && Number.isInteger((b as Json).to_step))) {
    console.warn("[editor-judge] jugement impossible (ouvrier indisponible)", new Error("verdict illisible"));
    return { verdict: { kind: "unavailable" }, zones: null };
  }
  const zones = a.zones as (number[] | null)[];
  const breaks = (a.breaks as Json[]).map((b) => Number(b.to_step));
  judgeWasAvailable = true;
  return { verdict: breaks.length > 0 ? { kind: "breaks", breaks, detail: typeof a.detail === "string" ? a.detail : null } : { kind: "ok" }, zones };
}

export interface BuilderActions {
  startCreate(category?: string | null): void;
  startEdit(sequenceId: string, category: string | null, options?: { name?: string; keepDraftKey?: boolean }): Promise<boolean>;
  reset(): void;
  clearSteps(): void;
  setBuilderMode(mode: "free" | "zone"): void;
  setZonesActive(on: boolean): void;
  setName(name: string): void;
  appendPath(steps: BuilderStep[]): boolean;
  appendManualMap(step: BuilderStep): boolean;
  excludeMap(mapId: number): void;
  loadTour(steps: BuilderStep[], keepManual?: boolean): void;
  restoreManual(): void;
  clearExcludedMaps(): void;
  resyncManualFromSteps(): void;
  removeStep(index: number): boolean;
  truncateFrom(index: number): void;
  closeLoop(connecting: BuilderStep[]): boolean;
  openLoop(): void;
  applyChainVerdict(judged: readonly BuilderStep[], verdict: Verdict, zones: (number[] | null)[] | null): void;
  rejudgeChain(options?: { skipIfStale?: boolean }): Promise<Verdict>;
  clickCell(x: number, y: number): Promise<void>;
  clickDoor(door: LevelDoor): Promise<void>;
  clickZone(zone: BuilderZone, x: number, y: number): Promise<void>;
  rightClickZone(zone: BuilderZone): Promise<void>;
  recomputeTour(): Promise<void>;
  rightClickCell(x: number, y: number): void;
  closeLoopAuto(): Promise<void>;
  optimizePass(close?: boolean): Promise<boolean>;
  save(): Promise<boolean>;
}

export type BuilderStore = BuilderState & BuilderActions;

export const useSequenceBuilderStore = create<BuilderStore>((set, get) => {
  const manualOf = (steps: readonly BuilderStep[], oldManual: readonly BuilderStep[], added: readonly BuilderStep[] = []): BuilderStep[] => {
    const byHand = new Set([...oldManual, ...added].map((s) => s.map_id));
    return steps.filter((s) => s.harvest || byHand.has(s.map_id)).map(withZones);
  };

  /** Judges the route plus new maps as an open chain (or closed, for a loop closure); answers the zones of the new maps or a refusal. */
  async function judgeExtension(extra: BuilderStep[], closed: boolean): Promise<{ ok: true; zones: (number[] | null)[] } | { ok: false; verdict: Verdict }> {
    const steps = get().steps;
    const chain = relink([...steps, ...extra], Math.max(0, steps.length - 1));
    if (closed && chain.length > 0) chain[chain.length - 1] = { ...chain[chain.length - 1]!, direction: directionBetween(chain[chain.length - 1]!, chain[0]!) };
    const { verdict, zones } = await judge(chain, closed);
    if (verdict.kind === "unavailable") return { ok: false, verdict };
    if (verdict.kind === "breaks" && verdict.breaks.some((b) => b >= steps.length || (closed && b === 0))) return { ok: false, verdict };
    return { ok: true, zones: (zones ?? []).slice(steps.length) };
  }

  /** A builder opening from idle works on a clean filter, with its category's types on. */
  const openFilter = (category: string | null): void => {
    if (get().mode !== "idle") return;
    const types = (RESOURCE_CATEGORIES as readonly string[]).includes(category ?? "") ? typesOf(category as ResourceCategory).map((r) => r.key) : [];
    useMapFilter.getState().saveForBuilder(types);
  };

  const stepOf = (m: { map: number; x: number; y: number; zone?: number | null }, level: number): BuilderStep => ({
    map_id: m.map,
    pos_x: m.x,
    pos_y: m.y,
    harvest: true,
    direction: null,
    zones: m.zone === null || m.zone === undefined ? null : [m.zone],
    level,
  });

  /** The place group a step stands in (null outside, or when no group holds its cell). */
  const placeOf = (st: BuilderStep, groups: readonly PlaceGroup[]): string | null =>
    st.level === 0 ? null : (groups.find((g) => g.level === st.level && g.cells.some(([x, y]) => x === st.pos_x && y === st.pos_y))?.id ?? null);

  /**
   * Walks the route from its last step to a door and through it: the crossing step stands on the
   * door's arrival cell at the target level. The extension is judged and appended; answers whether
   * it was.
   */
  async function walkThroughDoor(door: LevelDoor, groups: readonly PlaceGroup[]): Promise<boolean> {
    const steps = get().steps;
    const last = steps[steps.length - 1];
    if (!last || last.level !== door.level) return false;
    const graph = await builderEnv.graphAt(door.level, door.level === 0 ? null : (placeOf(last, groups) ?? door.fromGroup));
    if (!graph) return (judgeOutage(), false);
    const exits = graph.doorsFrom(door.mapId);
    if (exits.length === 0) return (emitJournalEvent("sequenceDoorNotPassage", { x: door.x, y: door.y }), false);
    const walk = last.map_id === door.mapId ? [] : graph.walk(last.map_id, last.zones, door.mapId);
    if (!walk) return false;
    const [ax, ay] = door.arrival ?? [door.x, door.y];
    const inside = door.targetLevel === 0 ? null : (door.toGroups?.[0] ?? null);
    const arrivalMap = (await builderEnv.graphAt(door.targetLevel, inside))?.mapAt(ax, ay);
    const exit = exits.find((e) => e.to === arrivalMap) ?? exits[0]!;
    const fromZone = walk.length > 0 ? walk[walk.length - 1]!.zone : (last.zones?.[0] ?? null);
    const arrivalZone = exit.zones.find(([f]) => fromZone === null || f === fromZone)?.[1] ?? null;
    const extra = [...walk.map((p) => stepOf(p, door.level)), stepOf({ map: exit.to, x: ax, y: ay, zone: arrivalZone }, door.targetLevel)];
    if (steps.length + extra.length > MAX_STEPS) return false;
    const judged = await judgeExtension(extra, false);
    if (get().steps !== steps) return false;
    if (!judged.ok) {
      if (judged.verdict.kind === "unavailable") return (judgeOutage(), false);
      const v = judged.verdict;
      // a break on the crossing itself is a door the bot cannot take
      const atDoor = v.kind === "breaks" && v.breaks.includes(steps.length + extra.length - 1);
      emitJournalEvent(atDoor ? "sequenceDoorNotPassage" : "sequenceStepRefused", { x: door.x, y: door.y }, v.kind === "breaks" && v.detail ? { detail: v.detail } : {});
      return false;
    }
    return get().appendPath(extra.map((e, i) => ({ ...e, zones: judged.zones[i] ?? e.zones })));
  }

  /** Brings a route that ends on another level to the shown one, through the nearest unconditioned door leading there. */
  async function bridgeTo(level: number): Promise<boolean> {
    const last = get().steps[get().steps.length - 1];
    if (!last) return false;
    const { doors, groups } = await builderEnv.doors();
    const places = builderEnv.shownPlaces();
    const from = placeOf(last, groups);
    const distance = (d: LevelDoor) => Math.abs(d.x - last.pos_x) + Math.abs(d.y - last.pos_y);
    const door = doors
      .filter(
        (d) =>
          d.level === last.level &&
          d.targetLevel === level &&
          !d.conditioned &&
          (last.level === 0 || d.fromGroup === null || d.fromGroup === from) &&
          (level === 0 || !places || places.length === 0 || (d.toGroups ?? []).some((g) => places.includes(g))),
      )
      .sort((a, b) => distance(a) - distance(b))[0];
    return door !== undefined && (await walkThroughDoor(door, groups));
  }

  return {
    ...INITIAL,

    startCreate(category = null) {
      openFilter(category);
      const state: BuilderState = { ...INITIAL, mode: "create", name: t("routes.library.newSequence"), builderMode: "zone", category, draftKey: uuid() };
      set({ ...state, pristineSig: signatureOf(state.name, []) });
    },

    async startEdit(sequenceId, category, options = {}) {
      const seq = useWorldmapData.getState().sequences.find((s) => s.id === sequenceId || s.filename === sequenceId);
      if (seq?.is_default === true || seq?.seasonal_closed === true) return false;
      const release = options.keepDraftKey ? useNavigationGuard.getState().holdExits() : null;
      try {
        const { useSequenceDetailStore } = await import("./sequenceDetail");
        const entry = await useSequenceDetailStore.getState().ensure(sequenceId, "steps");
        if (entry.status === "failed") return (emitJournalEvent("sequenceEditError"), false);
        if (entry.steps.length === 0) return (emitJournalEvent("sequenceEditEmpty"), false);
        let name = options.name;
        if (!name) {
          const blob = (await backendApi.loadSequencesBlob().catch(() => null)) as { sequences?: Json[] } | null;
          name = (blob?.sequences ?? []).find((e) => e.sequenceId === sequenceId)?.name as string | undefined;
        }
        name ||= t("routes.library.newSequence");
        const steps = entry.steps.map(withZones);
        openFilter(category);
        set({
          ...INITIAL,
          mode: "edit",
          builderMode: "free",
          category,
          editingSequenceId: sequenceId,
          draftKey: options.keepDraftKey ? get().draftKey || sequenceId : sequenceId,
          name,
          steps,
          loopClosed: loadedLoopIsClosed(steps),
          manualSteps: steps,
          pristineSig: signatureOf(name, steps),
        });
        void get().rejudgeChain({ skipIfStale: true });
        return true;
      } finally {
        release?.();
      }
    },

    reset() {
      zoneMaps.clear();
      const wasOpen = get().mode !== "idle";
      set({ ...INITIAL });
      // the map's filter comes back as it was before the builder opened
      if (wasOpen) useMapFilter.getState().restoreAfterBuilder();
    },
    clearSteps: () => set({ steps: [], manualSteps: [], breaks: [], loopClosed: false, zonesActive: false, excludedMapIds: [], optimizeState: "idle", optimizeGain: 0 }),
    setBuilderMode: (builderMode) => set({ builderMode }),
    setZonesActive: (zonesActive) => set({ zonesActive }),
    setName: (name) => set({ name }),

    appendPath(path) {
      const s = get();
      if (path.length === 0) return false;
      const last = s.steps[s.steps.length - 1];
      if (last && path[path.length - 1]!.map_id === last.map_id) return false;
      if (s.steps.length + path.length > MAX_STEPS) return false;
      const added = path.map((p) => ({ ...withZones(p), direction: null }));
      const steps = relink([...s.steps, ...added], s.steps.length - 1);
      set({ steps, manualSteps: manualOf(steps, s.manualSteps, added), optimizeState: "idle" });
      return true;
    },

    appendManualMap(step) {
      return get().appendPath([step]);
    },

    excludeMap(mapId) {
      const s = get();
      const i = s.manualSteps.findIndex((m) => m.map_id === mapId);
      const manualSteps = i < 0 ? s.manualSteps : s.manualSteps.filter((_, j) => j !== i).map((m, j) => (j === i - 1 ? { ...m, direction: null } : m));
      set({ excludedMapIds: s.excludedMapIds.includes(mapId) ? s.excludedMapIds : [...s.excludedMapIds, mapId], manualSteps });
    },

    loadTour(tour, keepManual = true) {
      const steps = tour.slice(0, MAX_STEPS).map(withZones);
      if (tour.length > MAX_STEPS && steps.length > 0) steps[steps.length - 1] = { ...steps[steps.length - 1]!, direction: null };
      set({ steps, loopClosed: steps.length > 0, breaks: [], manualSteps: keepManual ? get().manualSteps : manualOf(steps, []), zonesActive: true });
    },

    restoreManual() {
      const steps = relink(get().manualSteps.map(withZones), 0);
      set({ steps, loopClosed: false, breaks: [], zonesActive: false });
    },

    clearExcludedMaps: () => set({ excludedMapIds: [] }),
    resyncManualFromSteps: () => set({ manualSteps: manualOf(get().steps, get().manualSteps) }),

    removeStep(index) {
      const s = get();
      if (index < 0 || index >= s.steps.length) return false;
      const prev = s.steps[index - 1];
      const next = s.steps[index + 1];
      if (prev && next && prev.map_id !== next.map_id && directionBetween(prev, next) === null) return false;
      const steps = s.steps.filter((_, i) => i !== index).map((st, i) => (i >= index ? { ...st, zones: null } : st));
      const linked = relink(steps, Math.max(0, index - 1)).map((st, i, all) => (i === all.length - 1 ? { ...st, direction: null } : st));
      set({ steps: linked, loopClosed: false, manualSteps: linked, breaks: [] });
      return true;
    },

    truncateFrom(index) {
      const s = get();
      if (index < 0 || index >= s.steps.length) return;
      const steps = s.steps.slice(0, index).map((st, i, all) => (i === all.length - 1 ? { ...st, direction: null } : st));
      set({ steps, loopClosed: false, breaks: s.breaks.filter((b) => b < steps.length), manualSteps: manualOf(steps, s.manualSteps) });
      void get().rejudgeChain({ skipIfStale: true });
    },

    closeLoop(connecting) {
      const s = get();
      if (s.steps.length < 2) return false;
      const added = connecting.map((c) => ({ ...withZones(c), harvest: true }));
      const all = [...s.steps, ...added];
      const passages = builderEnv.levelPassages();
      const steps = all.map((st, i) => (i < s.steps.length - 1 ? st : { ...st, direction: directionBetween(st, all[(i + 1) % all.length]!, passages) }));
      set({ steps, loopClosed: true, manualSteps: manualOf(steps, s.manualSteps, added) });
      return true;
    },

    openLoop() {
      const s = get();
      const steps = s.steps.map((st, i, all) => (i === all.length - 1 ? { ...st, direction: null } : st));
      set({ steps, loopClosed: false, manualSteps: manualOf(steps, s.manualSteps), breaks: s.breaks.filter((b) => b < steps.length) });
      void get().rejudgeChain({ skipIfStale: true });
    },

    applyChainVerdict(judged, verdict, zones) {
      const s = get();
      if (verdict.kind === "unavailable") return void set({ breaks: [] });
      // a verdict speaks only of the steps it judged
      if (s.steps !== judged || !zones || zones.length !== s.steps.length) return;
      const steps = s.steps.map((st, i) => {
        const z = zones[i] ?? null;
        return JSON.stringify(z) === JSON.stringify(st.zones) ? st : { ...st, zones: z };
      });
      set({ steps, breaks: verdict.kind === "breaks" ? verdict.breaks : [] });
    },

    async rejudgeChain(options = {}) {
      const judged = get().steps;
      if (judged.length === 0) return (set({ breaks: [] }), { kind: "ok" });
      const seq = ++actionSeq;
      const { verdict, zones } = await judge(judged, isClosedRoute(get()));
      if (options.skipIfStale && (seq !== actionSeq || get().steps !== judged)) return { kind: "unavailable" };
      if (verdict.kind === "unavailable") judgeOutage();
      get().applyChainVerdict(judged, verdict, zones);
      return verdict;
    },

    async clickCell(x, y) {
      if (!botStopped() || get().mode === "idle") return;
      const s = get();
      const level = builderEnv.shownLevel();
      if (!builderEnv.placeResolved() && s.steps.length === 0) return void emitJournalEvent("sequencePlaceUnresolved");
      const index = s.steps.findIndex((st) => st.pos_x === x && st.pos_y === y && st.level === level);
      if (index >= 0) {
        if (index === 0 && s.steps.length >= 2 && !s.loopClosed) return get().closeLoopAuto();
        if (index === 0 && s.loopClosed) return get().openLoop();
        return;
      }
      const graph = await builderEnv.graph();
      if (!graph) return judgeOutage();
      const map = graph.mapAt(x, y);
      if (map === undefined) return;
      const seq = ++actionSeq;
      if (get().steps.length === 0) return void get().appendPath([stepOf({ map, x, y }, level)]);
      // a route left on another level is first brought here through a door
      if (get().steps[get().steps.length - 1]!.level !== level && (!(await bridgeTo(level)) || seq !== actionSeq)) return;
      const before = get().steps;
      const last = before[before.length - 1]!;
      if (last.level !== level) return;
      if (last.direction !== null && !get().loopClosed) return;
      const found = walkToCell(before, get().loopClosed, graph, map, level);
      const path = found && [...found.lead, ...found.walk];
      if (!path || path.length === 0 || before.length + path.length > MAX_STEPS) return;
      const extra = path.map((p) => stepOf(p, level));
      if (get().loopClosed) get().openLoop();
      const judged = await judgeExtension(extra, false);
      if (seq !== actionSeq || get().steps.length !== before.length) return;
      if (!judged.ok) {
        if (judged.verdict.kind === "unavailable") return judgeOutage();
        return void emitJournalEvent("sequenceStepRefused", { x, y }, judged.verdict.kind === "breaks" && judged.verdict.detail ? { detail: judged.verdict.detail } : {});
      }
      get().appendPath(extra.map((e, i) => ({ ...e, zones: judged.zones[i] ?? e.zones })));
    },

    async clickDoor(door) {
      if (!botStopped() || get().mode === "idle" || door.conditioned) return;
      const { groups } = await builderEnv.doors();
      const last = get().steps[get().steps.length - 1];
      // a route already beyond the door (or none yet) only moves the view
      const beyond = !last || (last.level === door.targetLevel && (door.targetLevel === 0 || (door.toGroups ?? []).includes(placeOf(last, groups) ?? "")));
      if (!beyond) {
        ++actionSeq;
        // a route left on another level first comes to the door's level
        if (last.level !== door.level && !(await bridgeTo(door.level))) return;
        if (!(await walkThroughDoor(door, groups))) return;
      }
      builderEnv.crossDoor(door);
    },

    async clickZone(zone, x, y) {
      if (!botStopped() || get().mode === "idle") return;
      const subareaId = typeof zone === "number" ? zone : zone.subareaId;
      if (subareaId !== null && useWorldmapData.getState().closedSubareaIds.has(subareaId)) return;
      const s = get();
      if (s.selectedZones.some((z) => zoneKey(z) === zoneKey(zone))) return;
      set({ selectedZones: [...s.selectedZones, zone] });
      if (s.selectedZones.length === 0 && s.steps.length === 0) {
        const level = builderEnv.shownLevel();
        try {
          const resolved = (await backendApi.resolveOutdoorMapIdsFromCoords([[x, y]], routeHooks.shownWorld(), level)) as Record<string, unknown> | null;
          const map = Number(resolved?.[`${x},${y}`]);
          if (Number.isFinite(map) && map > 0) {
            const start = stepOf({ map, x, y }, level);
            set({ manualSteps: [start], zoneStart: start });
          }
        } catch (err) {
          console.warn("⚠️ Case de départ non résolue :", err);
        }
      }
      await get().recomputeTour();
    },

    async rightClickZone(zone) {
      const s = get();
      const key = zoneKey(zone);
      if (!s.selectedZones.some((z) => zoneKey(z) === key)) return;
      const inside = new Set((zoneMaps.get(key) ?? []).map((m) => m.map_id));
      if (typeof zone !== "number") for (const [x, y] of zone.cells) for (const m of s.manualSteps) if (m.pos_x === x && m.pos_y === y && m.level === zone.level) inside.add(m.map_id);
      const excluded = s.manualSteps.filter((m) => inside.has(m.map_id)).map((m) => m.map_id);
      set({ selectedZones: s.selectedZones.filter((z) => zoneKey(z) !== key), excludedMapIds: [...new Set([...s.excludedMapIds, ...excluded])] });
      await get().recomputeTour();
    },

    async recomputeTour() {
      const seq = ++actionSeq;
      const s = get();
      const excluded = new Set(s.excludedMapIds);
      const manual = s.manualSteps.filter((m) => !excluded.has(m.map_id));
      if (s.selectedZones.length === 0) return manual.length > 0 ? get().restoreManual() : get().clearSteps();
      try {
        const perZone = await Promise.all(
          s.selectedZones.map(async (zone) => {
            if (typeof zone !== "number") return cellZoneMaps(zone, routeHooks.shownWorld(), builderEnv.filterCategories());
            const key = zoneKey(zone);
            if (!zoneMaps.has(key)) {
              const rows = (await backendApi.listSubareaResourceMaps({ subareaId: String(zone) })) as Json[];
              zoneMaps.set(key, (Array.isArray(rows) ? rows : []).map((r) => stepOf({ map: Number(r.id), x: Number(r.x), y: Number(r.y) }, builderEnv.shownLevel())));
            }
            return zoneMaps.get(key)!;
          }),
        );
        const targets = [...new Map([...perZone.flat(), ...manual].filter((m) => !excluded.has(m.map_id)).map((m) => [m.map_id, m])).values()];
        const targetIds = new Set(targets.map((m) => m.map_id));
        const start = s.steps.find((st) => targetIds.has(st.map_id) && !excluded.has(st.map_id)) ?? s.zoneStart ?? targets[0];
        if (!start) return;
        const answer = await backendApi.computeZoneTour({ mapIds: targets.map((m) => String(m.map_id)), startMapId: String(start.map_id) });
        if (seq !== actionSeq) return;
        if (!Array.isArray(answer) || answer.length === 0) return get().resyncManualFromSteps();
        get().loadTour(tourSteps(answer as Json[], start, excluded, targets));
        void get().rejudgeChain({ skipIfStale: true });
      } catch (err) {
        console.warn("Génération du parcours de zone échouée :", err);
        get().resyncManualFromSteps();
      }
    },

    rightClickCell(x, y) {
      const s = get();
      const level = builderEnv.shownLevel();
      let index = -1;
      s.steps.forEach((st, i) => {
        if (st.pos_x === x && st.pos_y === y && st.level === level) index = i;
      });
      if (index < 0) return;
      if (s.zonesActive) return get().excludeMap(s.steps[index]!.map_id);
      if (s.loopClosed) return;
      get().truncateFrom(index);
    },

    async closeLoopAuto() {
      const s = get();
      if (s.steps.length < 2 || s.loopClosed) return;
      const first = s.steps[0]!;
      const last = s.steps[s.steps.length - 1]!;
      const level = builderEnv.shownLevel();
      if (first.level !== level || last.level !== level) return void (await get().optimizePass(true));
      if (!builderEnv.placeResolved()) return void emitJournalEvent("sequencePlaceUnresolved");
      try {
        const graph = await builderEnv.graph();
        if (!graph) return judgeOutage();
        const walk = last.map_id === first.map_id ? [] : graph.walk(last.map_id, last.zones, first.map_id);
        if (!walk) return;
        // the walk ends on the first step, which the loop returns to
        const connecting = walk.slice(0, -1).map((p) => stepOf(p, level));
        const judged = await judgeExtension(connecting, true);
        if (get().steps !== s.steps) return;
        if (!judged.ok) {
          if (judged.verdict.kind === "unavailable") return judgeOutage();
          return void emitJournalEvent("sequenceStepRefused", { x: first.pos_x, y: first.pos_y }, judged.verdict.kind === "breaks" && judged.verdict.detail ? { detail: judged.verdict.detail } : {});
        }
        get().closeLoop(connecting.map((c, i) => ({ ...c, zones: judged.zones[i] ?? c.zones })));
      } catch (err) {
        console.error("Erreur fermeture de boucle (builder séquence):", err);
      }
    },

    async optimizePass(close = false) {
      const s = get();
      if (s.steps.length < 2) return false;
      if (!botStopped()) return (set({ optimizeState: "unavailable" }), false);
      const first = s.steps[0]!.map_id;
      const targets = [...new Set([first, ...s.steps.filter((st) => st.harvest).map((st) => st.map_id)])];
      const current = s.steps.map((st) => st.map_id);
      try {
        const answer = await enqueueEditorRequest(() => backendApi.optimizeTour(targets, first, current, close));
        if (get().steps !== s.steps) return false;
        if (answer === UNAVAILABLE || (answer as Json).unavailable === true) return (set({ optimizeState: "unavailable" }), false);
        const path = (answer as { path?: unknown }).path;
        if (path === null || !Array.isArray(path)) return (set({ optimizeState: "done" }), false);
        const tour = tourSteps(path as Json[], s.steps[0]!, new Set(s.excludedMapIds), s.steps);
        const gain = Math.max(0, s.steps.length - tour.length);
        get().loadTour(tour);
        set({ zonesActive: false, optimizeGain: s.optimizeGain + gain, optimizeState: "idle" });
        void get().rejudgeChain({ skipIfStale: true });
        return true;
      } catch (err) {
        console.error("Optimisation du parcours échouée :", err);
        return false;
      }
    },

    async save() {
      const s = get();
      if (s.saving) return false;
      const release = useNavigationGuard.getState().holdExits();
      set({ saving: true });
      try {
        return await saveRoute(s);
      } catch (err) {
        console.error("Erreur sauvegarde séquence:", err);
        emitJournalEvent("sequenceSaveError", undefined, { detail: errorText(err) });
        return false;
      } finally {
        set({ saving: false });
        release();
      }
    },
  };

  async function saveRoute(s: BuilderState): Promise<boolean> {
    if (s.steps.length === 0) return (emitJournalEvent("sequenceSaveEmpty"), false);
    if (s.steps.length > MAX_STEPS) return (emitJournalEvent("sequenceSaveTooLong", { count: s.steps.length, max: MAX_STEPS }), false);
    const invalid = (await backendApi.validateOutdoorMapIds(s.steps.map((st) => st.map_id))) as unknown[];
    if (Array.isArray(invalid) && invalid.length > 0) return (emitJournalEvent("sequenceSaveInvalidMaps", { count: invalid.length }), false);
    const { verdict } = await judge(s.steps, true);
    if (verdict.kind === "unavailable") return (emitJournalEvent("sequenceJudgeUnavailable"), false);
    if (verdict.kind === "breaks") return (emitJournalEvent("sequenceSaveImpossibleCrossings", { count: verdict.breaks.length }, verdict.detail ? { detail: verdict.detail } : {}), false);
    const sequenceId = s.editingSequenceId ?? generateSequenceId();
    const name = s.name.trim() || t("routes.library.newSequence");
    const entry = {
      sequenceId,
      name,
      description: s.category,
      isDefault: false,
      steps: s.steps.map((st, i) => ({ mapId: st.map_id, stepOrder: i + 1, direction: st.direction, actions: st.harvest ? null : '[{"name":"harvest","enabled":false}]' })),
    };
    const expectedMtimeMs = Number(await backendApi.sequencesMtimeMs(false)) || 0;
    const blob = ((await backendApi.loadSequencesBlob()) ?? { sequences: [] }) as { sequences?: Json[] };
    const entries = Array.isArray(blob.sequences) ? [...blob.sequences] : [];
    const at = entries.findIndex((e) => e.sequenceId === sequenceId);
    if (at >= 0) entries[at] = { ...entries[at], ...entry };
    else entries.push(entry);
    await backendApi.saveSequencesBlob({ ...blob, sequences: entries }, expectedMtimeMs, false);
    if (s.mode === "create") await writeSequenceWorldDefaults(sequenceId, routeHooks.shownWorld()).catch((err: unknown) => console.warn("⚠️ Réglages initiaux de la séquence non écrits :", err));
    const sameDraft = get().draftKey === s.draftKey;
    if (sameDraft) set({ mode: "edit", editingSequenceId: sequenceId });
    lastSavedStamp.touch();
    routeCloudHooks.flushSequences();
    await useWorldmapData.getState().loadSequences(true);
    const { useSequenceDetailStore } = await import("./sequenceDetail");
    void useSequenceDetailStore.getState().ensure(sequenceId, "complete").catch(() => undefined);
    emitJournalEvent("sequenceSaved", { name });
    if (get().draftKey === s.draftKey) set({ pristineSig: signatureOf(s.name, s.steps) });
    return true;
  }
});

/** Steps of a tour or optimisation path: its own cell, else one cell on from the previous one. */
export function tourSteps(path: readonly Json[], start: BuilderStep, excluded: ReadonlySet<number>, known: readonly BuilderStep[] = []): BuilderStep[] {
  const levels = new Map(known.map((k) => [k.map_id, k.level]));
  const out: BuilderStep[] = [];
  let prevX = start.pos_x;
  let prevY = start.pos_y;
  let prevDir: Direction | null = null;
  const move: Record<Direction, [number, number]> = { right: [1, 0], left: [-1, 0], bottom: [0, 1], top: [0, -1] };
  for (const p of path) {
    const id = Number(p.id);
    let x = typeof p.x === "number" ? p.x : prevX;
    let y = typeof p.y === "number" ? p.y : prevY;
    if (typeof p.x !== "number" && prevDir && out.length > 0) (x = prevX + move[prevDir][0]), (y = prevY + move[prevDir][1]);
    const direction = (typeof p.direction === "string" ? p.direction : null) as Direction | null;
    out.push({ map_id: id, pos_x: x, pos_y: y, harvest: p.transit !== true && !excluded.has(id), direction, zones: null, level: levels.get(id) ?? start.level });
    prevX = x;
    prevY = y;
    prevDir = direction;
  }
  return out;
}

/**
 * The walk a click on a map of the shown level would add: from the last step; on a closed loop,
 * from the last step to the route step nearest the map's cell on that level (the later step on a
 * tie), the `lead`, then on from there. Null when no walk exists.
 */
export function walkToCell(steps: readonly BuilderStep[], loopClosed: boolean, graph: WalkGraph, map: number, level: number): { lead: WalkStep[]; walk: WalkStep[] } | null {
  const last = steps[steps.length - 1];
  if (!last) return null;
  if (!loopClosed) {
    const walk = graph.walk(last.map_id, last.zones, map);
    return walk && { lead: [], walk };
  }
  const [x, y] = graph.cellOf(map) ?? [NaN, NaN];
  let nearest = -1;
  let best = Infinity;
  steps.forEach((st, i) => {
    const d = Math.abs(st.pos_x - x) + Math.abs(st.pos_y - y);
    if (st.level === level && d <= best) (best = d), (nearest = i);
  });
  if (nearest < 0) return null;
  const pivot = steps[nearest]!;
  const lead = nearest === steps.length - 1 ? [] : graph.walk(last.map_id, last.zones, pivot.map_id);
  if (!lead) return null;
  const arrival = lead.length > 0 ? lead[lead.length - 1]!.zone : null;
  const walk = graph.walk(pivot.map_id, lead.length > 0 ? (arrival === null ? null : [arrival]) : pivot.zones, map);
  return walk && { lead, walk };
}

/** The walk the next free-mode click on a cell would add, for the map to show: none, past the limit, or fine. */
export type WalkPreview = { cells: [number, number][]; kind: "ok" | "none" | "over"; resourceCells?: [number, number][] };
/** `resources`: the maps holding a resource of the filter; the walk's cells on them are highlighted. */
export function previewWalk(
  s: Pick<BuilderState, "mode" | "builderMode" | "steps" | "loopClosed">,
  graph: WalkGraph | null,
  x: number,
  y: number,
  level: number,
  resources: ReadonlySet<number> = new Set(),
): WalkPreview | null {
  if (s.mode === "idle" || s.builderMode !== "free" || !graph) return null;
  const last = s.steps[s.steps.length - 1];
  if (!last || last.level !== level || (last.direction !== null && !s.loopClosed)) return null;
  if (s.steps.some((st) => st.pos_x === x && st.pos_y === y && st.level === level)) return null;
  const map = graph.mapAt(x, y);
  const found = map === undefined ? null : walkToCell(s.steps, s.loopClosed, graph, map, level);
  if (!found || found.walk.length === 0) return { cells: [[x, y]], kind: "none" };
  const added = found.lead.length + found.walk.length;
  const cells = found.walk.map((p): [number, number] => [p.x, p.y]);
  const resourceCells = found.walk.filter((p) => resources.has(p.map)).map((p): [number, number] => [p.x, p.y]);
  return { cells, kind: s.steps.length + added > MAX_STEPS ? "over" : "ok", ...(resourceCells.length > 0 ? { resourceCells } : {}) };
}
/** The preview shown under the pointer (set by the map while the builder is open). */
export const useBuilderPreview = create<{ preview: WalkPreview | null }>(() => ({ preview: null }));

/** Maps the route leaves by different directions: the bot needs several passages there. */
export function complexMaps(steps: readonly BuilderStep[]): Set<number> {
  const ways = new Map<number, Set<Direction>>();
  for (const s of steps) if (s.direction) ways.set(s.map_id, (ways.get(s.map_id) ?? new Set()).add(s.direction));
  return new Set([...ways].filter(([, d]) => d.size > 1).map(([map]) => map));
}

export const isDirtyDraft = (s: BuilderState): boolean => signatureOf(s.name, s.steps) !== s.pristineSig;
