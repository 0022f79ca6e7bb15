// The planning in the map screen: the scheduler loop with its links to the bot, the keep-awake
// wish, the missed slots at start, the close question, the alert dialog, the badge and the overlay.
import { lazy, Suspense, useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import { closeHooks } from "../boot/closeHandler";
import { guardedStart } from "../bot/launch";
import { launchHold } from "../bot/permissions";
import { stopBot } from "../bot/stop";
import { useBotStore } from "../bot/store";
import { CountdownGauge } from "../components/CountdownGauge";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { TEST_HOOKS } from "../config";
import { useT } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useWorldmapData } from "../routes/worldmapData";
import { onAccountSwitch } from "../settings/accountSwitch";
import { sessionKamas } from "../stats/sessions";
import { localTimeMs } from "../stats/time";
import { onStoppedHistory } from "../stats/uploads";
import { useAppStore } from "../stores/app";
import { addDayKamas, localDate, offerDayRecap, recordOutcome } from "./dayRecord";
import { notifyPlanningRecap } from "../notifications/service";
import { activeSlot, DAY, missedOccurrences, scheduledSlots, slotEnd, weekMinute, type ScheduledSlot } from "./rules";
import { hm, nextStart, startLabel } from "./nextStart";
import { isMuted, runtime, useScheduleRuntime } from "./runtime";
import { dungeonCatalogueNow, entityUnavailable, ownLaunchOptions, plannedOptions } from "./launchOptions";
import { cancelPendingAlert, createScheduler, offeredSnooze, snoozePendingAlert } from "./scheduler";
import { flushScheduleSaves, useScheduleStore } from "./scheduleStore";
import { planningClock, planningTimings } from "./timings";
import "./planning.css";

const PlanningOverlay = lazy(() => import("./PlanningOverlay"));

export const LAST_SEEN_KEY = "pellmora.schedule.lastSeenAt";

onAccountSwitch(() => {
  useScheduleStore.getState().resetForAccountSwitch();
  runtime.reset();
});

const nameOf = (id: string): string => {
  const w = useWorldmapData.getState();
  return useScheduleStore.getState().entityNames[id] ?? w.circuits.find((c) => c.id === id)?.name ?? w.sequences.find((s) => s.id === id)?.name ?? id;
};

const scheduler = createScheduler({
  botState: () => useBotStore.getState().botState,
  async start(slot, plan) {
    const options = plannedOptions(slot.entityType, await ownLaunchOptions(slot.entityType, slot.entityId, slot.entityName), plan);
    return guardedStart({ name: slot.entityName, mode: slot.entityType, id: slot.entityId, planned: true }, options);
  },
  stop: () => stopBot(),
  runKind: () => useBotStore.getState().currentRun?.kind ?? null,
  unavailable: (type, id) => entityUnavailable(type, id, useWorldmapData.getState(), dungeonCatalogueNow()),
  hold: () => launchHold(),
  notify: (title, body) => console.info(`[planning] ${title}: ${body}`),
  nameOf,
});

/** The slots that still count today: active now or starting later today. */
function slotsLeftToday(now = planningClock.now()): ScheduledSlot[] {
  const s = useScheduleStore.getState();
  if (!s.masterEnabled) return [];
  const slots = scheduledSlots(Object.values(s.schedules), nameOf).filter((x) => !isMuted(x.slotKey, now));
  const t = weekMinute(now);
  const today = Math.floor(t / DAY);
  return slots.filter((x) => activeSlot([x], t) || (x.day === today && x.start > t));
}

function writeMissed(): void {
  const last = Date.parse(localStorage.getItem(LAST_SEEN_KEY) ?? "");
  const now = planningClock.now();
  const s = useScheduleStore.getState();
  if (Number.isFinite(last) && s.masterEnabled)
    for (const m of missedOccurrences(scheduledSlots(Object.values(s.schedules), nameOf), new Date(last), now)) {
      emitJournalEvent("scheduleSlotMissed", { name: m.slot.entityName, start: m.slot.startTime, end: m.slot.endTime });
      if (localDate(m.end) === localDate(now)) recordOutcome(m.slot.slotKey, "appClosed", now);
    }
  localStorage.setItem(LAST_SEEN_KEY, now.toISOString());
}

/** Today's recap, once none of today's slots is left. */
export const offerRecap = (): Promise<boolean> =>
  offerDayRecap({
    slotsLeftToday: slotsLeftToday().length,
    lastScheduledStopAt: useScheduleRuntime.getState().lastScheduledStopAtMs,
    send: (r) => notifyPlanningRecap({ day: r.day, played: r.played, total: r.total }),
  });

