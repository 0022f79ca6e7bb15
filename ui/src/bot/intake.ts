// The one event intake of the run store: mounted with the main screen for the whole life of the
// UI. Bursty events are queued and run together once per display frame; payloads are read
// defensively; a reload is resynchronised from the backend without overwriting fresher events.
import { backendApi } from "../api/backend";
import { emitJournalEvent } from "../journal/emit";
import { listen as shellListen, type UnlistenFn } from "../shell";
import * as X from "./execution";
import { autoPauseKind, BOT_STATES, frames, isInterruptionHeld, isStopUnderway, knownChests as knownChestsOf, useBotStore, type BotState } from "./store";

type Json = Record<string, unknown>;
type Listen = (event: string, handler: (e: { payload: unknown }) => void) => Promise<UnlistenFn>;

/** Reactions of the launch, end-of-run, journal and game-files flows, registered by their modules. */
export const intakeReactions = {
  stateChanged: [] as ((from: BotState, to: BotState) => void)[],
  ended: [] as ((end: Json) => void)[],
  interrupted: [] as ((payload: Json) => void)[],
  error: [] as ((payload: Json) => void)[],
  other: {} as Record<string, ((payload: Json) => void)[]>,
};
/** Reactions that must see the store before an event changes it (the journal's block names). */
export const intakeHandlersHook = { before: {} as Record<string, (payload: Json) => void> };
export function onBotEvent(name: string, reaction: (payload: Json) => void): void {
  (intakeReactions.other[name] ??= []).push(reaction);
}

const obj = (v: unknown): Json => (v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {});
const store = () => useBotStore.getState();

// ---- per-frame batches
let batch: (() => void)[] = [];
function batched(run: () => void): void {
  batch.push(run);
  if (batch.length > 1) return;
  frames.request(() => {
    const runs = batch;
    batch = [];
    for (const r of runs) r();
  });
}

/** The covering window's title: no control characters, trimmed, at most 64 characters. */
export function coveredTitle(v: unknown): string | null {
  if (typeof v !== "string") return null;
  // eslint-disable-next-line no-control-regex
  const t = v.replace(/[\u0000-\u001f\u007f-\u009f]/g, "").trim().slice(0, 64).trim();
  return t || null;
}

/** A paused bot waiting because the session is locked: the pause now waits for the user. */
export function lockedSessionCheck(): void {
  const s = store();
  if (s.botState !== "paused" || s.lockPauseHeld || s.pauseIntent || isInterruptionHeld(s) || isStopUnderway(s)) return;
  const byRequest = s.lockPauseRequested && s.pauseSource !== "periodic";
  const byLock = s.sessionLockHeld && autoPauseKind(s) === "focus";
  if (!byRequest && !byLock) return;
  s.setLockPauseRequested(false);
  s.setLockPauseHeld(true);
  emitJournalEvent("sessionLockedPause");
}

/** The interruption as the store keeps it. */
export function interruptionOf(p: Json) {
  const deadlineAt = typeof p.deadlineAt === "number" && Number.isFinite(p.deadlineAt) ? p.deadlineAt : null;
  const deadline = deadlineAt === null ? null : p.onSilence === "resume" ? { at: deadlineAt, stops: false, resumes: true } : { at: deadlineAt, stops: p.onSilence === "stop", resumes: false };
  return {
    reason: String(p.reason),
    blockIndex: X.numOrNull(p.blockIndex),
    sessionId: X.strOrNull(p.sessionId),
    blockName: X.strOrNull(p.blockName),
    inventory: { pods: X.numOrNull(p.pods), podsMax: X.numOrNull(p.podsMax), harvestedSinceDeposit: X.numOrNull(p.harvestedSinceDeposit) },
    dungeon: typeof p.dungeonId === "number" ? { dungeonId: p.dungeonId, mapId: X.numOrNull(p.mapId), defeats: X.numOrNull(p.defeats) } : null,
    deadline,
    chests: knownChestsOf(p.chests),
  };
}

function blockFamily(type: unknown): "transport" | "banque" | "pause" | "deplacement" {
  return type === "transport" ? "transport" : type === "depot" ? "banque" : type === "pause" ? "pause" : "deplacement";
}

export interface IntakeFlags {
  stateSeen: boolean;
  livenessSeen: boolean;
}

