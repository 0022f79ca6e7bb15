// The times of sessions.db: local wall-clock texts without a zone ("2025-06-11T03:57:00",
// "2026-12-27 19:07:52.639"). They are read as local time; a text that carries a zone ("Z",
// "+02:00") is read with it. Unreadable times give NaN: they sort last and never fall in a period.

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$/;
const DAY_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

// Sorting and slotting thousands of runs reads the same texts again and again: the readings are
// kept (a bounded table, emptied when full).
const READ_LIMIT = 50_000;
const readings = new Map<string, number>();

/** Milliseconds of a sessions.db time (a text, or already a number of milliseconds); NaN when unreadable. */
export function localTimeMs(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : NaN;
  if (typeof v !== "string") return NaN;
  const known = readings.get(v);
  if (known !== undefined) return known;
  if (readings.size >= READ_LIMIT) readings.clear();
  const t = readText(v.trim());
  readings.set(v, t);
  return t;
}

function readText(text: string): number {
  const day = DAY_ONLY.exec(text);
  if (day) return checked(+day[1]!, +day[2]!, +day[3]!, 0, 0, 0, 0, null);
  const m = LOCAL.exec(text);
  if (!m) return NaN;
  const ms = m[7] ? Math.floor(Number(`0.${m[7]}`) * 1000) : 0;
  return checked(+m[1]!, +m[2]!, +m[3]!, +m[4]!, +m[5]!, m[6] ? +m[6] : 0, ms, m[8] ?? null);
}

function checked(y: number, mo: number, d: number, h: number, mi: number, s: number, ms: number, zone: string | null): number {
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return NaN;
  let t: number;
  if (zone === null) {
    const date = new Date(y, mo - 1, d, h, mi, s, ms);
    if (date.getDate() !== d) return NaN;
    t = date.getTime();
  } else {
    t = Date.UTC(y, mo - 1, d, h, mi, s, ms);
    if (new Date(t).getUTCDate() !== d) return NaN;
    if (zone !== "Z") {
      const sign = zone[0] === "-" ? -1 : 1;
      const digits = zone.slice(1).replace(":", "");
      t -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2))) * 60_000;
    }
  }
  return t;
}

/** Compares two times for a newest-first order; unreadable times go last. */
export function newestFirst(a: number, b: number): number {
  const na = Number.isNaN(a);
  const nb = Number.isNaN(b);
  if (na || nb) return na === nb ? 0 : na ? 1 : -1;
  return b - a;
}

/** Local midnight of the day of `ms`, `days` days later. */
export function localMidnight(ms: number, days = 0): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days).getTime();
}

/** An ISO 8601 UTC text of a sessions.db time, or null when unreadable. */
export function isoUtc(v: unknown): string | null {
  const t = localTimeMs(v);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}
