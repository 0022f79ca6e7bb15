// The scheduler's state: what it waits for, the run it launched, the slot the user muted (kept
// across restarts until it ends) and the alert on screen.
import { create } from "zustand";
import { planningClock } from "./timings";
import type { EntityType, ScheduledSlot } from "./rules";

export const MUTED_KEY = "pellmora.schedule.mutedSlot.v1";

export interface MutedSlot {
  slotKey: string;
  untilIso: string;
  snoozeCount: number;
}
export interface RunningEntity {
  id: string;
  name: string;
  type: EntityType;
  startTime: string;
  endTime: string;
  slotKey: string;
  launchedAtIso: string;
}
export interface PendingAlert {
  kind: "upcoming" | "resume";
  slot: ScheduledSlot;
  firesAtIso: string;
  preemptsManualRun: boolean;
}
export interface RuntimeState {
  isScheduleRunning: boolean;
  scheduleState: "idle" | "waiting" | "running";
  currentEntity: RunningEntity | null;
  nextSlot: { entityId: string; entityName: string; entityType: EntityType; startsAtIso: string } | null;
  mutedSlot: MutedSlot | null;
  pendingAlert: PendingAlert | null;
  lastStopWasScheduled: boolean;
  scheduledRelaunchDue: boolean;
  /** When the last scheduled run stopped (ms), for the day's recap. */
  lastScheduledStopAtMs: number | null;
}

function readMuted(): MutedSlot | null {
  try {
    const v = JSON.parse(localStorage.getItem(MUTED_KEY) ?? "null") as MutedSlot | null;
    if (!v || typeof v.slotKey !== "string" || typeof v.untilIso !== "string" || typeof v.snoozeCount !== "number") return null;
    return Date.parse(v.untilIso) > planningClock.now().getTime() ? v : null;
  } catch {
    return null;
  }
}
function writeMuted(m: MutedSlot | null): void {
  try {
    if (m) localStorage.setItem(MUTED_KEY, JSON.stringify(m));
    else localStorage.removeItem(MUTED_KEY);
  } catch {
    // storage refused: the mute lasts for this session
  }
}

const INITIAL = (): RuntimeState => ({
  isScheduleRunning: false,
  scheduleState: "idle",
  currentEntity: null,
  nextSlot: null,
  mutedSlot: readMuted(),
  pendingAlert: null,
  lastStopWasScheduled: false,
  scheduledRelaunchDue: false,
  lastScheduledStopAtMs: null,
});

export const useScheduleRuntime = create<RuntimeState>(() => INITIAL());
useScheduleRuntime.subscribe((s, prev) => s.mutedSlot !== prev.mutedSlot && writeMuted(s.mutedSlot));

/** Whether a slot is muted now. */
export function isMuted(slotKey: string, now = planningClock.now()): boolean {
  const m = useScheduleRuntime.getState().mutedSlot;
  return !!m && m.slotKey === slotKey && Date.parse(m.untilIso) > now.getTime();
}

export const runtime = {
  setRunning(slot: ScheduledSlot, at = planningClock.now()): void {
    useScheduleRuntime.setState({
      isScheduleRunning: true,
      scheduleState: "running",
      currentEntity: { id: slot.entityId, name: slot.entityName, type: slot.entityType, startTime: slot.startTime, endTime: slot.endTime, slotKey: slot.slotKey, launchedAtIso: at.toISOString() },
      pendingAlert: null,
    });
  },
  setWaiting(next: RuntimeState["nextSlot"]): void {
    useScheduleRuntime.setState({ scheduleState: next ? "waiting" : "idle", nextSlot: next });
  },
  clearRunning(scheduledStop: boolean): void {
    const ran = useScheduleRuntime.getState().currentEntity !== null;
    useScheduleRuntime.setState((s) => ({
      isScheduleRunning: false,
      currentEntity: null,
      scheduleState: "idle",
      lastStopWasScheduled: scheduledStop,
      lastScheduledStopAtMs: ran ? planningClock.now().getTime() : s.lastScheduledStopAtMs,
    }));
  },
  muteUntil(slotKey: string, until: Date, snoozeCount?: number): void {
    const prev = useScheduleRuntime.getState().mutedSlot;
    const count = snoozeCount ?? (prev?.slotKey === slotKey ? prev.snoozeCount : 0);
    useScheduleRuntime.setState({ mutedSlot: { slotKey, untilIso: until.toISOString(), snoozeCount: count } });
  },
  snoozeCount(slotKey: string): number {
    const m = useScheduleRuntime.getState().mutedSlot;
    return m?.slotKey === slotKey ? m.snoozeCount : 0;
  },
  setPendingAlert(alert: PendingAlert | null): void {
    useScheduleRuntime.setState({ pendingAlert: alert });
  },
  reset(): void {
    writeMuted(null);
    useScheduleRuntime.setState({ ...INITIAL(), mutedSlot: null });
  },
};
