// The scheduler loop of the map screen: every tick it reads the slots, keeps a scheduled run
// inside its slot (with 12 minutes of grace), announces a launch and starts the entity when its
// slot is active, retries a failed launch three times, and mutes the slots the user cancels,
// postpones or stops. A run the user started by hand is taken over when a slot's alert has
// fired, except a hunt or a zaap tour, which no alert interrupts. One tick runs at a time.
import { emitJournalEvent } from "../journal/emit";
import { recordOutcome, type SlotOutcome } from "./dayRecord";
import { activeSlot, freeAfter, mayContinue, MIN_LEFT_TO_LAUNCH, nextSlot, scheduledSlots, slotEnd, snoozeOffer, weekMinute, type EntityType, type ScheduledSlot } from "./rules";
import { isMuted, runtime, useScheduleRuntime, type PendingAlert } from "./runtime";
import { useScheduleStore } from "./scheduleStore";
import { planningClock, planningTimings } from "./timings";

export type BotPhase = "stopped" | "starting" | "running" | "paused" | "stopping" | string;

/** What the scheduler calls outside the planning; the map screen fills it, tests give their own. */
export interface SchedulerDeps {
  botState(): BotPhase;
  /** Starts the entity with the planned run's options; answers whether the start was sent. */
  start(slot: ScheduledSlot, options: { sessionDurationMinutes: number; sessionUntil: string; disconnectOnFinish: boolean }): Promise<boolean>;
  stop(): Promise<unknown>;
  /** The kind of the run going on, when the bot runs. */
  runKind(): string | null;
  /** Whether the entity can run (not deleted, not locked); a reason code when it cannot, "Loading" while that is not known yet. */
  unavailable(type: EntityType, id: string): "Seasonal" | "NotReady" | "Deleted" | "Loading" | null;
  /** Launches held by missing permissions or HDR. */
  hold(): "permissions" | "hdr" | null;
  notify(title: string, body: string): void;
  nameOf(id: string): string;
}

const WAITING_EVENT = { permissions: "scheduleSlotWaitingPermissions", hdr: "scheduleSlotWaitingHdr" } as const;
/** The day record's outcome of a slot whose entity cannot run (a release lock has none). */
const UNAVAILABLE_OUTCOME: Record<string, SlotOutcome | null> = { Seasonal: "offSeason", Deleted: "deleted", NotReady: null };

