// Figures of entities (sequences, circuits, hunt places, dungeons) over all their sessions: one
// shared load per application, kept until a run ends, a session is deleted or the account changes;
// and the helpers of cards and catalogues (figure slots, sorts and sections).
import { backendApi } from "../api/backend";
import { registerAccountService } from "../auth/services";
import { rate } from "./format";
import { pagesOf } from "./loading";
import { onStoppedHistory } from "./uploads";

export interface EntityFigures {
  kamasPerHour: number | null;
  xpPerHour: number | null;
  unitSeconds: number | null;
  resourcesPerHour: number | null;
  unitsDone: number | null;
  unitsStarted: number | null;
  sessions: number | null;
  kamasPerUnit: number | null;
  xpPerUnit: number | null;
}
/** Figures still loading. */
export const PENDING = "pending" as const;
export type FiguresEntry = EntityFigures | typeof PENDING | undefined;

type Row = Record<string, unknown>;
const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const rows = (v: unknown): Row[] => (Array.isArray(v) ? (v as Row[]).filter((r) => !!r && typeof r === "object") : []);

/** The key of a route row: "hunt://<map id>" as is, the id of a "db://" source, else none. */
export function routeFiguresKey(source: unknown): string | null {
  if (typeof source !== "string") return null;
  if (source.startsWith("hunt://")) return source;
  if (source.startsWith("db://") && source.length > 5) return source.slice(5);
  return null;
}

/** Route figures summed per key; hunt places count their hunts (started, won). */
export function routeFigures(answer: unknown, hunts: (sessionIds: string[]) => { started: number; won: number }): Map<string, EntityFigures> {
  const sums = new Map<string, { kamas: number; played: number; loops: number; harvest: number; xp: number; sessions: number; huntIds: string[]; hunt: boolean }>();
  for (const r of rows(answer)) {
    const key = routeFiguresKey(r.source_file);
    if (!key) continue;
    const s = sums.get(key) ?? { kamas: 0, played: 0, loops: 0, harvest: 0, xp: 0, sessions: 0, huntIds: [], hunt: key.startsWith("hunt://") };
    s.kamas += n(r.kamas_value) + n(r.loot_value) + n(r.combat_kamas_won);
    s.played += n(r.played_s);
    s.loops += n(r.loop_count);
    s.harvest += n(r.harvest_quantity);
    s.xp += n(r.experience);
    s.sessions += n(r.sessions);
    if (Array.isArray(r.hunt_session_ids)) s.huntIds.push(...r.hunt_session_ids.filter((id): id is string => typeof id === "string"));
    sums.set(key, s);
  }
  const out = new Map<string, EntityFigures>();
  for (const [key, s] of sums) {
    const h = s.hunt ? hunts(s.huntIds) : null;
    const units = h ? h.started : s.loops;
    out.set(key, {
      kamasPerHour: rate(s.kamas, s.played),
      xpPerHour: rate(s.xp, s.played),
      resourcesPerHour: rate(s.harvest, s.played),
      unitSeconds: units > 0 && s.played > 0 ? s.played / units : null,
      unitsDone: h ? h.won : s.loops,
      unitsStarted: h ? h.started : s.loops,
      sessions: s.sessions,
      kamasPerUnit: null,
      xpPerUnit: null,
    });
  }
  return out;
}

/** Dungeon figures per dungeon id (decimal text). */
export function dungeonFigures(answer: unknown): Map<string, EntityFigures> {
  const out = new Map<string, EntityFigures>();
  for (const r of rows(answer)) {
    if (typeof r.dungeon_id !== "number") continue;
    const net = n(r.kamas_gained) - n(r.kamas_spent);
    const seconds = n(r.seconds);
    const completed = n(r.completed);
    const xp = typeof r.experience === "number" && Number.isFinite(r.experience) ? r.experience : null;
    out.set(String(r.dungeon_id), {
      kamasPerHour: rate(net, seconds),
      xpPerHour: xp === null ? null : rate(xp, seconds),
      unitSeconds: seconds > 0 && completed > 0 ? seconds / completed : null,
      resourcesPerHour: null,
      unitsDone: completed,
      unitsStarted: n(r.started),
      sessions: null,
      kamasPerUnit: completed > 0 ? net / completed : null,
      xpPerUnit: completed > 0 && xp !== null ? xp / completed : null,
    });
  }
  return out;
}

