// The live run record and its pure updates: loops, blocks, harvests, the bot's session totals,
// pauses and the effective run time. Every update answers a new record (or the same one when
// nothing changed) so that views re-render only on change.

export type Coords = [number, number];
export type Counts = Record<string, number>;

export interface Block {
  blockType: string;
  blockIndex: number;
  blockName: string | null;
  startTime: number;
  mapCoords: Coords | null;
  endTime?: number;
  durationS?: number;
  harvests?: Counts;
  costKamas?: number;
}
export interface Loop {
  loop: number;
  harvests: Counts;
  blocks: Block[];
  startTime: number;
  durationS: number;
  ignoredCount: number;
  exhaustedCount: number;
  ignoredByType: Counts;
  exhaustedByType: Counts;
}
export interface HarvestEvent {
  resourceType: string;
  count: number;
  mapCoords: Coords;
  timestamp: number;
}
export interface CombatEvent {
  timestamp: number;
  mapCoords: Coords | null;
  outcome: "victory" | "defeat" | "surrender";
}
export interface GainSample {
  at: number;
  harvest: number;
  loot: number;
  won: number;
}
export interface TimeSplit {
  harvest: number;
  travel: number;
  depot: number;
  combat: number;
  pause: number;
  havresac?: number;
  sale?: number;
}
export interface PerfSample {
  t: number;
  botRamMb: number;
  botCpu: number;
  dofusRamMb: number;
  dofusCpu: number;
}

export interface Execution {
  startTime: number;
  currentLoop: number;
  currentBlock: Block | null;
  suspendedBlock: Block | null;
  currentStep: { index: number; count: number } | null;
  loops: Loop[];
  harvestEvents: HarvestEvent[];
  perfSamples: PerfSample[];
  combatEvents: CombatEvent[];
  harvestTotals: Counts;
  networkTotals: Counts;
  mapsVisited: number;
  harvestCount: number;
  combatCount: number;
  currentCoords: Coords | null;
  pause: { durationS: number; remainingS: number; startTime: number } | null;
  ignoredCount: number;
  exhaustedCount: number;
  mapPressure: Record<string, { mapId: number | null; coords: Coords | null; harvested: number; exhausted: number }>;
  timePressure: { startMs: number; harvested: number; exhausted: number; ignored: number }[];
  totalKamasSpent: number;
  totalConsumablesValue: number;
  totalSaleFees: number;
  totalCombats: number;
  combatsWon: number;
  combatsLost: number;
  combatsSurrendered: number;
  totalDeposits: number;
  totalKamasValue: number;
  harvestValues: Counts;
  priceObservedAt: string | null;
  pricedResources: number;
  harvestedResources: number;
  totalKamasWon: number;
  totalExperienceGained: number;
  combatLoot: Counts;
  combatLootValues: Counts;
  sessionGoalS: number | null;
  sessionLimitWall: boolean | null;
  timeSplit: TimeSplit | null;
  gainSamples: GainSample[];
  gameRestarts: { timestamp: number; reason: string; detail: string | null }[];
  pauseEvents: { startTime: number; durationS: number; mapCoords: Coords | null }[];
  interruptionSpans: { start: number; end: number }[];
  hunt: unknown;
  dungeon: unknown;
  fight: unknown;
  zaapTour: unknown;
  cumulatedPauseMs: number;
  _pauseStartMs: number;
  _loopOffset: number;
  _interruptedAtMs: number;
}

export const LIMITS = Object.freeze({ harvestEvents: 500, combatEvents: 200, perfSamples: 240, gainSamples: 1500 });

