// The figures of a set of sessions and of one session: summary, trends, records, routes, time
// split, progress over the period, competition for resources and the session's timeline.
import { t as uiText } from "../i18n";
import { rate } from "./format";
import type { Activity } from "./loading";
import {
  basisSeconds,
  combatKamas,
  harvestKamas,
  kamasSpent,
  num,
  playedSeconds,
  sessionKamas,
  splitHarvestSeconds,
  startedMs,
  text,
  timeBasisOf,
  timeSplit,
  type Period,
  type SessionRow,
  type TimeBasis,
} from "./sessions";
import { localMidnight, localTimeMs } from "./time";

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const sum = <T>(xs: readonly T[], f: (x: T) => number) => xs.reduce((a, x) => a + f(x), 0);
const byStart = (rows: readonly SessionRow[]) => [...rows].filter((r) => !Number.isNaN(startedMs(r))).sort((a, b) => startedMs(a) - startedMs(b));

export interface StatsSummary {
  sessions: number;
  kamas: number;
  kamasHarvest: number;
  kamasCombat: number;
  kamasSpent: number;
  kamasSpentBank: number | null;
  kamasSpentConsumables: number;
  kamasSpentSaleFees: number;
  kamasSpentTransport: number;
  timeS: number;
  timeBasis: TimeBasis;
  playedS: number;
  avgSessionS: number | null;
  avgSessionKamas: number | null;
  kamasPerHour: number | null;
  harvestedMapsPerHour: number | null;
}

/** The summary of a set; `activity` gives the sessions' events when known (bank spending). */
export function summarize(rows: readonly SessionRow[], basis: TimeBasis = timeBasisOf(rows), activity?: (id: string) => Activity | undefined): StatsSummary {
  const kamas = sum(rows, sessionKamas);
  const spent = sum(rows, kamasSpent);
  const timeS = sum(rows, (r) => basisSeconds(r, basis));
  const playedS = sum(rows, playedSeconds);
  const consumables = sum(rows, (r) => num(r, "consumables_value") ?? 0);
  const fees = sum(rows, (r) => num(r, "sale_fees") ?? 0);
  let bank: number | null = null;
  if (activity && rows.every((r) => activity(r.id))) {
    const depot = sum(rows, (r) => sum(activity(r.id)!.events.filter((e) => e.eventType === "depot"), (e) => Number(e.detail) || 0));
    bank = Math.min(depot, Math.max(0, sum(rows, (r) => num(r, "kamas_spent") ?? 0)));
  }
  return {
    sessions: rows.length,
    kamas,
    kamasHarvest: sum(rows, harvestKamas),
    kamasCombat: sum(rows, combatKamas),
    kamasSpent: spent,
    kamasSpentBank: bank,
    kamasSpentConsumables: consumables,
    kamasSpentSaleFees: fees,
    kamasSpentTransport: Math.max(0, spent - (bank ?? 0) - consumables - fees),
    timeS,
    timeBasis: basis,
    playedS,
    avgSessionS: rows.length ? playedS / rows.length : null,
    avgSessionKamas: rows.length ? kamas / rows.length : null,
    kamasPerHour: rate(kamas, timeS),
    harvestedMapsPerHour: rate(sum(rows, (r) => num(r, "harvest_count") ?? 0), timeS),
  };
}

/** ratio(recent, overall) when both exist, overall > 0 and the ratio is finite. */
export function trendRatio(recent: number | null, overall: number | null): number | null {
  if (recent === null || overall === null || !(overall > 0)) return null;
  const r = recent / overall;
  return Number.isFinite(r) ? r : null;
}

export interface KpiTrends {
  count: number;
  kamas: number | null;
  spent: number | null;
  mapsPerHour: number | null;
  kamasPerHour: number | null;
}
/** How many of the newest sessions (or slices) a trend compares with the whole. */
export const TREND_RECENT = 3;
/** The last 3 sessions (with seconds) against all of them; none with 3 sessions or fewer. */
export function kpiTrends(rows: readonly SessionRow[], basis: TimeBasis): KpiTrends | null {
  const timed = byStart(rows).filter((r) => basisSeconds(r, basis) > 0);
  if (timed.length <= TREND_RECENT) return null;
  const last = timed.slice(-TREND_RECENT);
  const all = summarize(timed, basis);
  const recent = summarize(last, basis);
  return {
    count: 3,
    kamas: trendRatio(recent.avgSessionKamas, all.avgSessionKamas),
    spent: trendRatio(recent.kamasSpent / 3, all.kamasSpent / timed.length),
    mapsPerHour: trendRatio(recent.harvestedMapsPerHour, all.harvestedMapsPerHour),
    kamasPerHour: all.kamasPerHour !== null && all.kamasPerHour > 0 ? trendRatio(recent.kamasPerHour, all.kamasPerHour) : null,
  };
}

