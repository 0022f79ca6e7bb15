// Interruptions and the end of a run: the reason table, the system notification and journal
// entry of an interruption, the "bot stopped" error of an unexpected end and its
// acknowledgement, continue, give up, finalise, and the notices read at start-up.
import { backendApi } from "../api/backend";
import { notify } from "../api/plugins";
import { t } from "../i18n";
import { emitJournalEvent, journalComposers } from "../journal/emit";
import { intakeReactions } from "./intake";
import type { BotStartOptions } from "../settings/botOptions";
import { systemLog } from "./launch";
import { continueStopped } from "./relaunch";
import { loadDungeonFacts } from "./dungeonFacts";
import { endCodeText } from "./launchErrors";
import { useRunViewStore, type EntityKind } from "./runView";
import { resumeBot } from "./commands";
import { stopBot } from "./stop";
import { isInterruptionHeld, useBotStore, type BotStoreState } from "./store";

const store = () => useBotStore.getState();

export interface ReasonRow {
  bot: "paused" | "stopped" | "either" | null;
  tone: "error" | "warning" | "info";
  notifTitle: string;
  notifBody: string;
  journal: string;
  tint: "red" | "amber" | "zinc" | null;
  skipTravel: boolean;
}
const row = (bot: ReasonRow["bot"], tone: ReasonRow["tone"], notifTitle: string, notifBody: string, journal: string, tint: ReasonRow["tint"], skipTravel: boolean): ReasonRow => ({ bot, tone, notifTitle, notifBody, journal, tint, skipTravel });

export const REASONS: Readonly<Record<string, ReasonRow>> = {
  combat: row("paused", "error", "bot.combatDetected", "bot.combatInterruptedBody", "combatInterrupted", "red", true),
  inventaire_plein: row("paused", "error", "bot.inventoryFull", "bot.inventoryFullBody", "inventoryInterrupted", "amber", true),
  session_expired: row("either", "info", "bot.sessionExpiredTitle", "interrupt.findings.session_expired", "sessionExpiredInterrupted", "zinc", true),
  error: row("stopped", "error", "interrupt.errorNotifTitle", "interrupt.errorNotifBody", "errorInterrupted", null, false),
  depot_rate: row("paused", "warning", "bot.depotRateTitle", "bot.depotRateBody", "depotRateInterrupted", "amber", true),
  memoire_insuffisante: row("stopped", "error", "bot.memoryTitle", "bot.memoryBody", "memoryInterrupted", "red", false),
  hunt_stuck: row("paused", "warning", "bot.huntStuckTitle", "bot.huntStuckBody", "huntStuckInterrupted", "amber", true),
  dungeon_unreachable: row("paused", "warning", "bot.dungeonUnreachableTitle", "bot.dungeonUnreachableBody", "dungeonUnreachableInterrupted", "amber", true),
  dungeon_stuck: row("paused", "warning", "bot.dungeonStuckTitle", "bot.dungeonStuckBody", "dungeonStuckInterrupted", "amber", true),
  dungeon_defeat: row("paused", "error", "bot.dungeonDefeatTitle", "bot.dungeonDefeatBody", "dungeonDefeatInterrupted", "red", true),
  fight_unplayable: row("paused", "warning", "bot.fightUnplayableTitle", "bot.fightUnplayableBody", "fightUnplayableInterrupted", "amber", true),
  no_dungeon_key: row("paused", "warning", "bot.noDungeonKeyTitle", "bot.noDungeonKeyBody", "noDungeonKeyInterrupted", "amber", true),
  heals_dry: row("paused", "warning", "bot.healsDryTitle", "bot.healsDryBody", "healsDryInterrupted", "amber", true),
  unknown: row(null, "warning", "bot.interruptedTitle", "bot.interruptedBody", "unknownInterrupted", "zinc", false),
};
export const reasonOf = (reason: string | null): string => (reason && Object.hasOwn(REASONS, reason) ? reason : "unknown");

const isDungeon = (r: string) => r.startsWith("dungeon_") || r === "no_dungeon_key";

/** A new interruption (not a replay): the notification and the journal entry. */
function onInterrupted(p: Record<string, unknown>): void {
  if (p.replayed === true) return;
  const reason = reasonOf(typeof p.reason === "string" ? p.reason : null);
  const r = REASONS[reason]!;
  void notify(t(r.notifTitle), t(r.notifBody)).catch(() => false);
  const chests = store().interruptChests;
  const code = reason === "inventaire_plein" && chests.length ? "noChestInterrupted" : r.journal;
  const sessionId = typeof p.sessionId === "string" ? p.sessionId : undefined;
  let detail: string | undefined;
  if (reason === "memoire_insuffisante" && typeof p.memoryAvailable === "number" && typeof p.memoryTotal === "number")
    detail = t("interrupt.memoryDetail", { available: (p.memoryAvailable / 1e9).toFixed(1), total: (p.memoryTotal / 1e9).toFixed(1) });
  const write = (params?: Record<string, unknown>) => emitJournalEvent(code, params, { detail, sessionId });
  if (!isDungeon(reason) || typeof p.dungeonId !== "number") return void write();
  // the dungeon is named by its game text when the catalogue knows it, else by its number
  const id = p.dungeonId;
  void loadDungeonFacts(id)
    .then((f) => f?.nameId ?? undefined, () => undefined)
    .then((nameId) => write({ dungeon: nameId === undefined ? { id, text: `n°${id}` } : { id, nameId, text: `n°${id}` } }));
}