/** The handlers by event name (exported for the tests, which feed them directly). */
export function intakeHandlers(flags: IntakeFlags): Record<string, (payload: unknown) => void> {
  return {
    "bot:log": (p) => {
      const o = obj(p);
      if (typeof o.line === "string") store().addLog(o.line, typeof o.stream === "string" ? o.stream : "stderr");
    },
    "bot:state-changed": (p) => {
      if (typeof p !== "string" || !BOT_STATES.includes(p as BotState)) return;
      flags.stateSeen = true;
      const from = store().botState;
      if (p === from) return;
      lockedSessionCheck();
      store().setLockPauseRequested(false);
      store().setBotState(p as BotState);
      if (from !== "stopped" && p === "stopped") {
        const wasInterrupted = store().stopReason === "interrupted";
        store().set({ currentRun: null });
        if (wasInterrupted) store().prepareForContinue();
      }
      // the bot's "paused" line comes just before the state: the check runs after both
      lockedSessionCheck();
      for (const r of intakeReactions.stateChanged) r(from, p as BotState);
    },
    "bot:liveness": (p) => {
      const o = obj(p);
      if (typeof o.responsive !== "boolean") return;
      flags.livenessSeen = true;
      const was = store().botResponsive;
      store().setBotLiveness(o.responsive, X.numOrNull(o.lastAliveAt));
      if (was !== o.responsive) emitJournalEvent(o.responsive ? "botResponsiveAgain" : "botUnresponsive");
    },
    "bot:ended": (p) => {
      for (const r of intakeReactions.ended) r(obj(p));
    },
    "bot:interrupted": (p) => {
      const o = obj(p);
      if (typeof o.reason !== "string") return;
      store().setInterrupted(interruptionOf(o));
      for (const r of intakeReactions.interrupted) r(o);
    },
    "bot:harvest": (p) =>
      batched(() => {
        const o = obj(p);
        const at = X.coords(o.map_coords) ?? [0, 0];
        const t = Date.now();
        const events = Object.entries(X.counts(o.resources)).map(([resourceType, count]) => ({ resourceType, count, mapCoords: at, timestamp: t }));
        store().update((e, now) =>
          X.harvestBatch(e, { events, ignored: X.num(o.ignored), exhausted: X.num(o.exhausted), networkTotals: X.counts(o.network_totals), ignoredByType: X.counts(o.ignored_by_type), exhaustedByType: X.counts(o.exhausted_by_type), place: { mapId: X.numOrNull(o.map_id), coords: X.coords(o.map_coords) } }, now),
        );
        store().endLaunch();
        store().noteSignal();
      }),
    "bot:launch_step": (p) => store().applyLaunchStep(p),
    "bot:harvest_done": () => batched(() => store().noteSignal("deplacement")),
    "bot:loop_start": (p) => {
      const loop = X.num(obj(p).loop);
      store().update((e, now) => X.loopStart(e, loop, now));
      store().noteSignal();
    },
    "bot:block_start": (p) => {
      const o = obj(p);
      store().update((e, now) => X.blockStart(e, { blockType: typeof o.block_type === "string" ? o.block_type : "sequence", blockIndex: X.num(o.block_index), blockName: X.strOrNull(o.block_name) }, now));
      store().noteSignal(blockFamily(o.block_type));
    },
    "bot:block_complete": (p) => {
      const o = obj(p);
      const harvests = o.harvests && typeof o.harvests === "object" ? X.counts(o.harvests) : null;
      store().update((e, now) => X.blockComplete(e, { blockIndex: X.num(o.block_index), durationS: X.numOrNull(o.duration_s), harvests, costKamas: X.num(o.cost_kamas) }, now));
    },
    "bot:block_failed": () => store().update((e, now) => X.blockFailed(e, now)),
    "bot:pause_start": (p) => {
      const o = obj(p);
      store().update((e, now) => ({ ...e, pause: { durationS: X.num(o.duration_s), remainingS: X.num(o.remaining_s), startTime: now } }));
    },
    "bot:session_limit": (p) => {
      const o = obj(p);
      store().update((e, now) => X.sessionLimit(e, X.num(o.seconds), typeof o.wall === "boolean" ? o.wall : null, now));
    },
    "bot:game_restart": (p) => {
      const o = obj(p);
      store().update((e, now) => X.gameRestart(e, typeof o.reason === "string" ? o.reason : "unknown", X.strOrNull(o.detail), now));
    },
    "bot:stats": (p) =>
      batched(() => {
        const o = obj(p);
        store().noteSignal();
        if ("coords" in o) {
          store().update((e) => ({ ...e, mapsVisited: X.num(o.maps_visited), harvestCount: X.num(o.harvest_count), combatCount: X.num(o.combat_count), currentCoords: X.coords(o.coords) ?? e.currentCoords }));
          store().endLaunch();
        }
        if (typeof o.step_index === "number" && typeof o.step_count === "number" && o.step_count > 0) {
          const step = { index: o.step_index, count: o.step_count };
          store().update((e) => (e.currentStep?.index === step.index && e.currentStep.count === step.count ? e : { ...e, currentStep: step }));
        }
      }),
    "bot:session_stats": (p) => batched(() => store().update((e, now) => X.sessionStats(e, obj(p), now))),
    "bot:perf_sample": (p) =>
      batched(() => {
        const o = obj(p);
        store().update((e) => X.perfSample(e, { t: X.num(o.t), botRamMb: X.num(o.bot_ram_mb), botCpu: X.num(o.bot_cpu), dofusRamMb: X.num(o.dofus_ram_mb), dofusCpu: X.num(o.dofus_cpu) }));
      }),
    "bot:disconnecting": () => store().setIsDisconnecting(true),
    "bot:paused": (p) => {
      const o = obj(p);
      const source = typeof o.source === "string" ? o.source : null;
      store().setPauseSource(source, source === "auto_focus" ? coveredTitle(o.covered_by) : null);
    },
    "bot:resume_blocked": (p) => {
      const o = obj(p);
      const bySystemScreen = o.reason === "system_screen";
      store().set({ pauseCmdPending: null });
      store().bumpResumeBlocked(bySystemScreen);
      const minutes = X.num(o.blockedMinutes);
      if (!(bySystemScreen && minutes !== 0)) emitJournalEvent("autoPauseResumeBlocked", { minutes });
    },
    "session-lock": (p) => {
      store().setSessionLockHeld(obj(p).held === true);
      lockedSessionCheck();
    },
    "session-lock-pause": () => {
      store().setLockPauseRequested(true);
      lockedSessionCheck();
    },
    "bot:position": (p) => {
      const o = obj(p);
      const known = o.lost !== true && typeof o.x === "number" && typeof o.y === "number";
      store().setPlayerPosition(known ? { x: o.x as number, y: o.y as number, mapId: X.numOrNull(o.map_id) } : null);
    },
    "game:status": (p) => {
      const o = obj(p);
      if (typeof o.state === "string") store().set({ gameStatus: o as { state: string } });
    },
    "bot:hunt_state": (p) => batched(() => store().update((e) => ({ ...e, hunt: p }))),
    "bot:dungeon_state": (p) => batched(() => store().update((e) => ({ ...e, dungeon: p }))),
    "bot:zaap_tour_state": (p) => batched(() => store().update((e) => ({ ...e, zaapTour: p }))),
    "bot:fight_journal": (p) =>
      batched(() => {
        store().update((e) => ({ ...e, fight: p }));
        store().feedFight(p);
      }),
    "bot:error": (p) => {
      for (const r of intakeReactions.error) r(obj(p));
    },
  };
}