export interface Records {
  mostKamas: SessionRow | null;
  bestRate: { row: SessionRow; perHour: number } | null;
  longest: SessionRow | null;
}
export const RECORD_MIN_SECONDS = 600;
export function records(rows: readonly SessionRow[]): Records {
  let mostKamas: SessionRow | null = null;
  let bestRate: Records["bestRate"] = null;
  let longest: SessionRow | null = null;
  for (const r of rows) {
    if (sessionKamas(r) > 0 && (!mostKamas || sessionKamas(r) > sessionKamas(mostKamas))) mostKamas = r;
    const played = playedSeconds(r);
    const perHour = played >= RECORD_MIN_SECONDS ? rate(sessionKamas(r), played) : null;
    if (perHour !== null && perHour > 0 && (!bestRate || perHour > bestRate.perHour)) bestRate = { row: r, perHour };
    if (played > 0 && (!longest || played > playedSeconds(longest))) longest = r;
  }
  return { mostKamas, bestRate, longest };
}

export interface RouteFigure {
  key: string;
  name: string;
  type: string;
  kamas: number;
  seconds: number;
  sessions: number;
  perHour: number | null;
  exhaustion: number | null;
}
/** The route a session belongs to: the id of its "db://" source, else the source, else its name. */
export function routeKey(r: SessionRow): string {
  const source = text(r, "source_file");
  if (source?.startsWith("db://")) return source.slice(5);
  return source ?? `name:${text(r, "name") ?? ""}`;
}
export function routes(rows: readonly SessionRow[], basis: TimeBasis, activity?: (id: string) => Activity | undefined): RouteFigure[] {
  const groups = new Map<string, RouteFigure & { latest: number; harvested: number; exhausted: number; loops: boolean }>();
  for (const r of rows) {
    const key = routeKey(r);
    const g = groups.get(key) ?? { key, name: "", type: "", kamas: 0, seconds: 0, sessions: 0, perHour: null, exhaustion: null, latest: -Infinity, harvested: 0, exhausted: 0, loops: false };
    g.kamas += sessionKamas(r);
    g.seconds += basisSeconds(r, basis);
    g.sessions += 1;
    const t = startedMs(r);
    if (!(t <= g.latest)) {
      g.latest = Number.isNaN(t) ? g.latest : t;
      g.name = text(r, "name") ?? "";
      g.type = text(r, "type") ?? "";
    }
    for (const loop of activity?.(r.id)?.loops ?? []) {
      g.loops = true;
      g.harvested += n(loop.harvested);
      g.exhausted += n(loop.exhausted);
    }
    groups.set(key, g);
  }
  return [...groups.values()]
    .filter((g) => g.kamas > 0)
    .map(({ latest: _l, harvested, exhausted, loops, ...g }) => ({ ...g, perHour: rate(g.kamas, g.seconds), exhaustion: loops && harvested + exhausted > 0 ? exhausted / (harvested + exhausted) : null }))
    .sort((a, b) => (b.perHour ?? -1) - (a.perHour ?? -1) || b.kamas - a.kamas);
}

