// The planning's record of today: what became of each slot, the kamas its runs earned, and
// whether the day's recap went out. It lives in local storage for today only.
import { planningClock } from "./timings";

export const DAY_RECORD_KEY = "pmr.schedule.planningRecap";

export type SlotOutcome =
  | "played"
  | "excluded"
  | "noCharacter"
  | "launcherNotFound"
  | "launchImpossible"
  | "appClosed"
  | "offSeason"
  | "dungeonUnavailable"
  | "deleted"
  | "noCamp"
  | "permissions"
  | "hdr"
  | "connection";

export interface DayRecord {
  date: string;
  slots: Record<string, SlotOutcome>;
  kamas: number;
  sent: boolean;
}

const OUTCOMES = new Set<string>(["played", "excluded", "noCharacter", "launcherNotFound", "launchImpossible", "appClosed", "offSeason", "dungeonUnavailable", "deleted", "noCamp", "permissions", "hdr", "connection"]);

/** The local date of an instant, year-month-day. */
export const localDate = (d: Date): string => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

const empty = (date: string): DayRecord => ({ date, slots: {}, kamas: 0, sent: false });

/** Today's record; another day's, a malformed one or none gives an empty record. */
export function readDayRecord(now = planningClock.now()): DayRecord {
  const date = localDate(now);
  try {
    const v = JSON.parse(localStorage.getItem(DAY_RECORD_KEY) ?? "null") as Partial<DayRecord> | null;
    if (!v || v.date !== date || typeof v.slots !== "object" || v.slots === null) return empty(date);
    const slots = Object.fromEntries(Object.entries(v.slots).filter(([, o]) => typeof o === "string" && OUTCOMES.has(o))) as Record<string, SlotOutcome>;
    return { date, slots, kamas: typeof v.kamas === "number" && Number.isFinite(v.kamas) && v.kamas > 0 ? v.kamas : 0, sent: v.sent === true };
  } catch {
    return empty(date);
  }
}

function write(record: DayRecord): void {
  try {
    localStorage.setItem(DAY_RECORD_KEY, JSON.stringify(record));
  } catch {
    // storage refused: the recap counts what this session saw
  }
}

/** Records what became of a slot today; a slot already played keeps that outcome. */
export function recordOutcome(slotKey: string, outcome: SlotOutcome, now = planningClock.now()): void {
  const record = readDayRecord(now);
  if (record.slots[slotKey] === "played" || record.slots[slotKey] === outcome) return;
  record.slots[slotKey] = outcome;
  write(record);
}

/** Adds the kamas a scheduled run of today earned. */
export function addDayKamas(kamas: number, now = planningClock.now()): void {
  if (!(kamas > 0) || !Number.isFinite(kamas)) return;
  const record = readDayRecord(now);
  record.kamas += kamas;
  write(record);
}

export interface DayRecap {
  day: string;
  played: number;
  total: number;
  skipped: number;
  /** The outcome most of the skipped slots share (the first met on a tie). */
  cause: SlotOutcome | null;
  kamas: number;
}

/** The recap of a record: played and total slots, and the skipped ones with their main cause. */
export function recapOf(record: DayRecord): DayRecap {
  const outcomes = Object.values(record.slots);
  const counts = new Map<SlotOutcome, number>();
  for (const o of outcomes) if (o !== "played") counts.set(o, (counts.get(o) ?? 0) + 1);
  let cause: SlotOutcome | null = null;
  for (const [o, n] of counts) if (cause === null || n > counts.get(cause)!) cause = o;
  const played = outcomes.filter((o) => o === "played").length;
  return { day: record.date, played, total: outcomes.length, skipped: outcomes.length - played, cause, kamas: record.kamas };
}

/**
 * Offers today's recap once the day's slots are over: the record holds slots, was not sent, and
 * no scheduled run stopped in the last 2 minutes. The record is marked sent once the sender took it.
 */
export async function offerDayRecap(options: { slotsLeftToday: number; lastScheduledStopAt: number | null; send: (recap: DayRecap) => Promise<unknown> }, now = planningClock.now()): Promise<boolean> {
  const record = readDayRecord(now);
  if (options.slotsLeftToday > 0 || record.sent || Object.keys(record.slots).length === 0) return false;
  if (options.lastScheduledStopAt !== null && now.getTime() - options.lastScheduledStopAt < 2 * 60_000) return false;
  try {
    await options.send(recapOf(record));
  } catch (err) {
    console.warn("⚠️ Récapitulatif du planning non envoyé :", err);
    return false;
  }
  write({ ...readDayRecord(now), sent: true });
  return true;
}
