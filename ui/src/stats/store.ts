// The statistics overlay's store: its context, the base loads (each standing alone), the period
// and filters, the axis, the selected session, the bounded per-session caches and deletion.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";
import { groupCombats, type CombatRecord } from "./combat";
import { groupDungeonRuns, groupHunts, type DungeonRun, type Hunt } from "./runs";
import { noteSessionDataChanged } from "./entityFigures";
import { recentSessionHistory, wholeSessionHistory } from "./history";
import { emptyActivity, groupActivity, groupBySession, loadInto, SessionCache, type Activity } from "./loading";
import { automaticPeriod, mergeById, readRows, sortNewestFirst, type Period, type SessionRow } from "./sessions";

export type ContextType = "global" | "sequence" | "circuit" | "dungeon" | "hunt";
export interface StatsContext {
  sourceFile: string | null;
  name: string;
  type: ContextType;
  sessionId?: string | null;
}
export type Axis = "global" | "harvest" | "combat" | "hunts" | "dungeons" | "inventory" | "bestiary" | "sale";
/** The axes this overlay draws; the others come with their own views. */
export const AXES: readonly Axis[] = ["global", "harvest", "combat", "hunts", "dungeons", "inventory", "bestiary", "sale"];

export interface StatsData {
  /** The history of the context, newest first; it alone decides whether there are sessions. */
  sessions: SessionRow[];
  summary: Record<string, unknown> | null;
  /** Harvest quantity and kamas per resource type; null when their load failed. */
  dbTotals: Record<string, number> | null;
  dbValues: Record<string, number> | null;
}

export interface StatsState {
  context: StatsContext | null;
  data: StatsData | null;
  historyFailed: boolean;
  period: Period;
  periodChosen: boolean;
  errorsOnly: boolean;
  hideNoGain: boolean;
  axis: Axis;
  selectedId: string | null;
  lastSelectedId: string | null;
  /** Raised whenever a cache gains entries (views recompute). */
  cacheVersion: number;
  loadingSessions: boolean;
  breadcrumbDate: string | null;

  open(context: StatsContext): void;
  close(): void;
  reload(): Promise<void>;
  reloadAfterStop(): Promise<void>;
  setPeriod(p: Period): void;
  setErrorsOnly(v: boolean): void;
  setHideNoGain(v: boolean): void;
  resetFilters(now?: number): void;
  setAxis(a: Axis): void;
  select(id: string | null): void;
  ensureSessions(rows: readonly SessionRow[]): Promise<void>;
  ensureSelected(row: SessionRow): Promise<void>;
  /** Loads the combats of the rows (the window of a set view, or the selected session). */
  ensureCombats(rows: readonly SessionRow[]): Promise<void>;
  /** Loads the dungeon runs or the hunts of the rows. */
  ensureRuns(rows: readonly SessionRow[], kind: "dungeons" | "hunts"): Promise<void>;
  deleteSession(id: string): Promise<boolean>;
}

/** The caches live beside the store: large maps that only the version counter announces. */
export const caches = {
  activity: new SessionCache<Activity>(),
  blocks: new SessionCache<Record<string, unknown>[]>(),
  harvests: new SessionCache<Record<string, number> | null>(),
  combats: new SessionCache<CombatRecord[]>(),
  dungeons: new SessionCache<DungeonRun[]>(),
  hunts: new SessionCache<Hunt[]>(),
};
/** A reset (new context, close) raises the epoch: answers of older loads are dropped. */
let epoch = 0;
/** Sessions loaded since the last history read (a running one is loaded once per read). */
let loadedSinceRead = new Set<string>();
let pending: SessionRow[] = [];
let pumping = false;
/** Sessions whose per-session lists are being read, per list (a second want does not ask again). */
const inFlight = new Map<unknown, Set<string>>();

const resourceMap = (v: unknown): Record<string, number> => {
  const out: Record<string, number> = {};
  if (v && typeof v === "object" && !Array.isArray(v)) for (const [k, n] of Object.entries(v)) if (typeof n === "number" && Number.isFinite(n)) out[k] = n;
  return out;
};
const settle = <T>(p: Promise<T>, what: string): Promise<T | null> =>
  p.catch((err: unknown) => {
    console.warn(`⚠️ Statistiques : ${what} non lu(e)s :`, err);
    return null;
  });