export interface TimeParts {
  harvest: number;
  travel: number | null;
  depot: number;
  havresac: number;
  sale: number;
  combat: number;
  pause: number;
  total: number;
}
const eventSeconds = (a: Activity | undefined, type: string) => sum((a?.events ?? []).filter((e) => e.eventType === type), (e) => n(e.durationS));
/** Where the time goes: the split when a session has one, else its events and the rest as harvest. */
export function timeParts(rows: readonly SessionRow[], activity: (id: string) => Activity | undefined): TimeParts {
  const p = { harvest: 0, travel: 0, depot: 0, havresac: 0, sale: 0, combat: 0, pause: 0 };
  let anySplit = false;
  for (const r of rows) {
    const s = timeSplit(r);
    const a = activity(r.id);
    if (s) {
      anySplit = true;
      const sale = s.sale ?? Math.min(s.depot, eventSeconds(a, "sale"));
      p.harvest += s.harvest;
      p.travel += s.travel;
      p.depot += s.sale === null ? s.depot - sale : s.depot;
      p.havresac += s.havresac;
      p.sale += sale;
      p.combat += s.combat;
      p.pause += s.pause;
    } else {
      const combat = eventSeconds(a, "combat");
      const depot = eventSeconds(a, "depot");
      const sale = eventSeconds(a, "sale");
      const pause = eventSeconds(a, "pause");
      p.combat += combat;
      p.depot += depot;
      p.sale += sale;
      p.pause += pause;
      p.harvest += Math.max(0, (num(r, "duration_s") ?? 0) - combat - depot - sale - pause);
    }
  }
  const total = p.harvest + p.travel + p.depot + p.havresac + p.sale + p.combat + p.pause;
  return { ...p, travel: anySplit ? p.travel : null, total };
}

/** Each point's trend: the mean of it and its two neighbours (one at the ends); missing counts 0. */
export function movingTrend(values: readonly (number | null)[]): number[] {
  return values.map((_, i) => {
    const window = [values[i - 1], values[i], values[i + 1]].filter((_, k) => i - 1 + k >= 0 && i - 1 + k < values.length);
    return window.reduce<number>((a, v) => a + (v ?? 0), 0) / window.length;
  });
}

export const PROGRESS_SESSIONS = 40;
export const MAX_SLOTS = 16;
/** The last 40 sessions with seconds, in start order, with their kamas per hour and trend. */
export function progressSeries(rows: readonly SessionRow[], basis: TimeBasis) {
  const points = byStart(rows)
    .filter((r) => basisSeconds(r, basis) > 0)
    .slice(-PROGRESS_SESSIONS)
    .map((r) => ({ id: r.id, at: startedMs(r), perHour: rate(sessionKamas(r), basisSeconds(r, basis)) }));
  const trend = movingTrend(points.map((p) => p.perHour));
  return points.map((p, i) => ({ ...p, trend: trend[i]! }));
}

type Grain = { unit: "day" | "week" | "month"; size: number };
export const GRAINS: Grain[] = [
  { unit: "day", size: 1 },
  { unit: "day", size: 2 },
  { unit: "day", size: 3 },
  { unit: "week", size: 1 },
  { unit: "week", size: 2 },
  { unit: "month", size: 1 },
  { unit: "month", size: 2 },
  { unit: "month", size: 3 },
  { unit: "month", size: 6 },
  { unit: "month", size: 12 },
];

function alignStart(start: number, grain: Grain): number {
  const d = new Date(start);
  if (grain.unit === "week") return new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7)).getTime();
  if (grain.unit === "month") return new Date(d.getFullYear(), d.getMonth(), 1).getTime();
  return localMidnight(start);
}
function nextSlot(t: number, grain: Grain): number {
  const d = new Date(t);
  if (grain.unit === "month") return new Date(d.getFullYear(), d.getMonth() + grain.size, 1).getTime();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + grain.size * (grain.unit === "week" ? 7 : 1)).getTime();
}
function slotsUpTo(start: number, now: number, grain: Grain, limit: number): number[] {
  const starts: number[] = [];
  for (let t = alignStart(start, grain); t <= now; t = nextSlot(t, grain)) {
    starts.push(t);
    if (starts.length > limit) break;
  }
  return starts;
}