export function createScheduler(deps: SchedulerDeps) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let interval: ReturnType<typeof setInterval> | null = null;
  let ticking = false;
  let stopping = false;
  let takingOver: string | null = null;
  const said = new Set<string>();
  const resumeShown = new Set<string>();
  const retries = new Map<string, { attempts: number; dueAt: number }>();
  const once = (key: string, write: () => void) => {
    if (!said.has(key)) said.add(key), write();
  };
  const later = (ms: number) => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => void tick(), Math.max(0, ms));
  };
  const times = (s: ScheduledSlot) => ({ name: s.entityName, start: s.startTime, end: s.endTime });

  function slotsNow(t?: number): ScheduledSlot[] {
    const store = useScheduleStore.getState();
    const all = scheduledSlots(Object.values(store.schedules), (id) => store.entityNames[id] ?? deps.nameOf(id));
    return all.filter((s) => {
      const why = deps.unavailable(s.entityType, s.entityId);
      // an entity whose availability is still being read is left out, without a word
      if (why === "Loading") return false;
      const outcome = why ? UNAVAILABLE_OUTCOME[why] : null;
      if (outcome && t !== undefined && activeSlot([s], t)) recordOutcome(s.slotKey, outcome);
      if (why) once(`skip|${s.entityId}|${why}`, () => emitJournalEvent(`scheduleSlotSkipped${why}`, { name: s.entityName }));
      else said.delete(`skip|${s.entityId}|Seasonal`), said.delete(`skip|${s.entityId}|NotReady`), said.delete(`skip|${s.entityId}|Deleted`);
      return !why;
    });
  }

  async function stopRun(code: string, name: string): Promise<void> {
    emitJournalEvent(code, { name });
    deps.notify("bot.scheduleRunStoppedTitle", code);
    stopping = true;
    try {
      await deps.stop();
      if (deps.botState() !== "stopped") {
        await new Promise((r) => setTimeout(r, planningTimings.restopMs));
        if (deps.botState() !== "stopped") await deps.stop();
      }
    } finally {
      stopping = false;
      runtime.clearRunning(true);
    }
  }

  async function launch(slot: ScheduledSlot, left: number, now: Date, slots: readonly ScheduledSlot[]): Promise<void> {
    const until = slotEnd(slot, now);
    runtime.setRunning(slot, now);
    emitJournalEvent("scheduleSlotStarted", times(slot));
    let ok = false;
    try {
      ok = await deps.start(slot, { sessionDurationMinutes: Math.round(left), sessionUntil: until.toISOString(), disconnectOnFinish: freeAfter(slot, slots) });
      if (ok) await new Promise((r) => setTimeout(r, planningTimings.launchCheckMs));
    } catch (err) {
      console.warn("Lancement planifié impossible :", err);
    }
    if (ok && deps.botState() !== "stopped") {
      recordOutcome(slot.slotKey, "played");
      return void retries.delete(slot.slotKey);
    }
    if (ok) console.warn("Lancement planifié sans effet — botState resté stopped");
    runtime.clearRunning(false);
    const attempts = (retries.get(slot.slotKey)?.attempts ?? 0) + 1;
    const delay = planningTimings.retryMs[attempts - 1];
    if (delay === undefined) {
      retries.delete(slot.slotKey);
      runtime.muteUntil(slot.slotKey, until);
      recordOutcome(slot.slotKey, "launchImpossible");
      emitJournalEvent("scheduleLaunchAbandoned", { name: slot.entityName });
      deps.notify("bot.scheduleLaunchAbandonedTitle", "bot.scheduleLaunchAbandonedBody");
      useScheduleRuntime.setState({ scheduledRelaunchDue: false });
      return;
    }
    retries.set(slot.slotKey, { attempts, dueAt: planningClock.now().getTime() + delay });
    emitJournalEvent("scheduleLaunchFailed", { name: slot.entityName, seconds: Math.round(delay / 1000) });
    deps.notify("bot.scheduleLaunchFailedTitle", "bot.scheduleLaunchFailedBody");
    useScheduleRuntime.setState({ scheduledRelaunchDue: true });
    later(delay);
  }

  /** Launches the slot, or first stops the manual run it takes over (the next tick launches). */
  async function launchOrTakeOver(slot: ScheduledSlot, left: number, now: Date, manual: boolean, slots: readonly ScheduledSlot[]): Promise<void> {
    if (!manual) return launch(slot, left, now, slots);
    if (takingOver === slot.slotKey) return;
    takingOver = slot.slotKey;
    try {
      await deps.stop();
    } catch (err) {
      console.warn("Arrêt de la session manuelle impossible :", err);
    } finally {
      takingOver = null;
    }
    later(planningTimings.afterFireMs);
  }

  async function tick(): Promise<void> {
    if (ticking) return;
    ticking = true;
    try {
      const store = useScheduleStore.getState();
      if (!store.allSchedulesLoaded) return void (await store.loadAllSchedules());
      const now = planningClock.now();
      const t = weekMinute(now);
      const master = useScheduleStore.getState().masterEnabled;
      const slots = master ? slotsNow(t) : [];
      const bot = deps.botState();
      const rt = useScheduleRuntime.getState();

      // a scheduled run stays inside its slot
      if (rt.currentEntity && bot !== "stopped" && !stopping) {
        const cur = rt.currentEntity;
        const verdict = mayContinue(slots, cur.id, t, {
          master,
          hunt: cur.type === "hunt",
          minutesSinceLaunch: (now.getTime() - Date.parse(cur.launchedAtIso)) / 60_000,
          slotStillExists: slots.some((s) => s.slotKey === cur.slotKey),
        });
        if (verdict !== "ok") {
          const code = verdict === "master_off" ? "scheduleRunStoppedMasterOff" : verdict === "overrun" ? "scheduleRunStoppedOverrun" : "scheduleRunStoppedSlotGone";
          once(`stop|${cur.slotKey}|${cur.launchedAtIso}`, () => void stopRun(code, cur.name));
        }
        return;
      }
      if (!master) {
        runtime.setPendingAlert(null);
        runtime.setWaiting(null);
        return;
      }

      // a manual run: the alert says it will be taken over; a hunt or a zaap tour is left alone
      const manual = bot !== "stopped" && !rt.currentEntity;
      const untouchable = manual && ["hunt", "zaapTour"].includes(deps.runKind() ?? "");
      const idle = bot === "stopped" || (manual && bot !== "stopping" && !untouchable);
      const live = slots.filter((s) => !isMuted(s.slotKey, now));
      const act = activeSlot(live, t);
      const next = nextSlot(live, t, (s) => s.slotKey === act?.slot.slotKey);
      runtime.setWaiting(next ? { entityId: next.slot.entityId, entityName: next.slot.entityName, entityType: next.slot.entityType, startsAtIso: new Date(now.getTime() + next.until * 60_000).toISOString() } : null);
      if (untouchable) return void runtime.setPendingAlert(null);

      // the time left is judged when the slot is first announced: its alert then runs to its end
      if (act && (act.left >= MIN_LEFT_TO_LAUNCH || rt.pendingAlert?.slot.slotKey === act.slot.slotKey) && idle && !rt.currentEntity) {
        const key = act.slot.slotKey;
        const hold = deps.hold();
        if (hold) {
          recordOutcome(key, hold);
          once(`hold|${key}|${hold}|${Math.floor(t - (t - act.slot.start))}`, () => emitJournalEvent(WAITING_EVENT[hold], { name: act.slot.entityName }));
          runtime.setPendingAlert(null);
          return;
        }
        const retry = retries.get(key);
        if (retry && !manual) {
          if (retry.dueAt > now.getTime()) return later(retry.dueAt - now.getTime());
          return void (await launch(act.slot, act.left, now, slots));
        }
        let alert = rt.pendingAlert;
        if (!alert || alert.slot.slotKey !== key) {
          // a postponed slot is announced again; any other one launches once its alert has fired
          if (resumeShown.has(key) && runtime.snoozeCount(key) === 0) return void (await launchOrTakeOver(act.slot, act.left, now, manual, slots));
          alert = { kind: "resume", slot: act.slot, firesAtIso: new Date(now.getTime() + planningTimings.resumeAlertMs).toISOString(), preemptsManualRun: manual };
          runtime.setPendingAlert(alert);
        } else if (alert.preemptsManualRun !== manual) {
          alert = { ...alert, preemptsManualRun: manual };
          runtime.setPendingAlert(alert);
        }
        const wait = Date.parse(alert.firesAtIso) - now.getTime();
        if (wait > 0) return later(wait + planningTimings.afterFireMs);
        resumeShown.add(key);
        return void (await launchOrTakeOver(act.slot, act.left, now, manual, slots));
      }

      // announce the next slot a minute ahead
      const pending = rt.pendingAlert;
      if (next && idle && next.slot.durationMinutes >= MIN_LEFT_TO_LAUNCH && next.until * 60_000 <= planningTimings.upcomingHorizonMs) {
        if (pending?.slot.slotKey !== next.slot.slotKey || pending.preemptsManualRun !== manual) {
          const alert: PendingAlert = { kind: "upcoming", slot: next.slot, firesAtIso: new Date(now.getTime() + next.until * 60_000).toISOString(), preemptsManualRun: manual };
          runtime.setPendingAlert(alert);
          resumeShown.add(next.slot.slotKey);
        }
        later(next.until * 60_000 + planningTimings.afterFireMs);
      } else if (pending && !(act && pending.slot.slotKey === act.slot.slotKey)) runtime.setPendingAlert(null);
    } finally {
      ticking = false;
    }
  }

  /** The user stopped a scheduled run: its slot is muted until it ends. */
  function onBotState(state: BotPhase, previous: BotPhase): void {
    const cur = useScheduleRuntime.getState().currentEntity;
    if (!cur || stopping || previous === "stopped" || (state !== "stopping" && state !== "stopped")) return;
    const slot = slotsNow().find((s) => s.slotKey === cur.slotKey);
    const until = slot ? slotEnd(slot, planningClock.now()) : planningClock.now();
    runtime.muteUntil(cur.slotKey, until);
    recordOutcome(cur.slotKey, "excluded");
    emitJournalEvent("scheduleSlotAbandonedOnStop", { name: cur.name, until: until.toTimeString().slice(0, 5) });
    runtime.clearRunning(false);
  }

  return {
    tick,
    onBotState,
    /** Re-runs the tick soon after a change of the schedules. */
    poke: () => later(planningTimings.afterChangeMs),
    start(): void {
      interval ??= setInterval(() => void tick(), planningTimings.tickMs);
      void tick();
    },
    stop(): void {
      if (interval) clearInterval(interval);
      if (timer) clearTimeout(timer);
      interval = timer = null;
    },
  };
}