function useSchedulerLoop(): void {
  useEffect(() => {
    let live = true;
    void useScheduleStore
      .getState()
      .loadAllSchedules()
      .then(() => live && writeMissed())
      .finally(() => live && scheduler.start());
    const seen = setInterval(() => {
      localStorage.setItem(LAST_SEEN_KEY, planningClock.now().toISOString());
      void offerRecap();
    }, planningTimings.lastSeenMs);
    // the kamas of the scheduled run that just stopped: the rows it started (up to 60 s before its launch)
    let launchedAt: number | null = null;
    const offLaunch = useScheduleRuntime.subscribe((s) => s.currentEntity && (launchedAt = Date.parse(s.currentEntity.launchedAtIso)));
    const offHistory = onStoppedHistory(({ sessions }) => {
      if (launchedAt === null) return;
      const from = launchedAt - 60_000;
      launchedAt = null;
      addDayKamas(sessions.filter((r) => localTimeMs(r.started_at) >= from).reduce((sum, r) => sum + sessionKamas(r as never), 0));
    });
    const offBot = useBotStore.subscribe((s, p) => s.botState !== p.botState && scheduler.onBotState(s.botState, p.botState));
    const offStore = useScheduleStore.subscribe((s, p) => (s.schedules !== p.schedules || s.masterEnabled !== p.masterEnabled) && scheduler.poke());
    // the machine stays awake while the planning may launch or a run goes on
    let awake: boolean | null = null;
    const wish = () => {
      const on = useScheduleStore.getState().masterEnabled || useBotStore.getState().botState !== "stopped";
      if (on !== awake) (awake = on), void backendApi.setKeepAwake(on).catch((err: unknown) => console.warn("⚠️ Maintien éveillé refusé :", err));
    };
    wish();
    const offAwake = [useScheduleStore.subscribe(wish), useBotStore.subscribe(wish)];
    const plainAsk = closeHooks.askPlanning;
    closeHooks.askPlanning = async () => (slotsLeftToday().length === 0 ? plainAsk() : askClose());
    const plainFlush = closeHooks.flushForQuit;
    closeHooks.flushForQuit = async () => (await flushScheduleSaves(), plainFlush());
    if (TEST_HOOKS) (window as unknown as { __pellmoraPlanning?: unknown }).__pellmoraPlanning = { tick: () => scheduler.tick(), runtime: () => useScheduleRuntime.getState(), store: () => useScheduleStore.getState(), askClose: () => closeHooks.askPlanning() };
    return () => {
      live = false;
      scheduler.stop();
      clearInterval(seen);
      offLaunch();
      offHistory();
      offBot();
      offStore();
      offAwake.forEach((f) => f());
      closeHooks.askPlanning = plainAsk;
      closeHooks.flushForQuit = plainFlush;
    };
  }, []);
}

// the close question waits for the user's answer
let answerClose: ((close: boolean) => void) | null = null;
const useCloseQuestion = (() => {
  let set: ((open: boolean) => void) | null = null;
  return {
    bind: (s: (open: boolean) => void) => void (set = s),
    open: () => set?.(true),
    close: () => set?.(false),
  };
})();
function askClose(): Promise<boolean> {
  answerClose?.(false);
  return new Promise((resolve) => {
    answerClose = (v) => {
      answerClose = null;
      useCloseQuestion.close();
      resolve(v);
    };
    useCloseQuestion.open();
  });
}

function CloseQuestion() {
  const t = useT();
  const [open, setOpen] = useState(false);
  useEffect(() => useCloseQuestion.bind(setOpen), []);
  if (!open) return null;
  return (
    <DialogShell testId="planning-close-dialog" tone="amber" alert onCancel={() => answerClose?.(false)}>
      <DialogTitle>{t("planning.closeWithSlotsTitle")}</DialogTitle>
      <DialogDescription>{t("planning.closeWithSlotsDesc")}</DialogDescription>
      <div className="actions">
        <button type="button" data-testid="planning-close-anyway" onClick={() => answerClose?.(true)}>
          {t("planning.closeAnyway")}
        </button>
        <button type="button" className="primary" autoFocus data-testid="planning-keep-open" onClick={() => answerClose?.(false)}>
          {t("planning.closeKeepOpen")}
        </button>
      </div>
    </DialogShell>
  );
}

function useNow(everyMs: number): Date {
  const [now, setNow] = useState(() => planningClock.now());
  useEffect(() => {
    const id = setInterval(() => setNow(planningClock.now()), everyMs);
    return () => clearInterval(id);
  }, [everyMs]);
  return now;
}