export interface Slot {
  start: number;
  kamas: number;
  seconds: number;
  count: number;
  perHour: number | null;
  trend: number;
  upcoming: boolean;
}
export interface PeriodProgress {
  grain: Grain;
  slots: Slot[];
  ratio: number | null;
  played: number;
  total: number;
}
/** The period in at most 16 slots of the first grain that fits, plus upcoming slots up to 16. */
export function periodProgress(rows: readonly SessionRow[], period: Period, basis: TimeBasis, now: number): PeriodProgress {
  const timed = rows.filter((r) => basisSeconds(r, basis) > 0 && !Number.isNaN(startedMs(r)));
  const days = period === "7d" ? 7 : period === "30d" ? 30 : period === "90d" ? 90 : null;
  const earliest = timed.reduce((m, r) => Math.min(m, startedMs(r)), Infinity);
  const start = days === null ? localMidnight(Number.isFinite(earliest) ? earliest : now) : localMidnight(now, -(days - 1));
  let grain = GRAINS[GRAINS.length - 1]!;
  let starts: number[] = [];
  for (const g of GRAINS) {
    const s = slotsUpTo(start, now, g, MAX_SLOTS);
    if (s.length <= MAX_SLOTS) {
      grain = g;
      starts = s;
      break;
    }
  }
  if (!starts.length) starts = slotsUpTo(start, now, grain, Infinity);
  const filled = starts.map((s, i) => {
    const end = i + 1 < starts.length ? starts[i + 1]! : nextSlot(s, grain);
    const inSlot = timed.filter((r) => startedMs(r) >= Math.max(s, start) && startedMs(r) < end);
    const kamas = sum(inSlot, sessionKamas);
    const seconds = sum(inSlot, (r) => basisSeconds(r, basis));
    return { start: s, kamas, seconds, count: inSlot.length, perHour: inSlot.length ? rate(kamas, seconds) : null, trend: 0, upcoming: false };
  });
  const trend = movingTrend(filled.map((s) => s.perHour));
  filled.forEach((s, i) => (s.trend = trend[i]!));
  const early = filled.slice(0, Math.ceil(filled.length / 2));
  const late = filled.slice(Math.ceil(filled.length / 2));
  const earlyRate = rate(sum(early, (s) => s.kamas), sum(early, (s) => s.seconds));
  const lateRate = rate(sum(late, (s) => s.kamas), sum(late, (s) => s.seconds));
  // a late half without sessions reads as a fall to nothing
  const ratio = filled.length >= 2 && earlyRate !== null && earlyRate > 0 ? (lateRate ?? 0) / earlyRate : null;
  const slots: Slot[] = [...filled];
  let t = slots.length ? nextSlot(slots[slots.length - 1]!.start, grain) : start;
  while (slots.length < MAX_SLOTS) {
    slots.push({ start: t, kamas: 0, seconds: 0, count: 0, perHour: null, trend: 0, upcoming: true });
    t = nextSlot(t, grain);
  }
  return { grain, slots, ratio, played: filled.filter((s) => s.count > 0).length, total: filled.length };
}

/** Share of resources found exhausted: exhausted / (harvested + exhausted), or null. */
export function pressureShare(t: { harvested: number; exhausted: number }): number | null {
  const d = t.harvested + t.exhausted;
  return d > 0 ? t.exhausted / d : null;
}
export function competition(rows: readonly SessionRow[], activity: (id: string) => Activity | undefined) {
  const total = { harvested: 0, exhausted: 0, ignored: 0 };
  const hours = Array.from({ length: 12 }, (_, i) => ({ label: uiText("stats.units.hourOfDay", { hours: i * 2 }), harvested: 0, exhausted: 0 }));
  for (const r of rows)
    for (const loop of activity(r.id)?.loops ?? []) {
      total.harvested += n(loop.harvested);
      total.exhausted += n(loop.exhausted);
      total.ignored += n(loop.ignored);
      const t = localTimeMs(loop.startedAt);
      if (Number.isNaN(t)) continue;
      const h = hours[Math.floor(new Date(t).getHours() / 2)]!;
      h.harvested += n(loop.harvested);
      h.exhausted += n(loop.exhausted);
    }
  return { share: pressureShare(total), total, hours: hours.map((h) => ({ ...h, share: pressureShare(h) })) };
}

export interface ResourceLine {
  type: string;
  quantity: number;
  kamas: number;
  perUnit: number | null;
  perHour: number | null;
}
export const TOP_RESOURCES = 10;
/**
 * The ten resource types with the most kamas: from the database totals when they stand for the
 * whole set (given), else from the sessions' activity harvests.
 */
