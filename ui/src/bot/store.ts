// `useBotStore`: everything the UI knows about the bot's current run. Filled by the event intake,
// the answers of the bot commands and the UI's own actions; every action replaces what changed.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBusyStore } from "../maintenance/busy";
import * as X from "./execution";
import { cleanLine, familyOfLine, LAUNCH_STEPS, LAUNCH_WAITS, launchFromLines, launchIndex, type ActivityFamily, type LaunchStepId, type LaunchWait } from "./families";
import { runTimings } from "./timings";
import { emptyFeed, feedPart, type LiveFeed } from "./liveFeed";

export type BotState = "stopped" | "starting" | "running" | "paused" | "stopping";
export const BOT_STATES: readonly BotState[] = ["stopped", "starting", "running", "paused", "stopping"];
export type RunKind = "sequence" | "circuit" | "dungeon" | "hunt" | "zaapTour" | "sync";
export interface CurrentRun {
  kind: RunKind;
  entityId: string;
}
export interface LogEntry {
  id: number;
  line: string;
  cleanLine: string;
  stream: string;
  timestamp: number;
}
export interface Deadline {
  at: number;
  stops: boolean;
  resumes: boolean;
}
export interface Chest {
  chest: "havenbag" | "bank" | "guild";
  state: string;
}
export interface LauncherError {
  category: string;
  message: string;
  [detail: string]: unknown;
}

export const MAX_LOGS = 5000;

/** The launch starts at the game's state: the steps before are skipped and hidden. */
export const firstLaunchStep = (game: string): LaunchStepId => (game === "in_game" ? "preparation" : game === "lobby" ? "jeu" : "launcher");

/** Known chests and the states each can report; other pairs are dropped. */
export const CHEST_STATES: Readonly<Record<Chest["chest"], readonly string[]>> = {
  havenbag: ["level", "full", "failed", "disabled"],
  bank: ["level", "unreachable", "refused", "disabled"],
  guild: ["full", "refused", "failed", "nothing", "disabled"],
};
export function knownChests(v: unknown): Chest[] {
  if (!Array.isArray(v)) return [];
  return v.filter(
    (c): c is Chest => !!c && typeof c === "object" && typeof c.chest === "string" && Object.hasOwn(CHEST_STATES, c.chest) && CHEST_STATES[c.chest as Chest["chest"]].includes(c.state),
  ).map((c) => ({ chest: c.chest, state: c.state }));
}

export interface Interruption {
  reason: string;
  blockIndex: number | null;
  sessionId: string | null;
  blockName: string | null;
  inventory: { pods: number | null; podsMax: number | null; harvestedSinceDeposit: number | null };
  dungeon: { dungeonId: number; mapId: number | null; defeats: number | null } | null;
  deadline: Deadline | null;
  chests: Chest[];
}

const NO_INVENTORY = { pods: null, podsMax: null, harvestedSinceDeposit: null };
const NO_INTERRUPTION = {
  stopReason: null,
  interruptReason: null,
  interruptBlockIndex: null,
  interruptBlockName: null,
  interruptSessionId: null,
  interruptInventory: NO_INVENTORY,
  interruptDungeon: null,
  interruptDeadline: null,
  interruptChests: [] as Chest[],
};
const LAUNCH_DEFAULTS = { launchStep: 1, launchStepSince: 0, launchDone: false, launchGameState: "offline", launchBot: null as LaunchBot | null };

/** What the bot itself said about its launch (its steps seen and skipped, a wait). */
export interface LaunchBot {
  seen: LaunchStepId[];
  skipped: LaunchStepId[];
  waiting: LaunchWait | null;
}