export function newExecution(): Execution {
  return {
    startTime: 0, currentLoop: 0, currentBlock: null, suspendedBlock: null, currentStep: null, loops: [], harvestEvents: [], perfSamples: [],
    combatEvents: [], harvestTotals: {}, networkTotals: {}, mapsVisited: 0, harvestCount: 0, combatCount: 0, currentCoords: null, pause: null,
    ignoredCount: 0, exhaustedCount: 0, mapPressure: {}, timePressure: [], totalKamasSpent: 0, totalConsumablesValue: 0, totalSaleFees: 0,
    totalCombats: 0, combatsWon: 0, combatsLost: 0, combatsSurrendered: 0, totalDeposits: 0, totalKamasValue: 0, harvestValues: {},
    priceObservedAt: null, pricedResources: 0, harvestedResources: 0, totalKamasWon: 0, totalExperienceGained: 0, combatLoot: {},
    combatLootValues: {}, sessionGoalS: null, sessionLimitWall: null, timeSplit: null, gainSamples: [], gameRestarts: [], pauseEvents: [],
    interruptionSpans: [], hunt: null, dungeon: null, fight: null, zaapTour: null, cumulatedPauseMs: 0, _pauseStartMs: 0, _loopOffset: 0, _interruptedAtMs: 0,
  };
}

// ---- payload readers: missing or malformed values count as 0, null or empty
export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
export const intOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) ? v : null);
export const strOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
export function counts(v: unknown): Counts {
  const out: Counts = {};
  if (v && typeof v === "object" && !Array.isArray(v)) for (const [k, n] of Object.entries(v)) if (typeof n === "number" && Number.isFinite(n)) out[k] = n;
  return out;
}
export function coords(v: unknown): Coords | null {
  return Array.isArray(v) && v.length >= 2 && typeof v[0] === "number" && typeof v[1] === "number" && Number.isFinite(v[0]) && Number.isFinite(v[1]) ? [v[0], v[1]] : null;
}
const addCounts = (a: Counts, b: Counts): Counts => {
  const out = { ...a };
  for (const [k, n] of Object.entries(b)) out[k] = (out[k] ?? 0) + n;
  return out;
};
const sum = (c: Counts): number => Object.values(c).reduce((a, b) => a + b, 0);
const round1 = (s: number): number => Math.round(s * 10) / 10;

// ---- time
/** Counted time of a span: time before the run's first loop never counts. */
export function countedSince(spanStart: number, runStart: number, now: number): number {
  if (spanStart <= 0 || runStart <= 0) return 0;
  return Math.max(0, now - Math.max(spanStart, runStart));
}
/** Effective run time in ms: wall time since the start minus every pause and interruption. */
export function effectiveRunMs(e: Execution | null, now: number): number {
  if (!e || e.startTime <= 0) return 0;
  const t = now - e.startTime - e.cumulatedPauseMs - countedSince(e._pauseStartMs, e.startTime, now) - countedSince(e._interruptedAtMs, e.startTime, now);
  return Math.max(0, t);
}

/** Entering "paused". */
export function pauseBegins(e: Execution, now: number): Execution {
  return { ...e, _pauseStartMs: now };
}
/** Leaving "paused": the pause is counted and recorded. */
export function pauseEnds(e: Execution, now: number): Execution {
  if (e._pauseStartMs <= 0) return { ...e, pause: null };
  const counted = countedSince(e._pauseStartMs, e.startTime, now);
  return {
    ...e,
    cumulatedPauseMs: e.cumulatedPauseMs + counted,
    pauseEvents: [...e.pauseEvents, { startTime: e._pauseStartMs, durationS: round1((now - e._pauseStartMs) / 1000), mapCoords: e.currentCoords }],
    pause: null,
    _pauseStartMs: 0,
  };
}
/** Back to "running" after the run was interrupted and continued: the gap counts as paused. */
export function interruptionEnds(e: Execution, now: number): Execution {
  if (e._interruptedAtMs <= 0) return e;
  return {
    ...e,
    cumulatedPauseMs: e.cumulatedPauseMs + countedSince(e._interruptedAtMs, e.startTime, now),
    interruptionSpans: [...e.interruptionSpans, { start: e._interruptedAtMs, end: now }],
    _interruptedAtMs: 0,
  };
}