export function resourceTop(rows: readonly SessionRow[], basis: TimeBasis, activity: (id: string) => Activity | undefined, totals: { quantity: Record<string, number>; kamas: Record<string, number> } | null, count = TOP_RESOURCES): ResourceLine[] {
  const quantity = new Map<string, number>();
  const kamas = new Map<string, number>();
  const seconds = new Map<string, number>();
  for (const r of rows) {
    const seen = new Set<string>();
    for (const h of activity(r.id)?.harvests ?? []) {
      const type = String(h.resourceType ?? "");
      if (!type) continue;
      if (n(h.displayed) > 0) quantity.set(type, (quantity.get(type) ?? 0) + n(h.displayed));
      if (n(h.kamas) > 0) kamas.set(type, (kamas.get(type) ?? 0) + n(h.kamas));
      if (!seen.has(type)) seconds.set(type, (seconds.get(type) ?? 0) + basisSeconds(r, basis));
      seen.add(type);
    }
  }
  const q = totals ? new Map(Object.entries(totals.quantity)) : quantity;
  const k = totals ? new Map(Object.entries(totals.kamas)) : kamas;
  const types = new Set([...q.keys(), ...k.keys()]);
  return [...types]
    .map((type) => {
      const qty = n(q.get(type));
      const km = n(k.get(type));
      return { type, quantity: qty, kamas: km, perUnit: qty > 0 && km > 0 ? km / qty : null, perHour: rate(qty, seconds.get(type) ?? 0) };
    })
    .filter((l) => l.quantity > 0 || l.kamas > 0)
    .sort((a, b) => b.kamas - a.kamas || b.quantity - a.quantity)
    .slice(0, count);
}

// ---- one session

export const TIMELINE_TYPES = ["combat", "depot", "monde", "pause", "restart", "sale"] as const;
export type TimelineType = (typeof TIMELINE_TYPES)[number] | "sequence";
export interface TimelineEvent {
  type: TimelineType;
  at: number;
  durationS: number | null;
  detail: string | null;
  outcome: string | null;
  coords: string | null;
  name: string | null;
}
/** A recorded session's events of the timeline, plus one "sequence" event per block start; by time. */
export function timelineEvents(a: Activity | undefined, blocks: readonly Record<string, unknown>[]): TimelineEvent[] {
  const str = (v: unknown) => (typeof v === "string" ? v : null);
  const events: TimelineEvent[] = [];
  for (const e of a?.events ?? []) {
    const type = e.eventType as TimelineType;
    if (!(TIMELINE_TYPES as readonly string[]).includes(type)) continue;
    const at = localTimeMs(e.startedAt);
    if (Number.isNaN(at)) continue;
    events.push({ type, at, durationS: typeof e.durationS === "number" ? e.durationS : null, detail: str(e.detail), outcome: str(e.outcome), coords: str(e.mapCoords), name: null });
  }
  for (const b of blocks) {
    const at = localTimeMs(b.startedAt);
    if (!Number.isNaN(at)) events.push({ type: "sequence", at, durationS: null, detail: null, outcome: null, coords: str(b.startedCoords), name: str(b.blockName) });
  }
  return events.sort((x, y) => x.at - y.at);
}

/** The span of the timeline: session start to the latest of loop ends, events and start + 60 s. */
export function timelineSpan(r: SessionRow, a: Activity | undefined, events: readonly TimelineEvent[]): { start: number; end: number } | null {
  const start = startedMs(r);
  if (Number.isNaN(start)) return null;
  let end = start + 60_000;
  const ended = localTimeMs(r.ended_at);
  if (!Number.isNaN(ended)) end = Math.max(end, ended);
  for (const loop of a?.loops ?? []) {
    const t = localTimeMs(loop.endedAt);
    if (!Number.isNaN(t)) end = Math.max(end, t);
  }
  for (const e of events) end = Math.max(end, e.at + (e.durationS ?? 0) * 1000);
  return { start, end };
}

/** Events closer than `gap` (a share of the span) to the first event of a cluster join it. */
export function clusters(events: readonly TimelineEvent[], span: { start: number; end: number }, gap: number): TimelineEvent[][] {
  const width = Math.max(1, span.end - span.start);
  const out: TimelineEvent[][] = [];
  for (const e of events) {
    const last = out[out.length - 1];
    if (last && (e.at - last[0]!.at) / width < gap) last.push(e);
    else out.push([e]);
  }
  return out;
}