export interface BotStoreState {
  botState: BotState;
  botResponsive: boolean;
  lastAliveAt: number | null;
  lastSignalAt: number;
  logs: LogEntry[];
  gameStatus: { state: string; [k: string]: unknown };
  playerPosition: { x: number; y: number; mapId: number | null } | null;
  execution: X.Execution | null;
  /** The live fight journal gathered from the bot's parts. */
  liveFeed: LiveFeed;
  activity: { family: ActivityFamily; since: number } | null;
  currentRun: CurrentRun | null;
  launchPending: boolean;
  launchSeq: number;
  launchStep: number;
  launchStepSince: number;
  launchDone: boolean;
  launchGameState: string;
  launchBot: LaunchBot | null;
  zaapTourPlan: unknown;
  stopRequested: boolean;
  stopIntent: boolean;
  pauseIntent: boolean;
  pauseCmdPending: "pause" | "resume" | null;
  isDisconnecting: boolean;
  pauseSource: string | null;
  pauseCoveredBy: string | null;
  resumeBlockedNonce: number;
  resumeBlockedBySystemScreen: boolean;
  sessionLockHeld: boolean;
  lockPauseRequested: boolean;
  lockPauseHeld: boolean;
  stopReason: "interrupted" | null;
  interruptReason: string | null;
  interruptBlockIndex: number | null;
  interruptBlockName: string | null;
  interruptSessionId: string | null;
  interruptInventory: Interruption["inventory"];
  interruptDungeon: Interruption["dungeon"];
  interruptDeadline: Deadline | null;
  interruptChests: Chest[];
  launcherError: LauncherError | null;
}

export interface BotStoreActions {
  set(partial: Partial<Pick<BotStoreState, "currentRun" | "launchPending" | "zaapTourPlan" | "stopRequested" | "stopIntent" | "pauseIntent" | "pauseCmdPending" | "gameStatus">>): void;
  setBotState(state: BotState): void;
  setBotLiveness(responsive: boolean, lastAliveAt: number | null): void;
  setIsDisconnecting(flag: boolean): void;
  setPlayerPosition(position: BotStoreState["playerPosition"]): void;
  beginLaunch(run?: CurrentRun): void;
  initExecution(): void;
  resetExecution(): void;
  prepareForContinue(): void;
  addLog(line: string, stream: string): void;
  flushLogs(): void;
  clearLogs(): void;
  noteSignal(family?: ActivityFamily): void;
  update(change: (e: X.Execution, now: number) => X.Execution): void;
  feedFight(part: unknown): void;
  applyLaunchStep(payload: unknown): void;
  endLaunch(): void;
  setPauseSource(source: string | null, coveredBy: string | null): void;
  bumpResumeBlocked(bySystemScreen: boolean): void;
  setSessionLockHeld(held: boolean): void;
  setLockPauseRequested(flag: boolean): void;
  setLockPauseHeld(flag: boolean): void;
  setInterrupted(i: Interruption): void;
  clearInterrupted(): void;
  setLauncherError(error: LauncherError | null): void;
}

export type BotStore = BotStoreState & BotStoreActions;

export const now = { ms: (): number => Date.now() };
/** Per-frame scheduling of the intake's batches (16 ms without display frames). */
export const frames = {
  request(run: () => void): void {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      run();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
    setTimeout(once, runTimings.frameFallbackMs); // hidden pages get no frames
  },
};

/** Brings the main window to front; a refusal is only logged. */
export function bringToFront(): void {
  backendApi.revenirAuPremierPlan(0).catch((err: unknown) => console.warn("⚠️ Retour au premier plan impossible :", err));
}

export const initialBotState: BotStoreState = {
  botState: "stopped",
  botResponsive: true,
  lastAliveAt: null,
  lastSignalAt: 0,
  logs: [],
  gameStatus: { state: "offline" },
  playerPosition: null,
  execution: null,
  liveFeed: emptyFeed(),
  activity: null,
  currentRun: null,
  launchPending: false,
  launchSeq: 0,
  ...LAUNCH_DEFAULTS,
  zaapTourPlan: null,
  stopRequested: false,
  stopIntent: false,
  pauseIntent: false,
  pauseCmdPending: null,
  isDisconnecting: false,
  pauseSource: null,
  pauseCoveredBy: null,
  resumeBlockedNonce: 0,
  resumeBlockedBySystemScreen: false,
  sessionLockHeld: false,
  lockPauseRequested: false,
  lockPauseHeld: false,
  ...NO_INTERRUPTION,
  launcherError: null,
};

