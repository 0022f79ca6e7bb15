// The planning as the phone's view shows it: the week's slots, the next start, the running slot,
// and the banner of a pending schedule alert with what the phone may do about it.
import { i18n } from "../i18n";
import { nextStart, startLabel } from "../planning/nextStart";
import { scheduledSlots } from "../planning/rules";
import type { RuntimeState } from "../planning/runtime";
import { offeredSnooze } from "../planning/scheduler";
import type { ScheduleState } from "../planning/scheduleStore";

export interface ViewScheduleSlot {
  key: string;
  kind: string;
  entityId: string;
  name: string;
  day: number;
  start: string;
  end: string;
  durationMinutes: number;
}
export interface ViewSchedule {
  enabled: boolean;
  timeZone: string;
  today: number;
  slots: ViewScheduleSlot[];
  next: { name: string; label: string } | null;
  runningKey: string | null;
  lidSleepMissing: boolean;
}
/** A pending alert as the view's notice describes it. */
export interface ViewScheduleAlert {
  kind: "upcoming" | "resume";
  slotKey: string;
  name: string;
  preempts: boolean;
  remainingS: number;
  snoozeMinutes: number | null;
}

const localZone = (): string => {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
};

/** The planning of the view; absent until every schedule is loaded. */
export function viewSchedule(store: ScheduleState, run: RuntimeState, now: Date, locale: string = i18n().language): ViewSchedule | undefined {
  if (!store.allSchedulesLoaded) return undefined;
  const slots = scheduledSlots(Object.values(store.schedules), (id) => store.entityNames[id] ?? id).sort((a, b) => a.start - b.start);
  const next = store.masterEnabled ? nextStart(slots, now) : null;
  return {
    enabled: store.masterEnabled,
    timeZone: localZone(),
    // days run from Monday (0) to Sunday (6), as the slots count them
    today: (now.getDay() + 6) % 7,
    slots: slots.map((s) => ({ key: s.slotKey, kind: s.entityType, entityId: s.entityId, name: s.entityName, day: s.day, start: s.startTime, end: s.endTime, durationMinutes: s.durationMinutes })),
    next: next && { name: next.slot.entityName, label: startLabel(next.at, now, locale) },
    runningKey: run.currentEntity?.slotKey ?? null,
    // the lid question does not apply on this system
    lidSleepMissing: false,
  };
}

/** The pending alert of the planning, or null. */
export function viewScheduleAlert(run: RuntimeState, now: Date): ViewScheduleAlert | null {
  const a = run.pendingAlert;
  if (!a) return null;
  return {
    kind: a.kind,
    slotKey: a.slot.slotKey,
    name: a.slot.entityName,
    preempts: a.preemptsManualRun,
    remainingS: Math.max(0, Math.ceil((Date.parse(a.firesAtIso) - now.getTime()) / 1000)),
    snoozeMinutes: offeredSnooze(a, now),
  };
}
