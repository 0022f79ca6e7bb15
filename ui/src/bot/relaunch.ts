// Relaunching or continuing the entity of the open live view: the entity is found again from the
// execution context (by id, by file name, or by name when only its name was recorded), checked
// for availability, then started: sequences and circuits here, hunts, dungeons and zaap tours by
// the panels that own them.
import { backendApi } from "../api/backend";
import { t } from "../i18n";
import type { BotStartOptions } from "../settings/botOptions";
import { entityOptions, guardedStart, holdsLaunch, lastRunWasSync, launchHooks, startCharacterSync, systemLog } from "./launch";
import { useRunViewStore, type EntityKind, type ExecutionContext } from "./runView";
import { useBotStore } from "./store";
import { useSessionWrapUpStore } from "./wrapUp";

const store = () => useBotStore.getState();

/** Why an entity cannot be started again; each has its system log line. */
export type RelaunchBlock = "unavailable" | "seasonal" | "comingSoon" | "notReady";
const BLOCK_LINES: Record<RelaunchBlock, string> = {
  unavailable: "execution.relaunchUnavailable",
  seasonal: "execution.relaunchSeasonal",
  comingSoon: "execution.relaunchComingSoon",
  notReady: "execution.relaunchNotReady",
};

type PanelKind = "hunt" | "dungeon" | "zaapTour";
/** How a panel starts its entity; a continue passes `continueSession` and `skipTravel`. */
export interface PanelLauncher {
  /** Why the entity cannot start now (null when it can); without it the catalogue decides. */
  availability?(id: string): RelaunchBlock | null | Promise<RelaunchBlock | null>;
  start(context: ExecutionContext, extra?: BotStartOptions): Promise<boolean>;
}
/** Filled by the hunt, dungeon and zaap-tour panels; until one registers, its kind is unavailable. */
export const panelLaunchers: Partial<Record<PanelKind, PanelLauncher>> = {};

type Row = Record<string, unknown>;
export const relaunchHooks = {
  /** Whether a planned run holds the bot (the planning may know more than the open view). */
  plannedRunHoldsBot: (): boolean => {
    const s = store();
    return useRunViewStore.getState().context?.planned === true && (s.botState !== "stopped" || s.launchPending);
  },
  /** The lock of a listed sequence or circuit (the library stores may know more). */
  lockOf: (_kind: "sequence" | "circuit", row: Row): RelaunchBlock | null => (row.seasonal_closed === true ? "seasonal" : null),
};

export type Resolution = { context: ExecutionContext; panel: PanelLauncher | null } | { block: RelaunchBlock };

const isPanelKind = (k: EntityKind): k is PanelKind => k === "hunt" || k === "dungeon" || k === "zaapTour";
const rowsOf = (v: unknown): Row[] => (Array.isArray(v) ? v.filter((r): r is Row => !!r && typeof r === "object") : []);
const idText = (v: unknown): string => (typeof v === "string" || typeof v === "number" ? String(v) : "");

/** A dungeon of the catalogue: gone, not playable yet, or on an island closed for the season. */
async function dungeonBlock(id: string): Promise<RelaunchBlock | null> {
  const row = rowsOf(await backendApi.listDungeons()).find((d) => idText(d.id) === id);
  if (!row) return "unavailable";
  if (row.locked === true) return "notReady";
  return row.seasonalClosed === true ? "seasonal" : null;
}

/**
 * Finds the entity of a context again. Only an entity missing from a list that was read counts
 * as gone: a list that cannot be read throws.
 */
