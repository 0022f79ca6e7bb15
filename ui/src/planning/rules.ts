// The week rules of the planning: slot times and their checks, the slots the scheduler sees
// (merged across midnight), the active and next slot, the postponement offer, the grace of a run
// and the free places the store and the calendar pick. Times are local wall-clock minutes of the
// week, Monday 00:00 being 0.
export const DAY = 1440;
export const WEEK = 7 * DAY;
export const MIN_LEFT_TO_LAUNCH = 5;
export const GRACE_MINUTES = 12;
export const HUNT_WINDOW_MINUTES = 120;
/** The game is closed after a slot only when the next one starts later than this. */
export const DISCONNECT_GAP_MINUTES = 5;
export const STEP = 15;

export type EntityType = "circuit" | "sequence" | "dungeon" | "hunt";
export interface Slot {
  id: string;
  day: number;
  start_time: string;
  end_time: string;
}
export interface Schedule {
  id: string;
  circuit_id: string;
  enabled: boolean;
  slots: Slot[];
  entity_type: EntityType;
  days?: unknown;
  circuit_name?: string;
}

/** "HH:MM" to minutes of the day, 00:00 to 24:00; null for anything else. */
export function parseTime(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const m = /^(\d{2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const [h, min] = [Number(m[1]), Number(m[2])];
  if (min > 59 || h > 24 || (h === 24 && min !== 0)) return null;
  return h * 60 + min;
}
export const formatTime = (minutes: number): string => `${String(Math.floor(minutes / 60)).padStart(2, "0")}:${String(minutes % 60).padStart(2, "0")}`;

/** A slot the scheduler can run: a day 0 to 6 given as an integer, valid times, the end after the start. */
export function isValidSlot(s: Partial<Slot> | null | undefined): boolean {
  if (!s || typeof s.day !== "number" || !Number.isInteger(s.day) || s.day < 0 || s.day > 6) return false;
  const [a, b] = [parseTime(s.start_time), parseTime(s.end_time)];
  return a !== null && b !== null && b > a;
}

/** A slot's length in minutes, an end of 23:59 counting as midnight. */
export function slotMinutes(s: Slot): number {
  const end = s.end_time === "23:59" ? DAY : parseTime(s.end_time)!;
  return end - parseTime(s.start_time)!;
}

export interface ScheduledSlot {
  slotKey: string;
  entityId: string;
  entityType: EntityType;
  entityName: string;
  day: number;
  startTime: string;
  endTime: string;
  durationMinutes: number;
  /** The week minute of the start. */
  start: number;
}

const keyOf = (id: string, s: Slot) => `${id}|${s.day}|${s.start_time}|${s.end_time}`;

/** The slots of enabled schedules; a slot that ends at midnight where the same schedule starts at 00:00 the next day is one slot with it. */
export function scheduledSlots(schedules: readonly Schedule[], nameOf: (id: string) => string = (id) => id): ScheduledSlot[] {
  const out: ScheduledSlot[] = [];
  for (const sc of schedules) {
    if (!sc.enabled) continue;
    const valid = sc.slots.filter(isValidSlot);
    const startsAt = (m: number) => valid.find((s) => (s.day * DAY + parseTime(s.start_time)!) % WEEK === m % WEEK);
    const endsAt = (s: Slot) => s.day * DAY + parseTime(s.start_time)! + slotMinutes(s);
    // a slot that continues one before it is part of that one
    const continues = (s: Slot) => parseTime(s.start_time) === 0 && valid.some((p) => p !== s && endsAt(p) % WEEK === (s.day * DAY) % WEEK && slotMinutes(p) + parseTime(p.start_time)! === DAY);
    const heads = valid.filter((s) => !continues(s));
    for (const head of heads.length ? heads : valid.slice(0, 1)) {
      const parts = [head];
      for (;;) {
        const last = parts[parts.length - 1]!;
        if (parseTime(last.start_time)! + slotMinutes(last) !== DAY) break;
        const next = startsAt(endsAt(last));
        if (!next || parts.includes(next)) break;
        parts.push(next);
      }
      const last = parts[parts.length - 1]!;
      out.push({
        slotKey: parts.map((p) => keyOf(sc.circuit_id, p)).join("+"),
        entityId: sc.circuit_id,
        entityType: sc.entity_type ?? "circuit",
        entityName: nameOf(sc.circuit_id),
        day: head.day,
        startTime: head.start_time,
        endTime: last.end_time,
        durationMinutes: parts.reduce((n, p) => n + slotMinutes(p), 0),
        start: head.day * DAY + parseTime(head.start_time)!,
      });
    }
  }
  return out;
}

/** The minute of the week of a local time, with its seconds as a fraction. */
export const weekMinute = (d: Date): number => ((d.getDay() + 6) % 7) * DAY + d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60 + d.getMilliseconds() / 60_000;
const mod = (a: number, n: number) => ((a % n) + n) % n;

/** The slot active at week minute t, and the minutes it has left. */
export function activeSlot(slots: readonly ScheduledSlot[], t: number): { slot: ScheduledSlot; left: number } | null {
  for (const slot of slots) {
    const elapsed = mod(t - slot.start, WEEK);
    if (elapsed < slot.durationMinutes) return { slot, left: slot.durationMinutes - elapsed };
  }
  return null;
}

/** The slot whose next start comes soonest, with the minutes until it; a start at or before now counts next week. */
export function nextSlot(slots: readonly ScheduledSlot[], t: number, skip: (s: ScheduledSlot) => boolean = () => false): { slot: ScheduledSlot; until: number } | null {
  let best: { slot: ScheduledSlot; until: number } | null = null;
  for (const slot of slots) {
    if (skip(slot)) continue;
    const until = mod(slot.start - t, WEEK) || WEEK;
    if (!best || until < best.until) best = { slot, until };
  }
  return best;
}

/** The end of the slot's current occurrence, or of its next one, as a date. */
/** Whether no other slot starts within 5 minutes of a slot's end, so the game may be closed then. */
export function freeAfter(slot: ScheduledSlot, slots: readonly ScheduledSlot[]): boolean {
  const end = slot.start + slot.durationMinutes;
  return slots.every((s) => s.slotKey === slot.slotKey || mod(s.start - end, WEEK) > DISCONNECT_GAP_MINUTES);
}

export function slotEnd(slot: ScheduledSlot, now: Date): Date {
  const t = weekMinute(now);
  const elapsed = mod(t - slot.start, WEEK);
  const toEnd = elapsed < slot.durationMinutes ? slot.durationMinutes - elapsed : mod(slot.start - t, WEEK) + slot.durationMinutes;
  return new Date(now.getTime() + toEnd * 60_000);
}

/** The minutes a postponement offers for the time the slot will have left when it fires; null when only cancelling is offered. */
export function snoozeOffer(leftMinutes: number, snoozeCount: number): number | null {
  if (snoozeCount >= 3 || leftMinutes < 15) return null;
  if (leftMinutes >= 120) return 15;
  if (leftMinutes >= 60) return 10;
  return 5;
}

export type ContinueVerdict = "ok" | "slot_gone" | "overrun" | "master_off";

/** Whether a scheduled run may go on: its entity has a slot now, or had one 12 minutes ago; a hunt keeps its first two hours. */
export function mayContinue(slots: readonly ScheduledSlot[], entityId: string, t: number, options: { master: boolean; hunt?: boolean; minutesSinceLaunch?: number; slotStillExists?: boolean }): ContinueVerdict {
  if (!options.master) return "master_off";
  const own = slots.filter((s) => s.entityId === entityId);
  if (activeSlot(own, t)) return "ok";
  if (options.hunt && (options.minutesSinceLaunch ?? Infinity) < HUNT_WINDOW_MINUTES) return "ok";
  // a slot that ended at most 12 minutes ago still covers the run
  if (own.some((s) => mod(t - (s.start + s.durationMinutes), WEEK) <= GRACE_MINUTES)) return "ok";
  return options.slotStillExists ? "overrun" : "slot_gone";
}

type Interval = [number, number];
function merge(intervals: Interval[]): Interval[] {
  const sorted = [...intervals].sort((a, b) => a[0] - b[0]);
  const out: Interval[] = [];
  for (const iv of sorted) {
    const last = out[out.length - 1];
    if (last && iv[0] <= last[1]) last[1] = Math.max(last[1], iv[1]);
    else out.push([...iv]);
  }
  return out;
}
const intervalOf = (s: Slot): Interval => [parseTime(s.start_time)!, parseTime(s.start_time)! + slotMinutes(s)];

/**
 * The store's new slot of a day: the first 240-minute gap from 08:00 (or after the entity's last
 * slot of the day) to midnight, else the first gap from 00:00 that ends before that start; when
 * none, after the entity's last slot for 240 minutes, cut at 24:00.
 */
export function placeInDay(own: readonly Slot[], others: readonly Slot[], length = 240): { start: number; end: number } {
  const mine = own.filter(isValidSlot);
  const lastEnd = mine.length ? Math.max(...mine.map((s) => intervalOf(s)[1])) : null;
  const from = lastEnd ?? 8 * 60;
  const busy = merge([...mine, ...others.filter(isValidSlot)].map(intervalOf));
  const gaps: Interval[] = [];
  let cursor = 0;
  for (const [a, b] of busy) {
    if (a > cursor) gaps.push([cursor, a]);
    cursor = Math.max(cursor, b);
  }
  if (cursor < DAY) gaps.push([cursor, DAY]);
  for (const [a, b] of gaps) {
    const start = Math.max(a, from);
    if (b - start >= length) return { start, end: start + length };
  }
  for (const [a, b] of gaps) if (b <= from && b - a >= length) return { start: a, end: a + length };
  const start = Math.min(from, DAY - STEP);
  return { start, end: Math.min(DAY, start + length) };
}

/** The Europe/Paris offset from UTC at an instant, in minutes. */
function parisOffset(at: Date): number {
  const parts = new Intl.DateTimeFormat("en-GB", { timeZone: "Europe/Paris", hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" }).formatToParts(at);
  const n = (type: string) => Number(parts.find((p) => p.type === type)!.value);
  const asUtc = Date.UTC(n("year"), n("month") - 1, n("day"), n("hour"), n("minute"));
  return Math.round((asUtc - Math.floor(at.getTime() / 60_000) * 60_000) / 60_000);
}

/** The hunt day of an instant: the Paris date of the latest 07:00 Paris reset, written year-month-day. */
export function huntDay(at: Date): string {
  const shifted = new Date(at.getTime() + (parisOffset(at) - 7 * 60) * 60_000);
  return shifted.toISOString().slice(0, 10);
}

/** The local date of a day of the current week at a time, for the calendar's placement rules. */
export function dateInWeek(now: Date, day: number, minutes: number): Date {
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  return new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + day, 0, minutes);
}

export const DEFAULT_LENGTH: Record<EntityType, number> = { hunt: 30, dungeon: 60, circuit: 120, sequence: 120 };

/**
 * The calendar's place for a new slot: from the current hour rounded up, today then the following
 * days, the first start (that hour, or the end of a slot of that day) where the length fits
 * before 24:00 without overlapping; with none, that hour for the length, cut at 24:00.
 */
export function placeFromNow(taken: readonly Slot[], now: Date, length: number, hunts?: readonly Slot[]): { day: number; start: number; end: number } | null {
  const today = (now.getDay() + 6) % 7;
  const hour = Math.min(23, now.getMinutes() > 0 || now.getSeconds() > 0 ? now.getHours() + 1 : now.getHours()) * 60;
  if (hunts) return placeAfter(taken, today, hour, length, true, oneHuntPerDay(hunts, now));
  return placeAfter(taken, today, hour, length) ?? { day: today, start: hour, end: Math.min(DAY, hour + length) };
}

/**
 * The one-hunt-per-day rule as a test of a place: a hunt slot may start on a hunt day (from one
 * 07:00 Paris reset to the next) that no other hunt slot of the week starts on.
 */
export function oneHuntPerDay(hunts: readonly Slot[], now: Date): (day: number, start: number) => boolean {
  const taken = new Set(hunts.filter(isValidSlot).map((s) => huntDay(dateInWeek(now, s.day, parseTime(s.start_time)!))));
  return (day, start) => !taken.has(huntDay(dateInWeek(now, day, start)));
}

/** The first free place of a length from a day and minute on, over the next seven days; null when the week is full. */
export function placeAfter(
  taken: readonly Slot[],
  fromDay: number,
  fromMinute: number,
  length: number,
  wrap = true,
  allowed: (day: number, start: number) => boolean = () => true,
): { day: number; start: number; end: number } | null {
  const valid = taken.filter(isValidSlot);
  for (let d = 0; d < 7; d++) {
    const day = wrap ? (fromDay + d) % 7 : fromDay + d;
    if (day > 6) break;
    const busy = valid.filter((s) => s.day === day).map(intervalOf);
    const from = d === 0 ? fromMinute : 0;
    const starts = [from, ...busy.map((b) => b[1]).filter((e) => e >= from)].sort((a, b) => a - b);
    for (const start of starts) {
      const end = start + length;
      if (end > DAY) continue;
      if (busy.every(([a, b]) => end <= a || start >= b) && allowed(day, start)) return { day, start, end };
    }
  }
  return null;
}

/** Slot occurrences that ended between two instants (the application was closed), the oldest first. */
export function missedOccurrences(slots: readonly ScheduledSlot[], from: Date, to: Date): { slot: ScheduledSlot; end: Date }[] {
  const out: { slot: ScheduledSlot; end: Date }[] = [];
  if (!(to.getTime() > from.getTime())) return out;
  const start = new Date(from.getFullYear(), from.getMonth(), from.getDate() - ((from.getDay() + 6) % 7));
  for (let week = 0; week < 3; week++)
    for (const slot of slots) {
      const s = new Date(start.getFullYear(), start.getMonth(), start.getDate() + week * 7, 0, slot.start);
      const end = new Date(s.getTime() + slot.durationMinutes * 60_000);
      if (end.getTime() > from.getTime() && end.getTime() <= to.getTime()) out.push({ slot, end });
    }
  return out.sort((a, b) => a.end.getTime() - b.end.getTime());
}

/** A slot on the calendar with its entity. */
export interface PlacedSlot {
  entityId: string;
  hunt: boolean;
  slot: Slot;
}
/** Where a dragged slot goes. */
export interface DropTarget {
  entityId: string;
  slotId: string;
  hunt: boolean;
  day: number;
  start: number;
  end: number;
}

const spanOf = (s: Slot): Interval => [parseTime(s.start_time)!, parseTime(s.start_time)! + slotMinutes(s)];

/**
 * The places of slots dragged by whole days and minutes (a move, or a copy that leaves the
 * originals). Slots that would leave the week or the day are skipped; the drop is refused when a
 * target overlaps a slot not being moved (in a copy, every slot stays) or when two hunt slots would
 * start on one hunt day.
 */
export function planDrag(
  all: readonly PlacedSlot[],
  dragged: readonly { entityId: string; slotId: string }[],
  days: number,
  minutes: number,
  copy: boolean,
  now: Date,
): { targets: DropTarget[]; refused: boolean } {
  const isDragged = (p: PlacedSlot) => dragged.some((d) => d.entityId === p.entityId && d.slotId === p.slot.id);
  const targets: DropTarget[] = [];
  for (const p of all) {
    if (!isDragged(p) || !isValidSlot(p.slot)) continue;
    const [a, b] = spanOf(p.slot);
    const day = p.slot.day + days;
    const start = a + minutes;
    const end = b + minutes;
    if (day < 0 || day > 6 || start < 0 || end > DAY) continue;
    targets.push({ entityId: p.entityId, slotId: p.slot.id, hunt: p.hunt, day, start, end });
  }
  const staying = all.filter((p) => isValidSlot(p.slot) && (copy || !isDragged(p)));
  const overlaps = targets.some((t) =>
    staying.some((p) => {
      if (p.slot.day !== t.day) return false;
      const [a, b] = spanOf(p.slot);
      return t.start < b && a < t.end;
    }),
  );
  const huntDays = [
    ...staying.filter((p) => p.hunt).map((p) => huntDay(dateInWeek(now, p.slot.day, spanOf(p.slot)[0]))),
    ...targets.filter((t) => t.hunt).map((t) => huntDay(dateInWeek(now, t.day, t.start))),
  ];
  const twoHunts = new Set(huntDays).size < huntDays.length;
  return { targets, refused: targets.length > 0 && (overlaps || twoHunts) };
}

/**
 * A slot's start or end moved by some minutes in 15-minute steps: never past the neighbouring
 * slots of its day (those that end by its start, or start from its end), keeping at least 15
 * minutes.
 */
export function resizeSpan(slot: Slot, dayOthers: readonly Slot[], edge: "start" | "end", minutes: number): { start: number; end: number } {
  const [a, b] = spanOf(slot);
  const delta = Math.round(minutes / STEP) * STEP;
  const others = dayOthers.filter((s) => s.id !== slot.id && s.day === slot.day && isValidSlot(s)).map(spanOf);
  if (edge === "start") {
    const floor = Math.max(0, ...others.filter(([, e]) => e <= a).map(([, e]) => e));
    return { start: Math.min(b - STEP, Math.max(floor, a + delta)), end: b };
  }
  const ceiling = Math.min(DAY, ...others.filter(([s]) => s >= b).map(([s]) => s));
  return { start: a, end: Math.max(a + STEP, Math.min(ceiling, b + delta)) };
}

/**
 * Where a card dropped on a day column starts: the hour under the pointer plus the pointer's
 * offset in that hour rounded to 15 minutes (at most 60), moved back so that the slot ends by
 * 24:00.
 */
export function dropStart(pointerMinute: number, length: number): { start: number; end: number } {
  const m = Math.min(DAY, Math.max(0, pointerMinute));
  const hour = Math.min(23 * 60, Math.floor(m / 60) * 60);
  const start = Math.max(0, Math.min(hour + Math.min(60, Math.round((m - hour) / STEP) * STEP), DAY - length));
  return { start, end: Math.min(DAY, start + length) };
}

/** The ids of slots that overlap a slot of another entity on the same day (valid slots only). */
export function overlappingSlots(all: readonly PlacedSlot[]): Set<string> {
  const out = new Set<string>();
  const byDay = new Map<number, { entityId: string; id: string; start: number; end: number }[]>();
  for (const p of all) {
    if (!isValidSlot(p.slot)) continue;
    const [start, end] = spanOf(p.slot);
    const list = byDay.get(p.slot.day) ?? [];
    list.push({ entityId: p.entityId, id: p.slot.id, start, end });
    byDay.set(p.slot.day, list);
  }
  for (const list of byDay.values()) {
    list.sort((a, b) => a.start - b.start);
    // each slot against those that start before it ends
    for (let i = 0; i < list.length; i++)
      for (let j = i + 1; j < list.length && list[j]!.start < list[i]!.end; j++)
        if (list[i]!.entityId !== list[j]!.entityId) {
          out.add(list[i]!.id);
          out.add(list[j]!.id);
        }
  }
  return out;
}