// ---- the service

let version = 0;
const listeners = new Set<() => void>();
const huntCache = new Map<string, Row[]>();

function changed(): void {
  version++;
  for (const l of [...listeners]) l();
}

/** One map loaded once for every caller; kept until cleared; a failed load is tried again next time. */
class SharedFigures {
  value: Map<string, EntityFigures> | null = null;
  private inFlight: Promise<Map<string, EntityFigures>> | null = null;
  constructor(private readonly fetch: () => Promise<Map<string, EntityFigures>>) {}
  load(): Promise<Map<string, EntityFigures>> {
    if (this.value) return Promise.resolve(this.value);
    const v = version;
    this.inFlight ??= this.fetch().then(
      (m) => {
        this.inFlight = null;
        // an invalidation during the load makes its answer stale
        if (v === version) {
          this.value = m;
          changed();
        }
        return m;
      },
      (err: unknown) => {
        this.inFlight = null;
        throw err;
      },
    );
    return this.inFlight;
  }
  peek(key: string): FiguresEntry {
    if (!this.value) {
      void this.load().catch(() => {});
      return PENDING;
    }
    return this.value.get(key);
  }
  clear(): void {
    this.value = null;
  }
}

async function huntsOf(ids: string[]): Promise<void> {
  const missing = ids.filter((id) => !huntCache.has(id));
  for (const page of pagesOf(missing)) {
    const answer = rows(await backendApi.getSessionsHunts(page));
    for (const id of page) huntCache.set(id, []);
    for (const h of answer) huntCache.get(String(h.sessionId))?.push(h);
  }
}

const routes = new SharedFigures(async () => {
  const answer = await backendApi.getEntityFigures();
  const ids = rows(answer).flatMap((r) => (Array.isArray(r.hunt_session_ids) ? (r.hunt_session_ids as unknown[]).filter((x): x is string => typeof x === "string") : []));
  await huntsOf(ids);
  return routeFigures(answer, (sessionIds) => {
    const all = sessionIds.flatMap((id) => huntCache.get(id) ?? []);
    return { started: all.length, won: all.filter((h) => h.won === true).length };
  });
});
const dungeons = new SharedFigures(async () => dungeonFigures(await backendApi.getDungeonFigures(null)));

export const loadRouteFigures = (): Promise<Map<string, EntityFigures>> => routes.load();
export const loadDungeonFigures = (): Promise<Map<string, EntityFigures>> => dungeons.load();

