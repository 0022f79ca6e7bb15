// What the phone shows: the view (a snapshot of the live run screen) and the catalog (the
// account's routes), built from the stores, compared without their clock-driven values, fitted
// to a frame, and the catalog's revision hash.
import { activityLine, controlModel, liveFigures } from "../bot/controls";
import { REASONS, reasonOf } from "../bot/endings";
import { effectiveRunMs, type Execution } from "../bot/execution";
import { liveSlices, progressNow, SLICE_MS } from "../bot/progress";
import { useRunViewStore } from "../bot/runView";
import { autoPauseKind, isInterruptionHeld, isStopUnderway, isSyncRunning, isUnresponsive, type BotStoreState } from "../bot/store";
import { parseDungeonState, type DungeonLiveState } from "../dungeons/live";
import { huntFinished, parseHuntState, type HuntState } from "../hunts/places";
import type { JournalEntry } from "../journal/store";
import { ALERT_CODES, ALERT_MAX_AGE_MS } from "../notifications/kinds";
import { routeView } from "../run/routeTiles";
import { pressureShare } from "../stats/figures";
import type { LiveFeed } from "../bot/liveFeed";
import { liveSummary } from "../stats/liveFight";
import { mapCompetition } from "../stats/recapParts";
import type { Limits } from "./store";
import type { ViewSchedule, ViewScheduleAlert } from "./viewSchedule";
import { WIRE } from "./wire";

export interface ComputerFacts {
  computerName: string | null;
  os: string | null;
  kind: "laptop" | "desktop" | null;
}
export interface ViewInputs {
  bot: BotStoreState;
  limits: Limits;
  journal: readonly JournalEntry[];
  computer: ComputerFacts;
  appVersion: string;
  channel: "development" | "staging" | "production";
  owner: { name: string | null; image: string | null };
  sections: unknown;
  now: number;
  /** The planning, absent until every schedule is loaded. */
  schedule?: ViewSchedule;
  scheduleAlert?: ViewScheduleAlert | null;
  /** A maintenance the web service announced (its title and message are the service's own text). */
  maintenance?: { status: string; title: string | null; message: string | null } | null;
  /** The zone of the character's map, when known. */
  positionZone?: string | null;
  /** The journal's last seen entry id. */
  journalSeenId?: number;
  /** How the last character synchronisation ended. */
  syncOutcome?: null | "stored" | "unrecognized" | "failed";
}

/** Journal codes that put an alert on the phone's screen: the notification alerts, a slot's start and an unreleased slot. */
export const VIEW_ALERT_CODES: ReadonlySet<string> = new Set([...ALERT_CODES, "scheduleSlotStarted", "scheduleSlotSkippedComingSoon"]);
const INTERRUPT_ERRORS = ["combat", "inventaire_plein", "error", "memoire_insuffisante", "dungeon_defeat"];

/** The newest live journal entry carrying an alert code, when recent enough. */
export function alertOf(journal: readonly JournalEntry[], now: number) {
  for (let i = journal.length - 1; i >= 0; i--) {
    const e = journal[i]!;
    // entries read back from storage are history, not alerts
    if (e.persisted || typeof e.eventCode !== "string" || !VIEW_ALERT_CODES.has(e.eventCode)) continue;
    if (now - e.timestamp > ALERT_MAX_AGE_MS) return null;
    const tone = ["info", "success", "warning", "error"].includes(String(e.severity)) ? e.severity : "info";
    return { id: `${e.timestamp}:${e.id}`, tone, category: e.category, code: e.eventCode, params: e.params ?? null, message: e.message };
  }
  return null;
}

const TONE_RANK: Record<string, number> = { info: 0, success: 1, warning: 2, error: 3 };
/**
 * The unread journal: the entries after the last seen one, "system" left out; `id` follows the
 * newest of them and `tone` is the gravest one's.
 */
export function journalUnreadOf(journal: readonly JournalEntry[], seenId: number): { id: string; tone: string } | null {
  let newest: JournalEntry | null = null;
  let tone = "info";
  for (const e of journal) {
    if (e.id <= seenId || e.category === "system" || e.isSeparator) continue;
    newest = e;
    const t = Object.hasOwn(TONE_RANK, e.severity) ? e.severity : "info";
    if (TONE_RANK[t]! > TONE_RANK[tone]!) tone = t;
  }
  return newest ? { id: `${newest.timestamp}:${newest.id}`, tone } : null;
}

