// The bot's events as journal entries (one listener set for the life of the main screen).
import { addRawJournalEntry, emitJournalEvent } from "../journal/emit";
import { isJournalEventCode } from "../journal/events";
import { t } from "../i18n";
import { takeBotDiedWritten } from "./endings";
import { causeCodeOf, causeKind, LAUNCH_REASONS } from "./launchErrors";
import { intakeHandlersHook, intakeReactions, onBotEvent } from "./intake";
import { useBotStore } from "./store";

const store = () => useBotStore.getState();
const str = (v: unknown): string | undefined => (typeof v === "string" && v ? v : undefined);

/** A block's closing line: its harvests, its rounded duration and its cost, joined by " · ". */
export function blockDetail(p: Record<string, unknown>): string | undefined {
  const parts: string[] = [];
  const harvests = p.harvests && typeof p.harvests === "object" ? Object.values(p.harvests as Record<string, unknown>).reduce<number>((a, n) => a + (typeof n === "number" ? n : 0), 0) : 0;
  if (harvests > 0) parts.push(t("journal.harvestCount", { count: harvests }));
  if (typeof p.duration_s === "number") parts.push(`${Math.round(p.duration_s)}s`);
  if (typeof p.cost_kamas === "number" && p.cost_kamas > 0) parts.push(`${p.cost_kamas} kamas`);
  return parts.length ? parts.join(" · ") : undefined;
}

/** A launcher failure's cause, code and reason, read from the payload as the launch error reads them. */
export function launcherFailureParams(p: Record<string, unknown>, params: Record<string, unknown> = {}): Record<string, unknown> {
  const cause = causeKind(p.cause ?? params.cause) ? (p.cause ?? params.cause) : null;
  const code = causeCodeOf(p.causeCode ?? params.code);
  const reason = p.launchReason ?? p.reason ?? params.reason;
  return { ...params, cause, code, reason: (LAUNCH_REASONS as readonly unknown[]).includes(reason) ? reason : null };
}

let installed = false;
export function installJournalFeed(): void {
  if (installed) return;
  installed = true;
  intakeReactions.stateChanged.push((_from, to) => {
    if (to === "running") emitJournalEvent("botStartedSimple");
    else if (to === "paused") emitJournalEvent("botPaused");
    else if (to === "stopped" && !takeBotDiedWritten()) emitJournalEvent("botStopped");
  });
  intakeHandlersHook.before["bot:loop_start"] = (p) => emitJournalEvent("loopStarted", { loop: typeof p.loop === "number" ? p.loop : 0 });
  // the block's name is read before the store closes it
  intakeHandlersHook.before["bot:block_complete"] = (p) => {
    const current = store().execution?.currentBlock;
    if (current?.blockType === "dungeon" || p.block_type === "dungeon") return;
    emitJournalEvent("blockCompleted", { label: current?.blockName ?? `Block ${typeof p.block_index === "number" ? p.block_index : "?"}` }, { detail: blockDetail(p) });
  };
  intakeHandlersHook.before["bot:block_failed"] = () => emitJournalEvent("blockFailed", { name: store().execution?.currentBlock?.blockName ?? "(inconnu)" });
  intakeHandlersHook.before["bot:pause_start"] = (p) => emitJournalEvent("autoPause", { duration: Math.round(typeof p.duration_s === "number" ? p.duration_s : 0) });
  intakeHandlersHook.before["bot:disconnecting"] = () => emitJournalEvent("disconnecting");
  onBotEvent("bot:archmonster_captured", (p) => emitJournalEvent("archmonsterCaptured", { name: str(p.name) ?? "" }));
  intakeReactions.error.push((p) => {
    const code = p.code;
    if (isJournalEventCode(code)) {
      let params = p.params && typeof p.params === "object" ? (p.params as Record<string, unknown>) : undefined;
      if (code === "startupLauncherNotFound") params = launcherFailureParams(p, params);
      emitJournalEvent(code, params, { detail: str(p.detail), sessionId: str(p.session_id) });
      return;
    }
    const message = str(p.message);
    if (!message) return;
    addRawJournalEntry({ category: "execution", severity: p.severity === "warning" ? "warning" : "error", message, detail: str(p.detail), eventCode: undefined });
  });
}