const OTHER_EVENTS = [
  "bot:character_snapshot", "characters:changed", "bot:dofus_settings_request", "bot:close_game_done", "bot:archmonster_captured",
  "bot:level_up", "bot:lot_sold", "bot:sale_visit_end", "bot:hunt_reward", "bot:hunt_walked", "bot:hunt_day_done",
];

/** Reload resynchronisation: the backend's state unless fresher events already said it. */
export async function resync(flags: IntakeFlags): Promise<void> {
  let status: Json;
  try {
    status = obj(await backendApi.botStatus());
  } catch (err) {
    console.warn("Failed to resync bot state:", err);
    return;
  }
  const state = status.state as BotState;
  if (!BOT_STATES.includes(state)) return;
  if (!flags.stateSeen && state !== store().botState) store().setBotState(state);
  if (!flags.livenessSeen && state !== "stopped" && typeof status.responsive === "boolean") store().setBotLiveness(status.responsive, X.numOrNull(status.lastAliveAt));
  if (flags.stateSeen) return;
  if (status.lastEnd && typeof status.lastEnd === "object") for (const r of intakeReactions.ended) r(obj(status.lastEnd));
  if (state === "stopped") return;
  const run = obj(await backendApi.botCurrentRun().catch(() => null));
  if (run.mode === "sync" && !store().currentRun) store().set({ currentRun: { kind: "sync", entityId: String(run.entityId ?? "character") } });
}

/** Mounts the intake; answers the unmount. */
export function startBotIntake(listen: Listen = shellListen as unknown as Listen): () => void {
  let mounted = true;
  const flags: IntakeFlags = { stateSeen: false, livenessSeen: false };
  const handlers = intakeHandlers(flags);
  const stops: Promise<UnlistenFn>[] = [];
  for (const [name, handler] of Object.entries(handlers))
    stops.push(
      listen(name, (e) => {
        if (!mounted) return;
        intakeHandlersHook.before[name]?.(obj(e.payload));
        handler(e.payload);
      }),
    );
  for (const name of OTHER_EVENTS) stops.push(listen(name, (e) => mounted && (intakeReactions.other[name] ?? []).forEach((r) => r(obj(e.payload)))));
  backendApi
    .checkGameStatus()
    .then((g: unknown) => mounted && store().set({ gameStatus: typeof obj(g).state === "string" ? (g as { state: string }) : { state: "offline" } }))
    .catch(() => mounted && store().set({ gameStatus: { state: "offline" } }));
  void resync(flags);
  return () => {
    mounted = false;
    for (const s of stops) void s.then((u) => u()).catch(() => {});
  };
}