function noticeOf(s: BotStoreState, alert: ViewScheduleAlert | null, limits: Limits, maintenance: ViewInputs["maintenance"]) {
  if (maintenance?.status === "maintenance") {
    return {
      id: "maintenance",
      tone: "warning",
      title: maintenance.title ? { text: maintenance.title } : { key: "maintenance.countdownTitle" },
      body: maintenance.message ? { text: maintenance.message } : { key: "maintenance.countdownSubtitle" },
      lasting: true,
    };
  }
  if (isInterruptionHeld(s) && s.interruptReason) {
    const reason = s.interruptReason;
    const tone = INTERRUPT_ERRORS.includes(reason) ? "error" : reason === "session_expired" ? "info" : "warning";
    // the texts of the interruption's system notification; an unknown code takes the "unknown" ones
    const texts = REASONS[reasonOf(reason)]!;
    return { id: `interrupt:${reason}`, tone, title: { key: texts.notifTitle }, body: { key: texts.notifBody }, lasting: true };
  }
  const pause = autoPauseKind(s);
  if (pause) {
    const body = pause === "covered" ? { key: "autoPause.coveredDesc", params: { window: s.pauseCoveredBy ?? "" } } : { key: pause === "focus" ? "autoPause.focusDesc" : "autoPause.sessionLockedDesc" };
    return { id: `pause:${pause}`, tone: "info", title: { key: "autoPause.title" }, body, lasting: true };
  }
  if (alert) {
    const body = `scheduleAlert.${alert.kind}${alert.preempts ? "Preempt" : ""}Desc`;
    return {
      id: `schedule:${alert.kind}:${alert.slotKey}`,
      tone: "info",
      title: { key: `scheduleAlert.${alert.kind}Title` },
      body: { key: body, params: { name: alert.name } },
      lasting: true,
      countdown: { remainingS: alert.remainingS, totalS: alert.kind === "upcoming" ? 60 : 30 },
      ...(limits.schedule ? { actions: { slotKey: alert.slotKey, snoozeMinutes: alert.snoozeMinutes } } : {}),
    };
  }
  return null;
}

/** The progress chart: the run's ten-minute slices, placed relative to its "now", and when the next one begins. */
export function progressChart(e: Execution | null, now: number, stopped: boolean) {
  if (!e) return null;
  const at = progressNow(e, now, stopped);
  const slices = liveSlices(e, at);
  if (!slices.length) return null;
  const next = slices[slices.length - 1]!.start + SLICE_MS;
  return {
    grain: SLICE_MS,
    points: slices.map((x) => ({ start: x.start - at, end: x.end - at, gain: x.gain, playedS: x.playedS, perHour: x.perHour })),
    upcoming: next - at,
    now: 0,
    closed: stopped,
  };
}

/** The competition met on the run's maps: the share of resources found exhausted, the totals, and the most contested maps. */
export function runCompetition(e: Execution | null) {
  if (!e) return null;
  const maps = Object.values(e.mapPressure);
  const total = { harvested: 0, exhausted: 0, ignored: e.ignoredCount };
  for (const m of maps) {
    total.harvested += m.harvested;
    total.exhausted += m.exhausted;
  }
  const share = pressureShare(total);
  if (share === null) return null;
  const rows = maps.map((m) => ({ mapId: m.mapId, coordX: m.coords?.[0] ?? null, coordY: m.coords?.[1] ?? null, harvested: m.harvested, exhausted: m.exhausted }));
  const contested = mapCompetition(rows, "contested");
  return { share, total, maps: contested.rows.map(({ label, harvested, exhausted, share }) => ({ label, harvested, exhausted, share })), more: contested.more };
}

/** The reference "read_live_journal" answers for: the held fight journal of the run, or null. */
export function liveJournalOf(feed: LiveFeed): { run: string; generation: number; roomMapId: number | null; moments: number } | null {
  const moments = feed.held?.moments;
  if (feed.run === null || feed.generation === null || !Array.isArray(moments)) return null;
  return { run: feed.run, generation: feed.generation, roomMapId: feed.roomMapId, moments: moments.length };
}

// the view is rebuilt on every store change: a held journal is summed up once
const summaries = new WeakMap<object, ReturnType<typeof liveSummary>>();