export async function resolveEntity(context: ExecutionContext): Promise<Resolution> {
  const kind = context.mode;
  if (isPanelKind(kind)) {
    const panel = panelLaunchers[kind];
    if (!panel) return { block: "unavailable" };
    const block = panel.availability ? await panel.availability(context.id) : kind === "dungeon" ? await dungeonBlock(context.id) : null;
    return block ? { block } : { context, panel };
  }
  const rows = rowsOf(kind === "sequence" ? await backendApi.listSequences() : await backendApi.listCircuits());
  const matches = context.id
    ? rows.filter((r) => idText(r.id) === context.id || (typeof r.filename === "string" && r.filename === context.id)).slice(0, 1)
    : rows.filter((r) => r.name === context.name);
  if (matches.length !== 1) return { block: "unavailable" };
  const row = matches[0]!;
  const block = relaunchHooks.lockOf(kind, row);
  if (block) return { block };
  return { context: { ...context, id: idText(row.id), name: typeof row.name === "string" && row.name ? row.name : context.name }, panel: null };
}

/** Resolves the entity, or writes why it cannot start as a system line. */
async function resolveOrReport(context: ExecutionContext): Promise<Exclude<Resolution, { block: RelaunchBlock }> | null> {
  useRunViewStore.setState({ notice: null });
  try {
    const found = await resolveEntity(context);
    if ("block" in found) {
      systemLog(t(BLOCK_LINES[found.block]));
      useRunViewStore.setState({ notice: BLOCK_LINES[found.block] });
      return null;
    }
    return found;
  } catch (err) {
    // the backend's own words go to the log; the view says plainly that the route cannot start
    systemLog(t("app.error", { error: String(err) }));
    useRunViewStore.setState({ notice: BLOCK_LINES.unavailable });
    return null;
  }
}

/** The relaunch button and the retry: stop first if needed, then start the entity afresh. */
export async function relaunch(): Promise<boolean> {
  const context = useRunViewStore.getState().context;
  if (!context || relaunchHooks.plannedRunHoldsBot()) return false;
  if (store().botState !== "stopped" && !(await launchHooks.stopBeforeRelaunch())) return false;
  store().clearInterrupted();
  store().clearLogs();
  store().resetExecution();
  const found = await resolveOrReport(context);
  if (!found) return false;
  return found.panel ? found.panel.start(found.context) : guardedStart(found.context);
}

/** Retry after a launch error: the sync again when it was the one that failed, else a relaunch. */
export async function retryAfterError(): Promise<void> {
  if (store().botState !== "stopped") return;
  try {
    const wasSync = !!store().launcherError && lastRunWasSync();
    store().setLauncherError(null);
    if (wasSync) await startCharacterSync();
    else if (useRunViewStore.getState().open) await relaunch();
  } catch (err) {
    console.error("Erreur retry launcher:", err);
  }
}

let continuing = false;
/**
 * A stopped run continued: the same session started again where it stopped, with the entity's
 * current options. Sequences and circuits start here; the panels continue their own entities.
 */
export async function continueStopped(extra: BotStartOptions): Promise<boolean> {
  const context = useRunViewStore.getState().context;
  // a second click or F8 while the first continue is still finding its entity starts nothing
  if (!context || continuing || store().botState !== "stopped") return false;
  continuing = true;
  store().set({ pauseCmdPending: "resume" });
  try {
    const found = await resolveOrReport(context);
    if (!found || store().botState !== "stopped") return false;
    systemLog(t("interrupt.resumeLine"));
    const { mode, id } = found.context;
    if (found.panel) return await found.panel.start(found.context, extra);
    if (await holdsLaunch()) return false;
    if (store().botState !== "stopped") return false;
    store().set({ currentRun: { kind: mode, entityId: id } });
    const options = await entityOptions(mode, id, extra);
    useSessionWrapUpStore.getState().setRun({ saleActive: options.autoSell === true, autoInventory: options.inventoryMode === "auto" });
    await backendApi.botStart(mode, id, options);
    return true;
  } catch (err) {
    console.error("Erreur reprise bot:", err);
    systemLog(t("app.error", { error: String(err) }));
    store().set({ currentRun: null });
    return false;
  } finally {
    continuing = false;
    if (store().pauseCmdPending === "resume" && store().botState === "stopped") store().set({ pauseCmdPending: null });
  }
}