export const SLICE_MINUTES = [5, 10, 15, 20, 30, 45, 60, 90, 120, 180, 240, 360, 480, 720, 1440];
/** In-session progress: kamas per hour per slice from the cumulative gain samples. */
export function sessionProgress(r: SessionRow, a: Activity | undefined) {
  const start = startedMs(r);
  const samples = (a?.gainSamples ?? []).map((s) => ({ at: n(s.atMs), kamas: n(s.harvest) + n(s.loot) + n(s.won) })).sort((x, y) => x.at - y.at);
  if (Number.isNaN(start) || !samples.length) return null;
  const ended = localTimeMs(r.ended_at);
  const end = Math.max(Number.isNaN(ended) ? -Infinity : ended, samples[samples.length - 1]!.at);
  const minutes = SLICE_MINUTES.find((m) => Math.ceil((end - start) / (m * 60_000)) <= MAX_SLOTS) ?? 1440;
  const width = minutes * 60_000;
  const pauses = (a?.events ?? []).filter((e) => e.eventType === "pause").map((e) => ({ from: localTimeMs(e.startedAt), to: localTimeMs(e.startedAt) + n(e.durationS) * 1000 }));
  const cumulative = (t: number) => {
    let v = 0;
    for (const s of samples) if (s.at <= t) v = s.kamas;
    return v;
  };
  const slices: { start: number; perHour: number | null; kamas: number; played: number }[] = [];
  for (let s = start; s < end; s += width) {
    const e = Math.min(end, s + width);
    const paused = sum(pauses, (p) => Math.max(0, Math.min(e, p.to) - Math.max(s, p.from)));
    const played = (e - s - paused) / 1000;
    if (played <= 0 || (e < s + width && e - s < 60_000)) continue;
    const kamas = Math.max(0, cumulative(e) - cumulative(s));
    slices.push({ start: s, perHour: rate(kamas, played), kamas, played });
  }
  const trend = movingTrend(slices.map((x) => x.perHour));
  // the last 3 slices against the whole session, once there are more than 3
  const last = slices.slice(-TREND_RECENT);
  const ratio = slices.length > TREND_RECENT ? trendRatio(rate(sum(last, (x) => x.kamas), sum(last, (x) => x.played)), rate(sum(slices, (x) => x.kamas), sum(slices, (x) => x.played))) : null;
  return { minutes, slices: slices.map((x, i) => ({ ...x, trend: trend[i]! })), ratio };
}

export { splitHarvestSeconds };

/**
 * "Rendement par activité": kamas per hour of harvest and of combat, and their shares. Seconds come
 * from the time split, else combat = the combat events and harvest = the rest without pauses.
 */
export function activityYield(rows: readonly SessionRow[], activity: (id: string) => Activity | undefined) {
  let harvestS = 0;
  let combatS = 0;
  for (const r of rows) {
    const split = timeSplit(r);
    if (split) {
      harvestS += splitHarvestSeconds(split);
      combatS += split.combat;
    } else {
      const a = activity(r.id);
      const combat = eventSeconds(a, "combat");
      combatS += combat;
      harvestS += Math.max(0, (num(r, "duration_s") ?? 0) - combat - eventSeconds(a, "pause"));
    }
  }
  const harvest = sum(rows, harvestKamas);
  const combat = sum(rows, combatKamas);
  const total = harvest + combat;
  return {
    harvest: { perHour: rate(harvest, harvestS), share: total > 0 ? harvest / total : null },
    combat: combatS > 0 || combat > 0 ? { perHour: rate(combat, harvestS + combatS), share: total > 0 ? combat / total : null } : null,
  };
}

// ---- the set views

export interface SetInput {
  /** Every visible session: the figures that need only rows use them all. */
  rows: SessionRow[];
  /** The newest visible sessions whose data is loaded: the figures that need activities use them. */
  windowRows: SessionRow[];
  /** Whether the window is smaller than the visible set. */
  sampled: boolean;
  activity: (id: string) => Activity | undefined;
  period: Period;
  now: number;
  /** Database totals when they stand for the whole set (else null: the activities' harvests). */
  totals: { quantity: Record<string, number>; kamas: Record<string, number> } | null;
}

/** Every figure of a set view ("played": the aggregate view; "set": the harvest view's basis). */
export function setViewFigures(input: SetInput, basisMode: "played" | "set") {
  const basis = basisMode === "played" ? "played" : timeBasisOf(input.rows);
  const summary = summarize(input.rows, basis);
  const windowSummary = summarize(input.windowRows, basis, input.activity);
  return {
    basis,
    summary,
    bank: windowSummary.kamasSpentBank,
    trends: kpiTrends(input.rows, basis),
    records: records(input.rows),
    routes: routes(input.rows, basis, input.activity),
    series: progressSeries(input.rows, basis),
    period: periodProgress(input.rows, input.period, basis, input.now),
    time: timeParts(input.windowRows, input.activity),
    competition: competition(input.windowRows, input.activity),
    resources: resourceTop(input.windowRows, basis, input.activity, input.totals),
    yields: activityYield(input.windowRows, input.activity),
  };
}