function resetCaches(): void {
  epoch++;
  caches.activity.clear();
  caches.blocks.clear();
  caches.harvests.clear();
  caches.combats.clear();
  caches.dungeons.clear();
  caches.hunts.clear();
  loadedSinceRead = new Set();
  pending = [];
}

export const useStatsStore = create<StatsState>((set, get) => {
  async function loadBase(full: boolean): Promise<void> {
    const e = epoch;
    const ctx = get().context;
    if (!ctx) return;
    const source = ctx.type === "global" ? null : ctx.sourceFile;
    const [history, summary, totals, values] = await Promise.all([
      (full ? wholeSessionHistory(source, null) : recentSessionHistory(20, source)).then(readRows, (err: unknown) => {
        console.warn("❌ Statistiques : historique des sessions non lu :", err);
        return null;
      }),
      settle(backendApi.getSessionSummary(source) as Promise<unknown>, "résumé"),
      settle(backendApi.getHarvestTotalsByResource(source) as Promise<unknown>, "totaux de récolte"),
      settle(backendApi.getHarvestValuesByResource(source) as Promise<unknown>, "valeurs de récolte"),
    ]);
    if (e !== epoch) return;
    const before = get().data;
    if (history === null) {
      // the history decides: without it, what was shown stays
      if (!before) set({ data: { sessions: [], summary: null, dbTotals: null, dbValues: null }, historyFailed: true });
      return;
    }
    loadedSinceRead = new Set();
    const sessions = full || !before ? sortNewestFirst(history) : mergeById(before.sessions, history);
    const data: StatsData = {
      sessions,
      summary: summary && typeof summary === "object" ? (summary as Record<string, unknown>) : null,
      dbTotals: totals === null ? null : resourceMap(totals),
      dbValues: values === null ? null : resourceMap(values),
    };
    const s = get();
    const patch: Partial<StatsState> = { data, historyFailed: false };
    if (!s.periodChosen) patch.period = automaticPeriod(sessions, s.hideNoGain, Date.now());
    // the session the opener asked for is selected once the history holds it
    if (ctx.sessionId && sessions.some((r) => r.id === ctx.sessionId)) {
      patch.selectedId = ctx.sessionId;
      patch.lastSelectedId = ctx.sessionId;
      patch.context = { ...ctx, sessionId: null };
    }
    set(patch);
  }

  async function pump(): Promise<void> {
    if (pumping) return;
    pumping = true;
    const e = epoch;
    try {
      for (;;) {
        if (e !== epoch) return;
        const todo = pending.filter((r) => caches.activity.needs(r) && !loadedSinceRead.has(r.id));
        if (!todo.length) return;
        set({ loadingSessions: true });
        const page = todo.slice(0, 200);
        await loadInto(
          caches.activity,
          page,
          async (ids) => groupActivity(await backendApi.getSessionsActivity(ids), ids),
          emptyActivity,
          () => e === epoch,
        );
        if (e !== epoch) return;
        for (const r of page) loadedSinceRead.add(r.id);
        set((s) => ({ cacheVersion: s.cacheVersion + 1 }));
      }
    } finally {
      pumping = false;
      if (e === epoch) set({ loadingSessions: false });
      // a reset during the flight leaves the newer wants to a fresh pump
      if (e !== epoch && pending.length) void pump();
    }
  }

  /** Loads a per-session list for the rows that lack it, in pages, each page announced. */
  async function ensureList<T>(cache: SessionCache<T[]>, rows: readonly SessionRow[], fetch: (ids: string[]) => Promise<Map<string, T[]>>): Promise<void> {
    const e = epoch;
    let flying = inFlight.get(cache);
    if (!flying) inFlight.set(cache, (flying = new Set()));
    const missing = rows.filter((r) => cache.needs(r) && !flying.has(r.id));
    if (!missing.length) return;
    for (const r of missing) flying.add(r.id);
    await loadInto(cache, missing, fetch, () => [], () => e === epoch, () => set((s) => ({ cacheVersion: s.cacheVersion + 1 }))).finally(() => {
      for (const r of missing) flying.delete(r.id);
    });
  }

  return {
    context: null,
    data: null,
    historyFailed: false,
    period: "30d",
    periodChosen: false,
    errorsOnly: false,
    hideNoGain: true,
    axis: "global",
    selectedId: null,
    lastSelectedId: null,
    cacheVersion: 0,
    loadingSessions: false,
    breadcrumbDate: null,

    open(context) {
      resetCaches();
      const entity = context.type !== "global" && !!context.sourceFile;
      set({
        context,
        data: null,
        historyFailed: false,
        selectedId: null,
        lastSelectedId: null,
        breadcrumbDate: null,
        loadingSessions: false,
        ...(entity
          ? { period: "all" as Period, periodChosen: true, errorsOnly: false, hideNoGain: false, axis: (context.type === "dungeon" ? "dungeons" : context.type === "hunt" ? "hunts" : "global") as Axis }
          : { periodChosen: false, errorsOnly: false, hideNoGain: true, axis: "global" as Axis }),
      });
      void loadBase(true);
    },
    close() {
      resetCaches();
      set({ context: null, data: null, selectedId: null, lastSelectedId: null, breadcrumbDate: null });
    },
    reload: () => loadBase(true),
    reloadAfterStop: () => loadBase(false),
    setPeriod: (period) => set({ period, periodChosen: true }),
    setErrorsOnly: (errorsOnly) => set({ errorsOnly }),
    setHideNoGain: (hideNoGain) => set({ hideNoGain }),
    resetFilters(now = Date.now()) {
      const rows = get().data?.sessions ?? [];
      set({ period: automaticPeriod(rows, true, now), periodChosen: false, errorsOnly: false, hideNoGain: true });
    },
    setAxis: (axis) => set({ axis }),
    select(id) {
      const s = get();
      const next = id !== null && id === s.selectedId ? null : id;
      set({ selectedId: next, lastSelectedId: next ?? s.lastSelectedId });
    },
    ensureSessions(rows) {
      pending = [...rows];
      return pump();
    },
    async ensureSelected(row) {
      const e = epoch;
      const wants: Promise<void>[] = [];
      if (!caches.blocks.has(row.id) || caches.blocks.needs(row))
        wants.push(loadInto(caches.blocks, [row], async (ids) => groupBySession(await backendApi.getSessionsBlocks(ids), ids), () => [], () => e === epoch));
      if (!caches.harvests.has(row.id) || caches.harvests.needs(row))
        wants.push(
          loadInto(
            caches.harvests,
            [row],
            async (ids) => new Map([[ids[0]!, resourceMap(await backendApi.getSessionHarvests(ids[0]!))]]),
            () => null,
            () => e === epoch,
          ),
        );
      if (!wants.length) return;
      await Promise.all(wants);
      if (e === epoch) set((s) => ({ cacheVersion: s.cacheVersion + 1 }));
    },
    ensureCombats: (rows) => ensureList(caches.combats, rows, async (ids) => groupCombats(await backendApi.getSessionsCombats(ids), ids)),
    ensureRuns: (rows, kind) =>
      kind === "dungeons"
        ? ensureList(caches.dungeons, rows, async (ids) => groupDungeonRuns(await backendApi.getSessionsDungeons(ids), ids))
        : ensureList(caches.hunts, rows, async (ids) => groupHunts(await backendApi.getSessionsHunts(ids), ids)),
    async deleteSession(id) {
      const e = epoch;
      try {
        await backendApi.deleteSession(id);
      } catch (err) {
        console.warn("❌ Échec suppression de la session:", err);
        return false;
      }
      if (e !== epoch) return true;
      for (const c of Object.values(caches)) c.delete(id);
      const s = get();
      set({
        data: s.data ? { ...s.data, sessions: s.data.sessions.filter((r) => r.id !== id) } : s.data,
        selectedId: s.selectedId === id ? null : s.selectedId,
        lastSelectedId: s.lastSelectedId === id ? null : s.lastSelectedId,
        cacheVersion: s.cacheVersion + 1,
      });
      noteSessionDataChanged("hunt");
      return true;
    },
  };
});

/** Opens the statistics for all sessions (no source) or one entity, optionally on one session. */
export function openStats(sourceFile: string | null, name: string, type: ContextType, sessionId: string | null = null): void {
  useStatsStore.getState().open({ sourceFile, name, type, sessionId });
  useAppStore.getState().openOverlay("stats");
}

/** The activity of a session when loaded. */
export const activityOf = (id: string): Activity | undefined => caches.activity.peek(id);
/** The combats of a session when loaded. */
export const combatsOf = (id: string): CombatRecord[] | undefined => caches.combats.peek(id);
export const dungeonRunsOf = (id: string): DungeonRun[] | undefined => caches.dungeons.peek(id);
export const huntsOf = (id: string): Hunt[] | undefined => caches.hunts.peek(id);
