// What makes each kind of session notification due, and its de-duplication key. Pure functions
// over the sessions database's rows and the bot's event payloads; the service wires them.

import { localTimeMs } from "../stats/time";

type Row = Record<string, unknown>;

/** Milliseconds of a sessions.db time, read as local time (shared with the statistics). */
export const timeOf = localTimeMs;
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
/** The local day of a time, "YYYY-MM-DD". */
export function dayOf(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** The kamas a session earned: its harvest value, its loot and the kamas won in combat. */
export const kamasOf = (r: Row): number => num(r.kamas_value) + num(r.loot_value) + num(r.combat_kamas_won);
export const isRouteSession = (r: Row): boolean => r.type === "sequence" || r.type === "circuit";

/** FNV-1a 32-bit hash in 8 lower-case hex digits. */
export function fnv1a32(text: string): string {
  let h = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, "0");
}

// ---- auction sales

export interface LotSale {
  saleKey: string;
  itemId: number;
  quantity: number;
  price: number;
  soldAt: string;
  listedAt: string | null;
}

/** The lot sales of the answer that can be read (others are left out). */
export function readLotSales(answer: unknown): LotSale[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((s: Row) =>
    s && typeof s.saleKey === "string" && typeof s.itemId === "number"
      ? [{ saleKey: s.saleKey, itemId: s.itemId, quantity: num(s.quantity), price: num(s.price), soldAt: typeof s.soldAt === "string" ? s.soldAt : "", listedAt: typeof s.listedAt === "string" ? s.listedAt : null }]
      : [],
  );
}

export const salesKey = (channel: string, sessionId: string, sales: readonly LotSale[]): string =>
  `sales:${channel}:${sessionId}:${fnv1a32(sales.map((s) => s.saleKey).sort().join("|"))}`;

// ---- hourly progress

/** Whole hours of play: the larger of the UI's effective time and the session's own played time. */
export const playedHours = (effectiveS: number, sessionPlayedS: unknown): number => Math.floor(Math.max(effectiveS, num(sessionPlayedS)) / 3600);

// ---- level-ups: merged for five minutes after the first

export interface LevelUp {
  level: number;
  previous: number;
  name: string;
  /** The first level-up's time (the key's) and the latest one's. */
  at: number;
  lastAt: number;
}
/** A level-up of the bot's event, or null when its levels are not a gain up to 200. */
export function readLevelUp(p: Row, at: number): LevelUp | null {
  const { level, previous } = p;
  if (typeof level !== "number" || typeof previous !== "number" || !Number.isInteger(level) || !Number.isInteger(previous)) return null;
  if (!(previous < level && level <= 200)) return null;
  return { level, previous, name: typeof p.name === "string" ? p.name : "", at, lastAt: at };
}
/** Highest level, lowest previous level, latest name; the time of the first one. */
export const mergeLevelUps = (a: LevelUp, b: LevelUp): LevelUp => ({ level: Math.max(a.level, b.level), previous: Math.min(a.previous, b.previous), name: b.name || a.name, at: a.at, lastAt: b.lastAt });

// ---- yields: a route session against the earlier sessions of the same route and type

export const RECORD_MIN_PLAYED_S = 1200;
export const RECORD_MIN_EARLIER = 5;
export const BEST_DAY_MIN_EARLIER_DAYS = 7;

/** Kamas per hour of an ended session of at least 1,200 s with kamas, else null. */
export function kamasPerHour(r: Row): number | null {
  const played = num(r.played_s);
  const kamas = kamasOf(r);
  if (!r.ended_at || played < RECORD_MIN_PLAYED_S || kamas <= 0) return null;
  return (3600 * kamas) / played;
}

export type YieldKind = "personalRecord" | "yieldRise" | "yieldDrop";
export interface YieldVerdict {
  kind: YieldKind;
  perHour: number;
  average: number;
}

/** The session's yield against the route's history (rows of any order, the session among them or not). */
export function yieldVerdict(session: Row, history: readonly Row[]): YieldVerdict | null {
  const perHour = kamasPerHour(session);
  if (perHour === null) return null;
  const endedAt = timeOf(session.ended_at);
  const earlier = history
    .filter((r) => r.id !== session.id && r.type === session.type && r.source_file === session.source_file && timeOf(r.ended_at) < endedAt)
    .map(kamasPerHour)
    .filter((v): v is number => v !== null);
  if (earlier.length < RECORD_MIN_EARLIER) return null;
  const average = earlier.reduce((a, b) => a + b, 0) / earlier.length;
  if (perHour > Math.max(...earlier) && perHour >= average * 1.01) return { kind: "personalRecord", perHour, average };
  if (perHour >= average * 1.25) return { kind: "yieldRise", perHour, average };
  if (perHour <= average * 0.75) return { kind: "yieldDrop", perHour, average };
  return null;
}