// ---- loops and blocks
function closeInto(e: Execution, blocks: (Block | null)[], now: number): Loop[] {
  const loops = [...e.loops];
  if (!loops.length) return loops;
  const last = { ...loops[loops.length - 1]! };
  const closed = blocks.filter((b): b is Block => !!b).map((b) => ({ ...b, endTime: now, durationS: b.durationS ?? round1((now - b.startTime) / 1000) }));
  last.blocks = [...last.blocks, ...closed];
  loops[loops.length - 1] = last;
  return loops;
}
const started = (e: Execution, now: number): number => (e.startTime > 0 ? e.startTime : now);

export function loopStart(e: Execution, botLoop: number, now: number): Execution {
  const open = [e.suspendedBlock, e.currentBlock].filter((b) => b && b.blockIndex !== -1);
  const loops = closeInto(e, open, now);
  if (loops.length) {
    const last = { ...loops[loops.length - 1]! };
    last.durationS = round1((now - last.startTime) / 1000);
    loops[loops.length - 1] = last;
  }
  const loop = botLoop + e._loopOffset;
  loops.push({ loop, harvests: {}, blocks: [], startTime: now, durationS: 0, ignoredCount: 0, exhaustedCount: 0, ignoredByType: {}, exhaustedByType: {} });
  return { ...e, startTime: started(e, now), loops, currentLoop: loop, currentBlock: null, suspendedBlock: null, currentStep: null };
}

export function blockStart(e: Execution, block: { blockType: string; blockIndex: number; blockName: string | null }, now: number): Execution {
  const b: Block = { ...block, startTime: now, mapCoords: e.currentCoords };
  let next: Execution = { ...e, startTime: started(e, now), pause: null };
  if (e.currentBlock && b.blockIndex === -1 && e.currentBlock.blockIndex !== -1) {
    next = { ...next, suspendedBlock: e.currentBlock, currentBlock: b };
  } else {
    next = { ...next, loops: closeInto(e, [e.suspendedBlock, e.currentBlock], now), suspendedBlock: null, currentBlock: b };
  }
  if ((b.blockType === "sequence" || b.blockType === "dungeon") && b.blockIndex !== -1) next.currentStep = null;
  return next;
}

export function blockComplete(e: Execution, result: { blockIndex: number; durationS: number | null; harvests: Counts | null; costKamas: number }, now: number): Execution {
  const base: Block = e.currentBlock ?? { blockType: "sequence", blockIndex: result.blockIndex, blockName: null, startTime: now, mapCoords: e.currentCoords };
  const closed: Block = { ...base, endTime: now, durationS: result.durationS ?? round1((now - base.startTime) / 1000), harvests: result.harvests ?? base.harvests ?? {} };
  if (result.costKamas > 0) closed.costKamas = result.costKamas;
  const loops = [...e.loops];
  if (loops.length) {
    const last = loops[loops.length - 1]!;
    loops[loops.length - 1] = { ...last, blocks: [...last.blocks, closed] };
  }
  const resumeSuspended = base.blockIndex === -1 && e.suspendedBlock;
  return { ...e, loops, currentBlock: resumeSuspended ? e.suspendedBlock : null, suspendedBlock: resumeSuspended ? null : e.suspendedBlock };
}

export function blockFailed(e: Execution, now: number): Execution {
  return { ...e, loops: closeInto(e, [e.currentBlock], now), currentBlock: e.suspendedBlock, suspendedBlock: null };
}

export function gameRestart(e: Execution, reason: string, detail: string | null, now: number): Execution {
  const next: Execution = { ...e, gameRestarts: [...e.gameRestarts, { timestamp: now, reason, detail }] };
  if (reason !== "full_restart") return next;
  // the bot counts its loops from the start again after a full restart
  return { ...next, loops: closeInto(e, [e.suspendedBlock, e.currentBlock], now), currentBlock: null, suspendedBlock: null, _loopOffset: e.currentLoop };
}