/** The figures of a route key: loaded, pending (and asked for), or undefined ("never played"). */
export const peekRouteFigures = (key: string): FiguresEntry => routes.peek(key);
export const peekDungeonFigures = (dungeonId: string): FiguresEntry => dungeons.peek(dungeonId);
export function subscribeEntityFigures(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
export const entityFiguresVersion = (): number => version;

/** A run ended (or a session changed): the figures load again; hunt counts too for a hunt run or an unknown one. */
export function noteSessionDataChanged(kind: string | null = null): void {
  routes.clear();
  dungeons.clear();
  if (kind === null || kind === "hunt") huntCache.clear();
  changed();
}
export async function deleteSessionEverywhere(sessionId: string): Promise<void> {
  await backendApi.deleteSession(sessionId);
  huntCache.delete(sessionId);
  noteSessionDataChanged("hunt");
}
export function resetEntityFiguresForAccountSwitch(): void {
  routes.clear();
  dungeons.clear();
  huntCache.clear();
  changed();
}

// ---- cards and catalogues

export type EntityKind = "sequence" | "circuit" | "hunt" | "dungeon";
export type FigureSort = "kamasPerHour" | "xpPerHour" | "duration" | "resourcesPerHour" | "completed";
export interface CardSlot {
  slot: "kamasPerHour" | "xpPerHour" | "unitSeconds" | "completion" | "resourcesPerHour";
  value: number | null;
  done?: number | null;
  started?: number | null;
  tooltipKey: string;
}

/** The four figure slots of a card. */
export function entityCardFigures(kind: EntityKind, f: EntityFigures): CardSlot[] {
  const unitKey = kind === "sequence" ? "sequence" : kind === "circuit" ? "circuit" : kind === "hunt" ? "hunt" : "dungeon";
  const slots: CardSlot[] = [
    { slot: "kamasPerHour", value: f.kamasPerHour, tooltipKey: "entityFigures.kamasPerHour" },
    { slot: "xpPerHour", value: f.xpPerHour, tooltipKey: "entityFigures.xpPerHour" },
    { slot: "unitSeconds", value: f.unitSeconds, tooltipKey: `entityFigures.unitSeconds.${unitKey}` },
  ];
  if (kind === "hunt" || kind === "dungeon") slots.push({ slot: "completion", value: f.unitsStarted ? (f.unitsDone ?? 0) / f.unitsStarted : null, done: f.unitsDone, started: f.unitsStarted, tooltipKey: `entityFigures.completion.${kind}` });
  else slots.push({ slot: "resourcesPerHour", value: f.resourcesPerHour, tooltipKey: "entityFigures.resourcesPerHour" });
  return slots;
}

const sortValue = (f: EntityFigures | undefined, sort: FigureSort): number | null => {
  if (!f) return null;
  if (sort === "duration") return f.unitSeconds;
  if (sort === "completed") return f.unitsStarted ? (f.unitsDone ?? 0) / f.unitsStarted : null;
  return f[sort];
};
const collator = new Intl.Collator("fr", { sensitivity: "base" });
/** Sorts entities by a figure (duration ascending, the others descending); without it last; ties by name. */
export function sortByFigure<T>(items: readonly T[], sort: FigureSort, figures: (item: T) => EntityFigures | undefined, name: (item: T) => string): T[] {
  return [...items].sort((a, b) => {
    const va = sortValue(figures(a), sort);
    const vb = sortValue(figures(b), sort);
    if (va === null || vb === null) return va === vb ? collator.compare(name(a), name(b)) : va === null ? 1 : -1;
    const d = sort === "duration" ? va - vb : vb - va;
    return d || collator.compare(name(a), name(b));
  });
}

export type Section = { key: "atLeast"; value: number } | { key: "between"; from: number; to: number } | { key: "under"; value: number } | { key: "never" };
const BOUNDS: Record<Exclude<FigureSort, "duration" | "completed">, number[]> = { kamasPerHour: [1_000_000, 500_000, 100_000], xpPerHour: [1_000_000, 500_000, 100_000], resourcesPerHour: [1000, 500, 100] };
/** The catalogue section of an entity for a figure sort ("never" for an entity never played). */
export function figureSection(sort: FigureSort, f: EntityFigures | undefined): Section | null {
  if (!f) return { key: "never" };
  const v = sortValue(f, sort);
  if (v === null) return null;
  if (sort === "duration") {
    if (v < 600) return { key: "under", value: 600 };
    if (v < 1800) return { key: "between", from: 600, to: 1800 };
    if (v < 3600) return { key: "between", from: 1800, to: 3600 };
    return { key: "atLeast", value: 3600 };
  }
  if (sort === "completed") {
    if (v >= 1) return { key: "atLeast", value: 1 };
    if (v >= 0.5) return { key: "between", from: 0.5, to: 1 };
    return { key: "under", value: 0.5 };
  }
  const [top, mid, low] = BOUNDS[sort];
  if (v >= top!) return { key: "atLeast", value: top! };
  if (v >= mid!) return { key: "between", from: mid!, to: top! };
  if (v >= low!) return { key: "between", from: low!, to: mid! };
  return { key: "under", value: low! };
}

// a run's end makes every figure stale; an account switch forgets them
onStoppedHistory(() => noteSessionDataChanged(null));
registerAccountService({ name: "entityFigures", stop: resetEntityFiguresForAccountSwitch, reset: resetEntityFiguresForAccountSwitch });
