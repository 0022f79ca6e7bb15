// Display formats of the statistics: rates per hour, abbreviated amounts (12,5K), grouped
// integers, percentages and short durations.
import { formattingLocale, t as text } from "../i18n";
import { useAppStore } from "../stores/app";

export const NBSP = "\u00a0";
export const MISSING = "–";
export const MINUS = "−";

/** A value per hour: 3600 × v / s when s > 0, else null. */
export function rate(v: number | null | undefined, s: number | null | undefined): number | null {
  if (v === null || v === undefined || !Number.isFinite(v) || !s || !Number.isFinite(s) || s <= 0) return null;
  return (3600 * v) / s;
}

const UNITS: [number, string][] = [
  [1e3, "thousand"],
  [1e6, "million"],
  [1e9, "billion"],
];

/** 950, 12,5K, 3M, −1,2Md; "–" for a missing amount (and for 0 or less when `positiveOnly`). */
export function abbreviated(v: number | null | undefined, options: { positiveOnly?: boolean } = {}): string {
  if (v === null || v === undefined || !Number.isFinite(v)) return MISSING;
  const n = Math.round(v);
  if (options.positiveOnly && n <= 0) return MISSING;
  const sign = n < 0 ? MINUS : "";
  const a = Math.abs(n);
  if (a < 1000) return `${sign}${a}`;
  let shown = "";
  for (let i = 0; i < UNITS.length; i++) {
    const [div, unit] = UNITS[i]!;
    const q = Math.round((a / div) * 10) / 10;
    if (q < 1000 || i === UNITS.length - 1) {
      shown = `${Number.isInteger(q) ? String(q) : q.toFixed(1).replace(".", ",")}${text(`stats.units.${unit}`)}`;
      break;
    }
  }
  return sign + shown;
}

/** Digits grouped by three with a no-break space: 1 234 567. */
export function grouped(v: number | null | undefined): string {
  if (v === null || v === undefined || !Number.isFinite(v)) return MISSING;
  const n = Math.round(v);
  const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
  return (n < 0 ? MINUS : "") + digits;
}

/** A ratio as a percentage: one decimal under 10 % (4,5 %), none above (37 %). */
export function percent(ratio: number | null | undefined): string {
  if (ratio === null || ratio === undefined || !Number.isFinite(ratio)) return MISSING;
  const p = ratio * 100;
  const text = Math.abs(p) < 10 ? (Math.round(p * 10) / 10).toFixed(1).replace(".", ",").replace(/,0$/, "") : String(Math.round(p));
  return `${text}${NBSP}%`;
}

/** A trend ratio as a signed percentage, and its direction (within 5 % of 1 is flat). */
export function trendText(ratio: number): { text: string; direction: "up" | "down" | "flat" } {
  const p = Math.round((ratio - 1) * 100);
  const direction = Math.abs(ratio - 1) <= 0.05 ? "flat" : ratio > 1 ? "up" : "down";
  return { text: `${ratio >= 1 ? "+" : MINUS}${Math.abs(p)}${NBSP}%`, direction };
}

/** The locale dates and times are written in: the interface language's, not the system's. */
export const dateLocale = (): string => formattingLocale(useAppStore.getState().locale);

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/**
 * A short duration through the stats.durationShort texts: days and hours, hours and minutes,
 * minutes, "< 1 min"; with `seconds`, seconds under a minute and minutes and seconds under an hour.
 */
export function shortDuration(t: Translate, totalSeconds: number | null | undefined, options: { seconds?: boolean } = {}): string {
  if (totalSeconds === null || totalSeconds === undefined || !Number.isFinite(totalSeconds) || totalSeconds < 0) return MISSING;
  const s = Math.floor(totalSeconds);
  const days = Math.floor(s / 86_400);
  const hours = Math.floor((s % 86_400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const secs = s % 60;
  const k = "stats.durationShort.";
  if (days > 0) return hours > 0 ? t(`${k}daysHours`, { days, hours }) : t(`${k}days`, { days });
  if (hours > 0) return minutes > 0 ? t(`${k}hoursMinutes`, { hours, minutes }) : t(`${k}hours`, { hours });
  if (options.seconds) return minutes > 0 ? t(`${k}minutesSeconds`, { minutes, seconds: secs }) : t(`${k}seconds`, { seconds: secs });
  return minutes > 0 ? t(`${k}minutes`, { minutes }) : t(`${k}lessThanMinute`);
}

/** A duration in tables: "2 j 3 h", "4 h 05", "12 min", "< 1 min" or "40 s" (no-break spaces). */
export function tableDuration(totalSeconds: number | null | undefined, options: { seconds?: boolean } = {}): string {
  if (totalSeconds === null || totalSeconds === undefined || !Number.isFinite(totalSeconds) || totalSeconds < 0) return MISSING;
  const s = Math.floor(totalSeconds);
  const days = Math.floor(s / 86_400);
  const hours = Math.floor((s % 86_400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const k = "stats.tableDuration.";
  if (days > 0) return text(`${k}daysHours`, { days, hours });
  if (hours > 0) return text(`${k}hoursMinutes`, { hours, minutes: String(minutes).padStart(2, "0") });
  if (minutes > 0) return text(`${k}minutes`, { minutes });
  if (options.seconds) return text(`${k}seconds`, { seconds: s });
  return text(`${k}lessThanMinute`);
}