/** A run interrupted by the bot has stopped: a continued run keeps numbering and counts the gap. */
export function prepareForContinue(e: Execution, now: number): Execution {
  return { ...e, loops: closeInto(e, [e.suspendedBlock, e.currentBlock], now), currentBlock: null, suspendedBlock: null, currentStep: null, _loopOffset: e.currentLoop, _interruptedAtMs: now };
}

// ---- harvests
export interface HarvestBatch {
  events: HarvestEvent[];
  ignored: number;
  exhausted: number;
  networkTotals: Counts;
  ignoredByType: Counts;
  exhaustedByType: Counts;
  place: { mapId: number | null; coords: Coords | null };
}
export function harvestBatch(e: Execution, h: HarvestBatch, now: number): Execution {
  const byType: Counts = {};
  for (const ev of h.events) if (ev.count > 0) byType[ev.resourceType] = (byType[ev.resourceType] ?? 0) + ev.count;
  const harvested = sum(byType);
  if (!harvested && !h.ignored && !h.exhausted && !Object.keys(h.networkTotals).length) return e;
  const loops = [...e.loops];
  if (loops.length) {
    const last = loops[loops.length - 1]!;
    loops[loops.length - 1] = {
      ...last,
      harvests: addCounts(last.harvests, byType),
      ignoredCount: last.ignoredCount + h.ignored,
      exhaustedCount: last.exhaustedCount + h.exhausted,
      ignoredByType: addCounts(last.ignoredByType, h.ignoredByType),
      exhaustedByType: addCounts(last.exhaustedByType, h.exhaustedByType),
    };
  }
  const currentBlock = e.currentBlock ? { ...e.currentBlock, harvests: addCounts(e.currentBlock.harvests ?? {}, byType) } : null;
  let mapPressure = e.mapPressure;
  const key = h.place.mapId !== null ? String(h.place.mapId) : h.place.coords ? h.place.coords.join(",") : null;
  if (key && (harvested || h.exhausted)) {
    const was = mapPressure[key] ?? { mapId: h.place.mapId, coords: h.place.coords, harvested: 0, exhausted: 0 };
    mapPressure = { ...mapPressure, [key]: { ...was, harvested: was.harvested + harvested, exhausted: was.exhausted + h.exhausted } };
  }
  const minute = Math.floor(now / 60_000) * 60_000;
  const timePressure = [...e.timePressure];
  const lastBucket = timePressure[timePressure.length - 1];
  if (lastBucket && lastBucket.startMs === minute)
    timePressure[timePressure.length - 1] = { ...lastBucket, harvested: lastBucket.harvested + harvested, exhausted: lastBucket.exhausted + h.exhausted, ignored: lastBucket.ignored + h.ignored };
  else timePressure.push({ startMs: minute, harvested, exhausted: h.exhausted, ignored: h.ignored });
  return {
    ...e,
    loops,
    currentBlock,
    harvestEvents: [...e.harvestEvents, ...h.events].slice(-LIMITS.harvestEvents),
    harvestTotals: addCounts(e.harvestTotals, byType),
    ignoredCount: e.ignoredCount + h.ignored,
    exhaustedCount: e.exhaustedCount + h.exhausted,
    mapPressure,
    timePressure,
    networkTotals: Object.keys(h.networkTotals).length ? h.networkTotals : e.networkTotals,
  };
}

// ---- the bot's session totals
function timeSplitOf(v: unknown): TimeSplit | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  const finite = (x: unknown) => typeof x === "number" && Number.isFinite(x);
  if (!["harvest", "travel", "depot", "combat", "pause"].every((k) => finite(o[k]))) return null;
  const out: TimeSplit = { harvest: o.harvest as number, travel: o.travel as number, depot: o.depot as number, combat: o.combat as number, pause: o.pause as number };
  if (finite(o.havresac)) out.havresac = o.havresac as number;
  if (finite(o.sale)) out.sale = o.sale as number;
  return out;
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