/** The pending alert's cancel: the slot is muted until its end. */
export function cancelPendingAlert(slotKey: string): { ok: boolean; error?: "slot_gone" } {
  const alert = useScheduleRuntime.getState().pendingAlert;
  if (!alert || alert.slot.slotKey !== slotKey) return { ok: false, error: "slot_gone" };
  runtime.muteUntil(slotKey, slotEnd(alert.slot, planningClock.now()));
  runtime.setPendingAlert(null);
  recordOutcome(slotKey, "excluded");
  emitJournalEvent("scheduleSlotCancelled", { name: alert.slot.entityName });
  return { ok: true };
}

/** The minutes the pending alert offers, or null when only cancelling is offered. */
export function offeredSnooze(alert: PendingAlert, now = planningClock.now()): number | null {
  const fires = Math.max(now.getTime(), Date.parse(alert.firesAtIso));
  const end = slotEnd(alert.slot, new Date(fires)).getTime();
  return snoozeOffer((end - fires) / 60_000, runtime.snoozeCount(alert.slot.slotKey));
}

/** The pending alert's postponement by the offered minutes. */
export function snoozePendingAlert(slotKey: string): { ok: boolean; error?: "slot_gone" | "busy" } {
  const alert = useScheduleRuntime.getState().pendingAlert;
  if (!alert || alert.slot.slotKey !== slotKey) return { ok: false, error: "slot_gone" };
  const minutes = offeredSnooze(alert);
  if (minutes === null) return { ok: false, error: "busy" };
  const count = runtime.snoozeCount(slotKey) + 1;
  runtime.muteUntil(slotKey, new Date(planningClock.now().getTime() + minutes * 60_000), count);
  runtime.setPendingAlert(null);
  recordOutcome(slotKey, "excluded");
  emitJournalEvent("scheduleSlotSnoozed", { name: alert.slot.entityName, minutes });
  return { ok: true };
}