/** The fight under way, as the live views sum it up; null once it is over or before its first round. */
export function liveFightOf(feed: LiveFeed) {
  if (!feed.held || feed.generation === null || (feed.finished !== null && feed.finished >= feed.generation)) return null;
  if (!summaries.has(feed.held)) summaries.set(feed.held, liveSummary(feed));
  const sum = summaries.get(feed.held);
  if (!sum) return null;
  return { mapId: sum.roomMapId, turn: sum.round, monstersAlive: sum.monstersAlive, life: sum.life, maxLife: sum.maxLife, fallenMonsters: sum.fallenMonsters };
}

type Fight = ReturnType<typeof liveFightOf>;
type JournalRef = ReturnType<typeof liveJournalOf>;

/** A dungeon run's place: its live state without its history, its experience and outcomes (none without gains). */
function dungeonPlace(live: DungeonLiveState, experience: number, gains: boolean, fight: Fight, journal: JournalRef) {
  return {
    kind: "dungeon" as const,
    state: { ...live, history: [] },
    fight,
    experience: gains ? experience : 0,
    outcomes: gains ? live.history.map((h) => ({ index: h.index, dungeonId: h.dungeonId, outcome: h.outcome })) : [],
    journal,
  };
}

/** A hunt's place: its state, how long it has run, whether it is still open, and its figures (none without gains). */
function huntPlace(hunt: HuntState, durationS: number, figures: { experience: number; combats: number } | null, fight: Fight, journal: JournalRef) {
  return { kind: "hunt" as const, view: hunt, ...(figures ?? {}), durationS, open: !huntFinished(hunt), fight, journal };
}

/** A zaap tour's place: the character touring, the bot's live state of the tour, the maps walked and the tour's plan. */
function zaapTourPlace(characterId: string, e: Execution | null, plan: unknown) {
  return { kind: "zaapTour" as const, characterId, live: e?.zaapTour ?? null, mapsWalked: e?.mapsVisited ?? 0, plan: plan ?? null };
}

/**
 * The phone's banners for states of the view that carry no notice of their own, each with a
 * title and description under "remote.notices" (the alerts use their code, the refused orders
 * "remote.notices.orders.<code>").
 */
export const STATE_NOTICES = {
  /** `syncOutcome` "unrecognized" and "failed". */
  syncOutcome: { unrecognized: "remote.notices.syncUnrecognized", failed: "remote.notices.syncFailed" },
  /** `launch.active`. */
  launch: "remote.notices.launching",
  /** `botUnresponsive`: the alert's texts. */
  botUnresponsive: "remote.notices.botUnresponsive",
  /** `journalUnread`. */
  journalUnread: "remote.notices.journalUnread",
} as const;
/** A schedule notice whose `actions.snoozeMinutes` is null: the line under its buttons. */
export const SNOOZE_UNAVAILABLE_KEY = "remote.notices.snoozeUnavailable";