/** The backend forgets the end shown, so that a reload does not show it again. */
export async function ackEnd(): Promise<void> {
  const atMs = (store().launcherError?.botDied as { atMs?: unknown } | undefined)?.atMs;
  if (typeof atMs !== "number") return;
  await backendApi.botAckEnd(atMs).catch((err: unknown) => console.warn("Acquittement de la fin du bot refusé —", err));
}

let botDiedWritten = false;
/** End handling of `bot:ended` and of the `lastEnd` of a reload. */
export function onEnded(end: Record<string, unknown>): void {
  if (end.visible === false) return;
  const atMs = typeof end.atMs === "number" ? end.atMs : null;
  const shown = store().launcherError;
  if (shown && shown.category !== "bot_died") {
    if (atMs !== null) void backendApi.botAckEnd(atMs).catch((err: unknown) => console.warn("Acquittement de la fin du bot refusé —", err));
    return;
  }
  if (isInterruptionHeld(store())) store().clearInterrupted();
  const cause = typeof end.cause === "string" ? end.cause : null;
  const message = typeof end.message === "string" ? end.message : "";
  const before = JSON.stringify(store().launcherError);
  store().setLauncherError({ category: "bot_died", message, botDied: { cause, exitCode: end.exitCode ?? null, signal: end.signal ?? null, message, atMs } });
  if (end.replayed === true || before === JSON.stringify(store().launcherError)) return;
  const detail = cause === "bot_crashed" ? endCodeText(end.exitCode, end.signal) ?? undefined : cause === "bot_error" && message.trim() ? message.trim() : undefined;
  emitJournalEvent("botDied", { cause }, { detail, sessionId: typeof end.sessionId === "string" ? end.sessionId : undefined });
  botDiedWritten = true;
}
/** Whether the "stopped" that follows an unexpected end must skip its botStopped entry. */
export function takeBotDiedWritten(): boolean {
  const was = botDiedWritten;
  botDiedWritten = false;
  return was;
}

/** Continue an interrupted run: a resume when the bot waits, else a new start of the same session. */
export async function continueRun(): Promise<void> {
  const s = store();
  if (s.botState === "paused") {
    systemLog(t("interrupt.resumeLine"));
    await resumeBot();
    return;
  }
  if (s.botState !== "stopped" || !useRunViewStore.getState().context) return;
  await continueStopped(continueFields(s, useRunViewStore.getState().context!.mode));
}

/** What a continued session carries: its id, whether to skip the trip back, and a circuit's block. */
export function continueFields(s: Pick<BotStoreState, "interruptReason" | "interruptSessionId" | "interruptBlockIndex">, mode: EntityKind): BotStartOptions {
  return {
    continueSession: s.interruptSessionId ?? undefined,
    skipTravel: REASONS[reasonOf(s.interruptReason)]!.skipTravel,
    ...(mode === "circuit" ? { startAtBlock: s.interruptBlockIndex ?? 0 } : {}),
  };
}

/** Give up the waiting the bot is in. */
export async function giveUp(): Promise<boolean> {
  try {
    await backendApi.botGiveUp();
    return true;
  } catch (err) {
    console.warn("⚠️ Abandon refusé :", err);
    return false;
  }
}

/** Finalise: the stop procedure with the game close, then the interruption is cleared. */
export async function finalise(): Promise<void> {
  try {
    await stopBot({ closeGame: true });
  } catch (err) {
    console.error("Erreur arrêt bot:", err);
  }
  store().clearInterrupted();
}

/** The notices recorded at start-up, read once when the main screen mounts. */
export async function takeStartupNotices(): Promise<void> {
  const notices = await backendApi.botTakeStartupNotices().catch(() => []);
  for (const n of Array.isArray(notices) ? (notices as Record<string, unknown>[]) : []) {
    const sessionId = typeof n.sessionId === "string" ? n.sessionId : undefined;
    if (n.code === "ghostBotStopped") emitJournalEvent("ghostBotStopped", undefined, { sessionId });
    else if (n.code === "sessionClosedOnStartup") emitJournalEvent("sessionClosedOnStartup", { cause: typeof n.cause === "string" ? n.cause : "bot_ended_unfinalized" }, { sessionId });
  }
}

export const END_CAUSES = ["stopped_forcibly", "bot_crashed", "bot_error", "bot_stopped_externally", "bot_ended_unfinalized", "app_closed", "app_stopped_unexpectedly"];
/** An end cause as text; unknown causes are shown as none. */
export const endCauseText = (cause: unknown): string => (typeof cause === "string" && END_CAUSES.includes(cause) ? t(`endCause.${cause}`) : "");

let installed = false;
export function installEndings(): void {
  if (installed) return;
  installed = true;
  journalComposers.botDied = (p) => t("journal.botDied", { ...p, cause: endCauseText(p.cause) });
  journalComposers.sessionClosedOnStartup = (p) => t("journal.sessionClosedOnStartup", { ...p, cause: endCauseText(p.cause) });
  intakeReactions.interrupted.push(onInterrupted);
  intakeReactions.ended.push(onEnded);
}