let pendingLogs: { line: string; stream: string; timestamp: number }[] = [];
let flushScheduled = false;
let nextLogId = 1;

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export const useBotStore = create<BotStore>((set, get) => ({
  ...initialBotState,

  set: (partial) => set(partial),

  setBotState(state) {
    const s = get();
    if (state === "stopping" && s.botState === "stopped") return;
    const t = now.ms();
    const was = s.botState;
    const next: Partial<BotStoreState> = { botState: state, pauseCmdPending: null, launchPending: false };
    if (state === "stopped") Object.assign(next, { isDisconnecting: false, botResponsive: true, lastAliveAt: null });
    if (state === "stopped" || state === "running") Object.assign(next, { stopIntent: false, pauseIntent: false });
    if (state === "running") Object.assign(next, NO_INTERRUPTION, { launcherError: null });
    if (was === "paused" && state !== "paused") Object.assign(next, { pauseSource: null, pauseCoveredBy: null, lockPauseHeld: false });
    let e = s.execution;
    if (e && was !== state) {
      if (state === "paused") e = X.pauseBegins(e, t);
      if (was === "paused") e = X.pauseEnds(e, t);
      if (state === "stopped" && e.hunt && typeof e.hunt === "object" && !(e.hunt as { endedAt?: unknown }).endedAt) e = { ...e, hunt: { ...(e.hunt as object), endedAt: t } };
      if (state === "running") e = X.interruptionEnds(e, t);
      next.execution = e;
    }
    if (was !== state) {
      if (state === "paused") next.activity = { family: "pause", since: t };
      else if (state === "running" && was === "paused") Object.assign(next, { activity: { family: "reprise", since: t }, lastSignalAt: t });
      else if (state === "stopped") next.activity = null;
    }
    set(next);
    useBusyStore.getState().setBotState(state);
    // a run that ended on its own
    if (was !== "stopped" && state === "stopped" && !s.stopRequested && !s.stopIntent && s.stopReason !== "interrupted") bringToFront();
  },

  setBotLiveness(responsive, lastAliveAt) {
    const s = get();
    if (s.botResponsive === responsive && s.lastAliveAt === lastAliveAt) return;
    set({ botResponsive: responsive, lastAliveAt });
  },
  setIsDisconnecting(flag) {
    if (get().botState === "stopped" || get().isDisconnecting === flag) return;
    set({ isDisconnecting: flag });
  },
  setPlayerPosition(position) {
    set({ playerPosition: position, lastSignalAt: now.ms() });
  },

  beginLaunch(run) {
    set((s) => ({ launchPending: true, launchSeq: s.launchSeq + 1, ...(run ? { currentRun: run } : {}) }));
  },
  initExecution() {
    const game = get().gameStatus.state;
    set({ execution: X.newExecution(), liveFeed: emptyFeed(), launchStep: launchIndex(firstLaunchStep(game)), launchStepSince: now.ms(), launchDone: false, launchGameState: game, launchBot: null });
  },
  resetExecution() {
    set({ execution: null, liveFeed: emptyFeed(), activity: null, ...LAUNCH_DEFAULTS });
  },
  prepareForContinue() {
    const e = get().execution;
    if (e) set({ execution: X.prepareForContinue(e, now.ms()) });
  },

  addLog(line, stream) {
    pendingLogs.push({ line, stream, timestamp: now.ms() });
    if (flushScheduled) return;
    flushScheduled = true;
    frames.request(() => get().flushLogs());
  },
  flushLogs() {
    flushScheduled = false;
    if (!pendingLogs.length) return;
    const batch = pendingLogs;
    pendingLogs = [];
    const s = get();
    const added = batch.map((b) => ({ id: nextLogId++, line: b.line, cleanLine: cleanLine(b.line), stream: b.stream, timestamp: b.timestamp }));
    const next: Partial<BotStoreState> = { logs: [...s.logs, ...added].slice(-MAX_LOGS), lastSignalAt: batch[batch.length - 1]!.timestamp };
    let activity = s.activity;
    for (const entry of added) {
      const family = familyOfLine(entry.cleanLine);
      if (!family) continue;
      // during a "reprise" only lines newer than its start switch the family
      if (activity?.family === "reprise" && entry.timestamp < activity.since) continue;
      if (activity?.family !== family) activity = { family, since: entry.timestamp };
    }
    if (activity !== s.activity) next.activity = activity;
    if (s.execution && !s.launchDone && !s.launchBot) {
      const seen = launchFromLines(added.map((a) => a.cleanLine));
      if (seen.done) next.launchDone = true;
      else if (seen.step && launchIndex(seen.step) > s.launchStep) Object.assign(next, { launchStep: launchIndex(seen.step), launchStepSince: now.ms() });
    }
    set(next);
  },
  clearLogs() {
    pendingLogs = [];
    set({ logs: [] });
  },
  noteSignal(family) {
    const t = now.ms();
    const s = get();
    const next: Partial<BotStoreState> = { lastSignalAt: t };
    if (family && s.activity?.family !== family) next.activity = { family, since: t };
    set(next);
  },

  update(change) {
    const e = get().execution;
    if (!e) return;
    const next = change(e, now.ms());
    if (next !== e) set({ execution: next });
  },
  feedFight(part) {
    const feed = feedPart(get().liveFeed, part);
    if (feed !== get().liveFeed) set({ liveFeed: feed });
  },

  applyLaunchStep(payload) {
    const p = (payload ?? {}) as Record<string, unknown>;
    const s = get();
    const bot: LaunchBot = s.launchBot ?? { seen: [], skipped: [], waiting: null };
    const next: Partial<BotStoreState> = {};
    let seen = bot.seen;
    let { launchStep, launchStepSince } = s;
    const index = typeof p.step === "string" ? launchIndex(p.step) : -1;
    if (index >= 0 && index !== s.launchStep) {
      launchStep = index;
      launchStepSince = now.ms();
      seen = [...seen.filter((id) => launchIndex(id) < index), LAUNCH_STEPS[index]!];
    } else if (index >= 0 && !seen.includes(LAUNCH_STEPS[index]!)) seen = [...seen, LAUNCH_STEPS[index]!];
    const skipped = Array.isArray(p.skipped) ? (p.skipped.filter((x) => typeof x === "string" && launchIndex(x) >= 0) as LaunchStepId[]) : bot.skipped;
    const waiting = (LAUNCH_WAITS as readonly unknown[]).includes(p.waiting) ? (p.waiting as LaunchWait) : null;
    Object.assign(next, { launchStep, launchStepSince, launchBot: { seen, skipped, waiting } });
    if (p.done === true) next.launchDone = true;
    set(next);
  },
  endLaunch() {
    if (get().execution && !get().launchDone) set({ launchDone: true });
  },

  setPauseSource(source, coveredBy) {
    set({ pauseSource: source, pauseCoveredBy: coveredBy });
  },
  bumpResumeBlocked(bySystemScreen) {
    set((s) => ({ resumeBlockedNonce: s.resumeBlockedNonce + 1, resumeBlockedBySystemScreen: bySystemScreen }));
  },
  setSessionLockHeld(held) {
    const was = get().sessionLockHeld;
    set({ sessionLockHeld: held });
    if (was && !held && get().lockPauseHeld) bringToFront();
  },
  setLockPauseRequested: (lockPauseRequested) => set({ lockPauseRequested }),
  setLockPauseHeld(flag) {
    set({ lockPauseHeld: flag });
    if (flag) bringToFront();
  },

  setInterrupted(i) {
    const s = get();
    const next = {
      stopReason: "interrupted" as const,
      interruptReason: i.reason,
      interruptBlockIndex: i.blockIndex,
      interruptBlockName: i.blockName,
      interruptSessionId: i.sessionId,
      interruptInventory: i.inventory,
      interruptDungeon: i.dungeon,
      interruptDeadline: i.deadline,
      interruptChests: i.chests,
    };
    if ((Object.keys(next) as (keyof typeof next)[]).every((k) => sameJson(next[k], s[k]))) return;
    set(next);
    bringToFront();
  },
  clearInterrupted: () => set(NO_INTERRUPTION),
  setLauncherError(error) {
    if (sameJson(error, get().launcherError)) return;
    set({ launcherError: error });
    if (error && error.category !== "bot_died") bringToFront();
  },
}));

