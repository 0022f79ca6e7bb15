// The next start of the planning, as the badge and the phone's view name it: the soonest slot
// not muted, its date, and "Aujourd'hui à 14:00", "Demain à 14:00" or "jeudi à 14:00".
import { t } from "../i18n";
import { nextSlot, weekMinute, type ScheduledSlot } from "./rules";
import { isMuted } from "./runtime";

export const hm = (d: Date): string => `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

/** The soonest start of a slot that is not muted, with the minutes until it and its date. */
export function nextStart(slots: readonly ScheduledSlot[], now: Date): { slot: ScheduledSlot; until: number; at: Date } | null {
  const next = nextSlot(slots.filter((s) => !isMuted(s.slotKey, now)), weekMinute(now));
  return next && { ...next, at: new Date(now.getTime() + next.until * 60_000) };
}

/** A start named by its day (today, tomorrow, else the weekday) and its time. */
export function startLabel(at: Date, now: Date, locale: string): string {
  const days = Math.round((new Date(at.getFullYear(), at.getMonth(), at.getDate()).getTime() - new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()) / 86_400_000);
  if (days === 0) return t("circuit.scheduledToday", { time: hm(at) });
  if (days === 1) return t("circuit.scheduledTomorrow", { time: hm(at) });
  return t("circuit.scheduledDay", { day: at.toLocaleDateString(locale, { weekday: "long" }), time: hm(at) });
}