function AlertDialog() {
  const t = useT();
  const alert = useScheduleRuntime((s) => s.pendingAlert);
  const now = useNow(1000);
  if (!alert) return null;
  const fires = Date.parse(alert.firesAtIso);
  const left = Math.max(0, Math.ceil((fires - now.getTime()) / 1000));
  const total = alert.kind === "upcoming" ? planningTimings.upcomingHorizonMs / 1000 : planningTimings.resumeAlertMs / 1000;
  const upcoming = alert.kind === "upcoming";
  const snooze = offeredSnooze(alert, now);
  const cancel = () => cancelPendingAlert(alert.slot.slotKey);
  return (
    <DialogShell testId="schedule-alert" tone="amber" alert onCancel={left > 0 ? cancel : undefined}>
      <DialogTitle>{t(upcoming ? "scheduleAlert.upcomingTitle" : "scheduleAlert.resumeTitle")}</DialogTitle>
      <DialogDescription>{t(`scheduleAlert.${upcoming ? "upcoming" : "resume"}${alert.preemptsManualRun ? "Preempt" : ""}Desc`, { name: alert.slot.entityName })}</DialogDescription>
      {left > 0 ? (
        <CountdownGauge testId="schedule-alert-countdown" label={`${t(upcoming ? "scheduleAlert.countdownLaunch" : "scheduleAlert.countdownResume")} · ${t("scheduleAlert.seconds", { seconds: left })}`} left={left} total={total} />
      ) : (
        <CountdownGauge testId="schedule-alert-countdown" label={t(upcoming ? "scheduleAlert.launching" : "scheduleAlert.resuming")} />
      )}
      {left > 0 && (
        <div className="actions">
          <button type="button" data-testid="schedule-alert-cancel" onClick={cancel}>
            {t("scheduleAlert.cancelSlot")}
          </button>
          {snooze !== null && (
            <button type="button" className="primary" data-testid="schedule-alert-snooze" onClick={() => snoozePendingAlert(alert.slot.slotKey)}>
              {t("scheduleAlert.snooze", { minutes: snooze })}
            </button>
          )}
        </div>
      )}
    </DialogShell>
  );
}

const duration = (ms: number) => {
  const m = Math.max(0, Math.round(ms / 60_000));
  return m >= 60 ? `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, "0")}` : `${m} min`;
};

/**
 * The badge opens the planning over whatever is being edited: a transient move, asked of the
 * guards that are not about unsaved work (the editor stays as it is under the overlay).
 */
export function openPlanningFromBadge(): Promise<void> {
  return useNavigationGuard.getState().guardedNavigate(() => useAppStore.getState().openOverlay("planning"), { transient: true });
}

function Badge() {
  const t = useT();
  const master = useScheduleStore((s) => s.masterEnabled);
  const schedules = useScheduleStore((s) => s.schedules);
  const current = useScheduleRuntime((s) => s.currentEntity);
  const running = useBotStore((s) => s.botState !== "stopped");
  const locale = useAppStore((s) => s.locale);
  const now = useNow(planningTimings.lastSeenMs);
  if (!master) return null;
  const slots = scheduledSlots(Object.values(schedules), nameOf);
  let label: string;
  let detail: string;
  let fill: number;
  if (current && running) {
    const slot = slots.find((s) => s.slotKey === current.slotKey);
    if (!slot) return null;
    const end = slotEnd(slot, now);
    const launched = Date.parse(current.launchedAtIso);
    label = t("circuit.endsAt", { time: hm(end) });
    detail = t("schedule.slotLeftRunning", { time: duration(end.getTime() - now.getTime()) });
    fill = Math.min(1, Math.max(0, (now.getTime() - launched) / Math.max(1, end.getTime() - launched)));
  } else {
    const next = nextStart(slots, now);
    if (!next) return null;
    label = startLabel(next.at, now, locale);
    detail = t("schedule.slotLeftScheduled", { time: duration(next.until * 60_000) });
    fill = Math.min(1, Math.max(0.1, 1 - (next.until * 60_000) / 86_400_000));
  }
  return (
    <button type="button" className="schedule-badge" data-testid="schedule-badge" aria-label={`${t("schedule.badgeLabel")} — ${label}, ${detail}`} onClick={openPlanningFromBadge}>
      <span className="badge-text">{label}</span>
      <span className="badge-detail">{detail}</span>
      <span className="badge-gauge" aria-hidden="true">
        <span style={{ width: `${Math.round(fill * 100)}%` }} />
      </span>
    </button>
  );
}

export function PlanningLayer() {
  useSchedulerLoop();
  const open = useAppStore((s) => s.activeOverlay === "planning");
  return (
    <>
      <Badge />
      {open && (
        <Suspense fallback={null}>
          <PlanningOverlay />
        </Suspense>
      )}
      <AlertDialog />
      <CloseQuestion />
    </>
  );
}
export default PlanningLayer;