/** Back to the defaults (tests, sign-out). */
export function resetBotStore(): void {
  pendingLogs = [];
  flushScheduled = false;
  useBotStore.setState(initialBotState);
}

// ---- derived predicates
type S = BotStoreState;
export const isBotIdle = (s: S): boolean => s.botState === "stopped";
export const isSyncRunning = (s: S): boolean => s.currentRun?.kind === "sync" && s.botState !== "stopped";
export const isSyncUnderway = (s: S): boolean => isSyncRunning(s) || (s.launchPending && s.currentRun?.kind === "sync");
export const sessionRunOf = (run: CurrentRun | null): CurrentRun | null => (run && run.kind !== "sync" ? run : null);
export const selectSessionStarted = (s: S): boolean => (s.execution?.startTime ?? 0) > 0;
export const selectBotDeathExplained = (s: S): boolean => !!s.launcherError && s.launcherError.category !== "bot_died";
export function inLaunchPhase(s: S): boolean {
  if (s.botState === "stopped") return s.launchPending;
  if (s.botState === "stopping") return false;
  return s.botState === "starting" || (!!s.execution && !s.launchDone);
}
export const launchOrResumeInFlight = (s: S): boolean => s.botState === "stopped" && (s.launchPending || s.pauseCmdPending === "resume");
export const isSessionFree = (s: S): boolean => s.botState === "stopped" && !launchOrResumeInFlight(s);
export const isStopping = (s: S): boolean => s.botState !== "stopped" && (s.botState === "stopping" || s.isDisconnecting);
export const isStopUnderway = (s: S): boolean => s.stopRequested || isStopping(s);
export const isUnresponsive = (s: S): boolean => s.botState !== "stopped" && !s.botResponsive;
export const isStopHeld = (s: S): boolean => !!s.pauseCmdPending && !inLaunchPhase(s) && !isUnresponsive(s);
export const isInterruptionHeld = (s: S): boolean => s.stopReason === "interrupted" && !!s.interruptReason && (s.botState === "stopped" || s.botState === "paused");

export type AutoPauseKind = "session_locked" | "covered" | "focus" | null;
export function autoPauseKind(s: S): AutoPauseKind {
  if (s.botState !== "paused") return null;
  if (s.lockPauseHeld) return "session_locked";
  if (s.pauseSource === "auto_focus") return s.pauseCoveredBy ? "covered" : "focus";
  return null;
}

/** The visible launch steps: all but the skipped ones, and "relance" only when the bot reported it. */
export function visibleLaunchSteps(s: S): LaunchStepId[] {
  const first = launchIndex(firstLaunchStep(s.launchGameState));
  const bySkip: readonly string[] = s.launchBot && (s.launchBot.seen.length || s.launchBot.skipped.length) ? s.launchBot.skipped : LAUNCH_STEPS.filter((_, i) => i < first);
  return LAUNCH_STEPS.filter((id) => !bySkip.includes(id) && (id !== "relance" || !!s.launchBot?.seen.includes("relance")));
}