export function sessionStats(e: Execution, s: Record<string, unknown>, now: number): Execution {
  const next: Execution = {
    ...e,
    totalKamasSpent: num(s.kamas_spent),
    totalConsumablesValue: num(s.consumables_value),
    totalSaleFees: num(s.sale_fees),
    networkTotals: counts(s.harvest_quantities),
    harvestTotals: counts(s.harvest_clicks),
    totalCombats: num(s.combats),
    combatsWon: num(s.combats_won),
    combatsLost: num(s.combats_lost),
    combatsSurrendered: num(s.combats_surrendered),
    totalDeposits: num(s.deposits),
    mapsVisited: num(s.maps_visited),
    totalKamasValue: num(s.kamas_value),
    harvestValues: counts(s.harvest_values),
    priceObservedAt: strOrNull(s.price_observed_at),
    pricedResources: num(s.priced_resources),
    harvestedResources: num(s.harvested_resources),
    totalKamasWon: num(s.kamas_won),
    totalExperienceGained: num(s.experience_gained),
    combatLoot: counts(s.combat_loot),
    combatLootValues: counts(s.combat_loot_values),
    timeSplit: timeSplitOf(s.time_split),
  };
  // a gain sample when the gains moved
  const sample: GainSample = { at: now, harvest: next.totalKamasValue, loot: sum(next.combatLootValues), won: next.totalKamasWon };
  const lastSample = e.gainSamples[e.gainSamples.length - 1];
  if (!lastSample || lastSample.harvest !== sample.harvest || lastSample.loot !== sample.loot || lastSample.won !== sample.won) {
    let samples = [...e.gainSamples, sample];
    if (samples.length > LIMITS.gainSamples) samples = samples.filter((_, i) => i % 2 === 0 || i === samples.length - 1);
    next.gainSamples = samples;
  }
  // one combat event per new combat, outcomes from the growth of won, lost, surrendered
  const grown = next.totalCombats - e.totalCombats;
  if (grown > 0) {
    const outcomes: CombatEvent["outcome"][] = [];
    const push = (n: number, o: CombatEvent["outcome"]) => {
      for (let i = 0; i < n && outcomes.length < grown; i++) outcomes.push(o);
    };
    push(Math.max(0, next.combatsWon - e.combatsWon), "victory");
    push(Math.max(0, next.combatsLost - e.combatsLost), "defeat");
    push(Math.max(0, next.combatsSurrendered - e.combatsSurrendered), "surrender");
    let events = [...e.combatEvents, ...outcomes.map((outcome) => ({ timestamp: now, mapCoords: e.currentCoords, outcome }))];
    // a defeat the bot later counts as a surrender
    const lostShrank = e.combatsLost - next.combatsLost;
    const newSurrenders = outcomes.filter((o) => o === "surrender").length;
    const surrenderGrowth = next.combatsSurrendered - e.combatsSurrendered;
    if (lostShrank > 0 && surrenderGrowth > newSurrenders) {
      let left = Math.min(lostShrank, surrenderGrowth - newSurrenders);
      events = events.map((ev) => ev).reverse().map((ev) => (left > 0 && ev.outcome === "defeat" ? (left--, { ...ev, outcome: "surrender" as const }) : ev)).reverse();
    }
    next.combatEvents = events.slice(-LIMITS.combatEvents);
  }
  const changed = (Object.keys(next) as (keyof Execution)[]).some((k) => !same(next[k], e[k]));
  return changed ? next : e;
}

export function perfSample(e: Execution, s: PerfSample): Execution {
  let samples = [...e.perfSamples, s];
  if (samples.length > LIMITS.perfSamples) samples = samples.filter((_, i) => i % 2 === 1);
  return { ...e, perfSamples: samples };
}

export function sessionLimit(e: Execution, seconds: number, wall: boolean | null, now: number): Execution {
  return { ...e, sessionGoalS: seconds > 0 ? effectiveRunMs(e, now) / 1000 + seconds : null, sessionLimitWall: wall };
}