/** The running slot's current occurrence, when the scheduled run is that slot's. */
function runningSlot(slotKey: string, now: Date): { slot: ScheduledSlot; left: number } | null {
  const cur = useScheduleRuntime.getState().currentEntity;
  if (!cur || cur.slotKey !== slotKey) return null;
  const store = useScheduleStore.getState();
  const slot = scheduledSlots(Object.values(store.schedules), (id) => store.entityNames[id] ?? id).find((x) => x.slotKey === slotKey);
  return slot ? activeSlot([slot], weekMinute(now)) : null;
}

/**
 * Cancels or postpones the slot the scheduled run is playing, before the caller stops the run:
 * the run is let go first, so its stop is not read as the user's.
 */
export function muteRunningSlot(op: "cancel" | "snooze", slotKey: string): { ok: boolean; error?: "slot_gone" | "busy" } {
  const now = planningClock.now();
  const running = runningSlot(slotKey, now);
  if (!running) return { ok: false, error: "slot_gone" };
  const { slot, left } = running;
  if (op === "cancel") {
    runtime.muteUntil(slotKey, slotEnd(slot, now));
    emitJournalEvent("scheduleSlotCancelled", { name: slot.entityName });
  } else {
    const minutes = snoozeOffer(left, runtime.snoozeCount(slotKey));
    if (minutes === null) return { ok: false, error: "busy" };
    runtime.muteUntil(slotKey, new Date(now.getTime() + minutes * 60_000), runtime.snoozeCount(slotKey) + 1);
    emitJournalEvent("scheduleSlotSnoozed", { name: slot.entityName, minutes });
  }
  recordOutcome(slotKey, "excluded");
  runtime.clearRunning(true);
  return { ok: true };
}

/** Whether the scheduled run is playing this slot now. */
export const isRunningSlot = (slotKey: string): boolean => runningSlot(slotKey, planningClock.now()) !== null;
