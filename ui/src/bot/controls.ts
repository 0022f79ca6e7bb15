// The live view's control model and activity line, as pure functions of the run store.
import { effectiveRunMs } from "./execution";
import { LAUNCH_STEPS } from "./families";
import { inLaunchPhase, isStopHeld, isStopUnderway, isSyncRunning, isUnresponsive, type BotStoreState } from "./store";

export interface Control {
  labelKey: string;
  disabled: boolean;
  pending: boolean;
}
export interface Controls {
  pause: Control | null;
  resume: Control | null;
  stop: Control | null;
}

export function controlModel(s: BotStoreState): Controls {
  const underway = isStopUnderway(s);
  const sync = isSyncRunning(s);
  const pause: Control | null =
    s.botState === "running" && !underway && !sync ? { labelKey: "execution.pause", disabled: s.pauseCmdPending === "pause", pending: s.pauseCmdPending === "pause" } : null;
  const resume: Control | null =
    s.botState === "paused" && !s.interruptReason && !underway && !sync
      ? { labelKey: s.pauseSource === "periodic" ? "bot.resumeEarly" : "bot.resume", disabled: s.pauseCmdPending === "resume", pending: s.pauseCmdPending === "resume" }
      : null;
  const stopShown = !s.isDisconnecting && (s.botState === "running" || (s.botState === "paused" && !s.interruptReason) || inLaunchPhase(s) || underway);
  const stop: Control | null = stopShown ? { labelKey: underway ? "common.stopping" : "common.stop", disabled: underway || isStopHeld(s), pending: underway } : null;
  return { pause, resume, stop };
}

/** The live header's pill: a text key, its values, since when it counts and whether it alarms. */
export interface ActivityLine {
  key: string;
  since: number;
  alert: boolean;
  icon: string;
}
const STEP_ICONS = ["cog", "cog", "cog", "refresh", "cog", "compass", "compass", "route"];

export function activityLine(s: BotStoreState): ActivityLine | null {
  if (s.botState === "stopped") return null;
  if (s.botState === "paused" || s.activity?.family === "pause") return { key: "execution.live.verbs.pause", since: s.activity?.since ?? s.lastSignalAt, alert: false, icon: "pause" };
  if (isUnresponsive(s)) return { key: "execution.live.unresponsive", since: s.lastAliveAt ?? s.lastSignalAt, alert: true, icon: "alert" };
  if (s.execution && !s.launchDone) {
    const step = LAUNCH_STEPS[s.launchStep] ?? "launcher";
    const waiting = s.launchBot?.waiting;
    return { key: waiting ? `execution.launch.waiting.${waiting}` : `execution.launch.${step}`, since: s.launchStepSince, alert: false, icon: STEP_ICONS[s.launchStep] ?? "cog" };
  }
  if (!s.activity) return null;
  return { key: `execution.live.verbs.${s.activity.family}`, since: s.activity.since, alert: false, icon: s.activity.family };
}

/** Whole minutes and seconds, each on two digits. */
export function clock(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const m = Math.floor(total / 60);
  return `${String(m).padStart(2, "0")}:${String(total % 60).padStart(2, "0")}`;
}

/** The duration tile: the bot's planned pause, else the effective run time against the goal. */
export function durationTile(s: BotStoreState, now: number): { labelKey: string; ms: number; goalMin: number | null; progress: number | null } {
  const e = s.execution;
  if (e?.pause && s.botState !== "stopped") {
    const left = Math.max(0, e.pause.durationS * 1000 - (now - e.pause.startTime));
    return { labelKey: "execution.liveView.plannedPause", ms: left, goalMin: null, progress: e.pause.durationS > 0 ? left / (e.pause.durationS * 1000) : null };
  }
  const ms = effectiveRunMs(e, now);
  const goal = e?.sessionGoalS ?? null;
  return {
    labelKey: s.botState === "paused" ? "execution.liveView.paused" : "execution.liveView.duration",
    ms,
    goalMin: goal ? Math.max(1, Math.round(goal / 60)) : null,
    progress: goal ? Math.min(1, ms / 1000 / goal) : null,
  };
}

/** Hourly rates are shown once the run has played this long ("—" before). */
export const RATE_MIN_SPAN_S = 60;

/** The figures of a sequence or circuit run. */
export function liveFigures(s: BotStoreState, now: number) {
  const e = s.execution;
  if (!e) return null;
  const runS = effectiveRunMs(e, now) / 1000;
  const loot = Object.values(e.combatLootValues).reduce((a, b) => a + b, 0);
  const kamasValue = e.totalKamasValue + loot + e.totalKamasWon;
  const harvestKamas = e.totalKamasValue;
  const combatKamas = Math.max(0, kamasValue - harvestKamas);
  const depots = e.loops.flatMap((l) => l.blocks).filter((b) => b.blockType === "depot").reduce((a, b) => a + (b.costKamas ?? 0), 0);
  const bankSpent = Math.min(depots, Math.max(0, e.totalKamasSpent - e.totalConsumablesValue));
  // a rate over the first seconds says nothing (one harvest at 00:01 is millions per hour)
  const perHour = (n: number) => (runS >= RATE_MIN_SPAN_S && n > 0 ? (3600 * n) / runS : null);
  return {
    kamasValue,
    harvestKamas,
    combatKamas,
    kamasSpent: e.totalKamasSpent,
    bankSpent,
    consumablesSpent: e.totalConsumablesValue,
    saleFees: e.totalSaleFees,
    kamasPerHour: perHour(kamasValue),
    mapsPerHour: perHour(e.harvestCount),
    combats: e.totalCombats || e.combatCount,
    loop: e.currentLoop,
  };
}