/** The view (version 3) of the live run, as the phone draws it. */
export function buildView(i: ViewInputs) {
  const s = i.bot;
  const context = useRunViewStore.getState().context;
  const gains = i.limits.gains;
  const active = s.botState !== "stopped";
  const run = s.currentRun && s.currentRun.kind !== "sync" ? s.currentRun : null;
  const pill = activityLine(s);
  const figures = liveFigures(s, i.now);
  const activeS = Math.floor(effectiveRunMs(s.execution, i.now) / 1000);
  const hours = activeS / 3600;
  const rate = (n: number | undefined) => (gains && hours > 0 && n !== undefined ? n / hours : null);
  const controls = controlModel(s);
  const e = s.execution;
  const combats = gains ? (figures?.combats ?? 0) : 0;
  const won = gains ? (e?.combatsWon ?? 0) : 0;
  const decided = gains ? won + (e?.combatsLost ?? 0) : 0;
  const held = isInterruptionHeld(s);
  const underway = isStopUnderway(s);
  const resume = controls.resume ?? (held && s.interruptReason !== "session_expired" && !underway ? { labelKey: "execution.continue", disabled: false, pending: false } : null);
  const stop = controls.stop ?? (held ? { labelKey: "execution.finalize", disabled: false, pending: false } : null);
  const game = String(s.gameStatus?.state ?? "offline");
  const closeGame = i.limits.closeGame;
  const dungeon = active && context?.mode === "dungeon" ? parseDungeonState((e as { dungeon?: unknown } | null)?.dungeon) : null;
  const hunt = active && context?.mode === "hunt" ? parseHuntState(e?.hunt) : null;
  const zaapTour = active && context?.mode === "zaapTour";
  const route = e && context && context.mode !== "zaapTour" ? routeView(e, context) : null;
  const fight = liveFightOf(s.liveFeed);
  const journal = liveJournalOf(s.liveFeed);
  return {
    v: 3,
    botState: s.botState,
    entityName: context?.name ?? null,
    mode: context && context.mode !== "zaapTour" ? context.mode : null,
    running: active && run && run.kind !== "zaapTour" ? { kind: run.kind, entityId: run.entityId } : null,
    ...(isSyncRunning(s) ? { sync: true } : {}),
    ...(i.syncOutcome === "unrecognized" || i.syncOutcome === "failed" ? { syncOutcome: i.syncOutcome } : {}),
    pill: pill && active ? { icon: pill.icon, labelKey: pill.key, alert: pill.alert, elapsedMs: Math.max(0, i.now - pill.since) } : null,
    ...(isUnresponsive(s) ? { botUnresponsive: true } : {}),
    progress: gains ? progressChart(e, i.now, !active) : null,
    kamasPerHour: rate(figures?.kamasValue),
    mapsPerHour: rate(e?.mapsVisited),
    xpPerHour: rate(e?.totalExperienceGained),
    resourcesPerHour: rate(e?.harvestCount),
    closesCleanly: true,
    duration: { paused: s.botState === "paused", activeS, goalS: e?.sessionGoalS ?? null, pause: e?.pause ? { durationS: e.pause.durationS, remainingS: e.pause.remainingS } : null },
    kamasValue: gains ? (figures?.kamasValue ?? 0) : 0,
    harvestKamas: gains ? (figures?.harvestKamas ?? 0) : 0,
    combatKamas: gains ? (figures?.combatKamas ?? 0) : 0,
    kamasSpent: gains ? (figures?.kamasSpent ?? 0) : 0,
    bankSpent: gains ? (figures?.bankSpent ?? 0) : 0,
    consumablesSpent: gains ? (figures?.consumablesSpent ?? 0) : 0,
    saleFees: gains ? (figures?.saleFees ?? 0) : 0,
    priceMeta: gains && e ? { observedAgeS: e.priceObservedAt ? Math.max(0, Math.floor((i.now - Date.parse(e.priceObservedAt)) / 1000)) : null, resources: e.harvestedResources, items: e.pricedResources, kamasWon: e.totalKamasWon } : null,
    combats,
    combatsWon: won,
    combatsDecided: decided,
    winRate: decided > 0 ? won / decided : null,
    competition: gains ? runCompetition(e) : null,
    actions: { pause: controls.pause, resume, stop },
    launch: { active: s.launchPending || (!!e && !s.launchDone && active), step: s.launchStep, gameState: s.launchGameState, bot: s.launchBot },
    thread: e && context ? { loop: e.currentLoop, routeShare: route?.share ?? null, sequenceOf: route?.position ?? null, tiles: route?.tiles ?? null, dungeon: dungeon ? { index: dungeon.index, total: dungeon.total } : null } : null,
    place: dungeon
      ? dungeonPlace(dungeon, e?.totalExperienceGained ?? 0, gains, fight, journal)
      : hunt
        ? huntPlace(hunt, activeS, gains ? { experience: e?.totalExperienceGained ?? 0, combats } : null, fight, journal)
        : zaapTour && context
          ? zaapTourPlace(context.id, e, s.zaapTourPlan)
          : null,
    sections: gains ? i.sections : null,
    status: {
      game: game === "in_game" || game === "lobby" ? game : "offline",
      gameClosed: game !== "in_game" && game !== "lobby",
      character: (s.gameStatus?.character as string | undefined) ?? null,
      klass: (s.gameStatus?.klass as string | undefined) ?? null,
      launcher: s.gameStatus?.launcher ?? null,
      proxy: s.gameStatus?.proxy ?? null,
      ipAlert: s.gameStatus?.ipAlert ?? null,
      position: s.playerPosition ? { x: s.playerPosition.x, y: s.playerPosition.y, zone: i.positionZone ?? null, mapId: s.playerPosition.mapId } : null,
    },
    source: { computerName: i.computer.computerName, os: i.computer.os, appVersion: i.appVersion, kind: i.computer.kind, channel: i.channel, owner: i.owner },
    ...(i.schedule ? { schedule: i.schedule } : {}),
    limits: { ...i.limits },
    stopClosesGame: closeGame,
    stopChoices: { closeGame: closeGame ? true : null, sell: null, deposit: null },
    notice: noticeOf(s, i.scheduleAlert ?? null, i.limits, i.maintenance ?? null),
    alert: alertOf(i.journal, i.now),
    journalUnread: journalUnreadOf(i.journal, i.journalSeenId ?? 0),
  };
}
export type View = ReturnType<typeof buildView>;