export function yieldKey(v: YieldVerdict, session: Row): string {
  if (v.kind === "personalRecord") return `record:${String(session.id)}`;
  return `yield-${v.kind === "yieldRise" ? "rise" : "drop"}:${String(session.source_file ?? "")}:${dayOf(timeOf(session.ended_at))}`;
}

/** Today's kamas when they beat every earlier day, with at least seven earlier days. */
export function bestDay(sessions: readonly Row[], now: number): { day: string; kamas: number } | null {
  const today = dayOf(now);
  const byDay = new Map<string, number>();
  for (const r of sessions) {
    const ended = timeOf(r.ended_at);
    if (!Number.isFinite(ended)) continue;
    const day = dayOf(ended);
    byDay.set(day, (byDay.get(day) ?? 0) + kamasOf(r));
  }
  const kamas = byDay.get(today) ?? 0;
  const earlier = [...byDay].filter(([d]) => d < today).map(([, k]) => k);
  if (earlier.length < BEST_DAY_MIN_EARLIER_DAYS || kamas <= Math.max(...earlier)) return null;
  return { day: today, kamas };
}

// ---- journal alerts

/** Journal codes that are alerts for the phone (a slot's start is not one). */
export const ALERT_CODES: ReadonlySet<string> = new Set([
  "startupUnexpectedError", "startupGameNotRunning", "startupLauncherLoginRequired", "startupLauncherNotFound", "startupSeveralGameClients",
  "startupUnsupportedGameLanguage", "startupWindowSetupFailed", "startupWindowSizeFailed", "startupRuntimeError", "startupPositionUnresolved",
  "startupGameAccessRefused", "characterUnrecognized", "networkCaptureBlocked", "networkCaptureDenied", "networkCaptureFailed", "sequenceInvalid",
  "sequenceStepsOffGame", "recoveryExhausted", "recoveryBudgetExhausted", "circuitTransportsStalled", "circuitNoSequenceRan",
  "navDestinationUnreachable", "navAllWorldsLocked", "navNoWorldReachable", "navRoutingDataMissing", "navPositionOffNetwork",
  "navPositionSideUnknown", "navPositionUnresolved", "navPositionNotRead", "bankNotConfigured", "bankManualDepositExhausted",
  "sessionEndedDuringCombat", "botDied", "botUnresponsive", "autoPauseCountdownDisarmed", "autoPauseResumeBlocked", "keepAwakeFailed",
  "scheduleLaunchFailed", "scheduleLaunchAbandoned", "scheduleRunStoppedOverrun", "scheduleRunStoppedSlotGone", "scheduleRunStoppedMasterOff",
  "scheduleSlotSkippedSeasonal", "scheduleSlotSkippedNotReady", "scheduleSlotSkippedDeleted", "scheduleSlotSkippedNoCamp",
  "scheduleSlotWaitingPermissions", "scheduleSlotWaitingHdr", "scheduleSlotSkippedHuntDone", "scheduleSlotMissed",
]);
export const ALERT_MAX_AGE_MS = 120_000;
export const ALERT_KEYS_REMEMBERED = 200;

export interface AlertEntry {
  timestamp: number;
  eventCode?: string;
  persisted?: boolean;
}
/** A journal entry written by this page with an alert code, less than 120 s ago. */
export const isFreshAlert = (e: AlertEntry, now: number): boolean =>
  !e.persisted && !!e.eventCode && ALERT_CODES.has(e.eventCode) && now - e.timestamp < ALERT_MAX_AGE_MS;
export const alertKey = (e: AlertEntry): string => `alert:${e.timestamp}:${e.eventCode}`;

/** A bounded memory of keys, the oldest forgotten first. */
export class KeyMemory {
  private keys = new Set<string>();
  constructor(private readonly max: number) {}
  /** Remembers the key; false when it was already known. */
  add(key: string): boolean {
    if (this.keys.has(key)) return false;
    this.keys.add(key);
    if (this.keys.size > this.max) this.keys.delete(this.keys.values().next().value as string);
    return true;
  }
  has(key: string): boolean {
    return this.keys.has(key);
  }
}