/** The view with every clock-driven value neutralised: two views that only aged compare equal. */
export function comparisonText(view: Record<string, unknown>): string {
  const v = structuredClone(view) as Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  if (v.pill) v.pill.elapsedMs = 0;
  v.progress = null;
  v.kamasPerHour = v.mapsPerHour = v.xpPerHour = v.resourcesPerHour = null;
  if (v.duration) {
    v.duration.activeS = 0;
    if (v.duration.pause) v.duration.pause = 1;
  }
  if (v.priceMeta) v.priceMeta.observedAgeS = 0;
  if (v.place) {
    if (v.place.journal) v.place.journal.moments = Math.floor(v.place.journal.moments / 8);
    if (v.place.fight) v.place.fight = { mapId: v.place.fight.mapId, turn: v.place.fight.turn };
    if (v.place.kind === "hunt") v.place.durationS = 0;
  }
  v.sections = null;
  if (v.notice?.countdown) v.notice.countdown.remainingS = 0;
  return JSON.stringify(v);
}

export const VIEW_FIT_CHARS = WIRE.maxFrameChars - 256;
/** The view that fits a frame: without its sections, then without its schedule, each drop logged. */
export function fitView<T extends Record<string, unknown>>(view: T, log: (m: string) => void = (m) => console.warn(m)): T {
  if (JSON.stringify(view).length <= VIEW_FIT_CHARS) return view;
  const lighter = { ...view, sections: null };
  log("[Remote] vue trop grosse, envoyée sans ses sections");
  if (JSON.stringify(lighter).length <= VIEW_FIT_CHARS) return lighter;
  const { schedule: _dropped, ...bare } = lighter;
  log("[Remote] vue encore trop grosse, envoyée sans la planification");
  return bare as T;
}

/** When the host publishes: fresh sections, a changed comparison text, or a minute gone by. */
export const viewTimings = { tickMs: 5_000, republishMs: 60_000, sectionsMs: 30_000, catalogSettleMs: 2_000 };
export function shouldPublish(last: { text: string; at: number } | null, text: string, now: number, sectionsTaken: boolean): boolean {
  return sectionsTaken || !last || last.text !== text || now - last.at >= viewTimings.republishMs;
}

// ---- catalog
/** cyrb53 over UTF-16 code units: a 53-bit hash. */
export function cyrb53(str: string, seed = 0): number {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  for (let i = 0; i < str.length; i++) {
    const ch = str.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

export const CATALOG_MAX_ENTITIES = 600;
export const SELECTABLE_WORLDS = [1, 2, 3, 8, 9, 12, 13, 14, 15, 16, 17, 34];

/** The catalog (version 1): at most 600 entities, sequences first, with its revision. */
export function buildCatalog(sequences: readonly unknown[], circuits: readonly unknown[], worlds: readonly unknown[]) {
  const entities = [...sequences, ...circuits].slice(0, CATALOG_MAX_ENTITIES);
  const body = { entities, worlds, annexActivities: ["zaap-tour"] };
  return { v: 1, rev: cyrb53(JSON.stringify(body)).toString(36), ...body };
}

/** A sequence or circuit record as the phone's catalog lists it. */
export function catalogEntity(kind: "sequence" | "circuit", r: Record<string, unknown>, gains: boolean) {
  const x = typeof r.start_x === "number" ? r.start_x : typeof r.x === "number" ? r.x : null;
  const y = typeof r.start_y === "number" ? r.start_y : typeof r.y === "number" ? r.y : null;
  return {
    id: String(r.id ?? ""),
    kind,
    name: typeof r.name === "string" ? r.name : String(r.id ?? ""),
    coords: x !== null && y !== null ? [x, y] : null,
    world: typeof r.world_map === "number" ? r.world_map : 1,
    underground: kind === "sequence" && r.underground === true,
    members: kind === "circuit" ? (Array.isArray(r.blocks) ? r.blocks.filter((b) => (b as { type?: unknown })?.type === "sequence").length : 0) : null,
    personal: kind === "circuit" || r.is_default !== true,
    scheduled: false,
    frequent: false,
    available: r.seasonal_closed !== true,
    runs: 0,
    ...(gains ? { figures: null } : {}),
    createdAt: typeof r.created_at === "string" ? r.created_at : null,
    bounds: x !== null && y !== null ? [x, y, x, y] : null,
  };
}
