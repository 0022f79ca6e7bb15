// From a launch button to the bot's first useful action: the guarded start, the start command
// with its checks, the options of `bot_start`, the launch errors, retry and relaunch.
import { backendApi, backendHooks } from "../api/backend";
import { t } from "../i18n";
import { checkMaintenanceStatus } from "../maintenance/status";
import { toBotOptions, withExtra, type BotStartOptions } from "../settings/botOptions";
import { entitySettingsWritesSettled, settingsWritesSettled } from "../settings/entitySettings";
import type { ResourceType } from "../settings/records";
import { currentFeatureSwitches, isFeatureOpen, useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { intakeReactions } from "./intake";
import type { AccessRequirement } from "./accessSteps";
import { gateSteps, passGate } from "./gate";
import { launcherErrorOf } from "./launchErrors";
import { launchHold, missingPermissions, refreshHdr, refreshPermissions, usePermissionStore } from "./permissions";
import { useRunViewStore, type EntityKind, type ExecutionContext } from "./runView";
import { launchOrResumeInFlight, useBotStore, type CurrentRun } from "./store";
import { useSessionWrapUpStore } from "./wrapUp";

const store = () => useBotStore.getState();

/** A system line in the run's log (the UI's own lines). */
export const systemLog = (line: string): void => store().addLog(line, "system");

/** Fields the editors add to a launch (disabled maps, scale chains, camp, monster level). */
export const launchHooks = {
  extraOptions: async (_kind: EntityKind, _id: string, _options: BotStartOptions): Promise<BotStartOptions> => ({}),
  /** Whether the bot's stop procedure is available (the stop flow registers it). */
  stopBeforeRelaunch: async (): Promise<boolean> => store().botState === "stopped",
};

const SCOPES: Record<EntityKind, ResourceType> = { sequence: "sequence", circuit: "circuit", dungeon: "dungeon", hunt: "hunt", zaapTour: "zaap_tour" };

/** The entity's options for `bot_start`: its settings turned into the option record plus the launch fields. */
export async function entityOptions(kind: EntityKind, id: string, extra: BotStartOptions = {}): Promise<BotStartOptions> {
  // a change made just before the launch is saved before the options are read
  const settled = kind === "sequence" || kind === "circuit" ? entitySettingsWritesSettled(kind, id) : settingsWritesSettled(SCOPES[kind], id);
  if ((await settled.catch(() => [])).length > 0) systemLog(t("execution.settingsNotSaved"));
  const stored = await backendApi.loadSettings(SCOPES[kind], id).catch(() => null);
  const base = toBotOptions((stored ?? {}) as Record<string, unknown>, {}, SCOPES[kind]);
  const added = await launchHooks.extraOptions(kind, id, base).catch(() => ({}));
  const options = withExtra(base, { ...added, ...extra, debug: useAccountStore.getState().isAdmin, featureSwitches: currentFeatureSwitches() });
  return withoutClosedFeatures(options);
}

/** A choice whose feature is closed is taken out, so the run does exactly what it was told. */
export function withoutClosedFeatures(options: BotStartOptions): BotStartOptions {
  const out = { ...options };
  if (!isFeatureOpen("boss-capture")) delete out.dungeonBossCapture;
  if (!isFeatureOpen("combat-challenges")) out.combatChallenges = "off";
  return out;
}

/** The launch hold check: a missing permission or an active HDR sets the launch error. */
export async function holdsLaunch(): Promise<boolean> {
  const [status] = await Promise.all([refreshPermissions(), refreshHdr()]);
  const hold = launchHold({ ...usePermissionStore.getState(), status });
  if (hold === "permissions") store().setLauncherError({ category: "permissions_missing", message: "", missingPermissions: missingPermissions(status) });
  else if (hold === "hdr") store().setLauncherError({ category: "hdr_active", message: "" });
  return hold !== null;
}

let lastRunWasSyncFlag = false;
/** Whether the run that last started (or failed to) was a character sync. */
export const lastRunWasSync = (): boolean => lastRunWasSyncFlag;

/**
 * The start command after the gate: maintenance, fresh log and execution, the launch hold, then
 * `start`. Answers whether the bot was started.
 */
export async function startCommand(run: CurrentRun, start: () => Promise<unknown>, continuing = false): Promise<boolean> {
  if (store().botState !== "stopped" || store().stopRequested) return false;
  store().beginLaunch(run);
  const status = await checkMaintenanceStatus().catch(() => ({ status: "online" as const }));
  if (store().stopRequested) return abandon();
  if (status.status !== "online") {
    systemLog(t("maintenance.botBlocked"));
    return abandon();
  }
  // a continued run keeps its log, its loops and its figures
  if (!continuing || !store().execution) {
    store().clearLogs();
    store().initExecution();
  }
  if (await holdsLaunch()) return abandon();
  if (store().stopRequested) return abandon();
  try {
    await start();
    return true;
  } catch (err) {
    console.error(`Erreur demarrage bot (${run.kind}):`, err);
    systemLog(t("app.error", { error: String(err) }));
    // the launch checklist gives way to the refusal, which the log alone would hide behind it
    lastRunWasSyncFlag = run.kind === "sync";
    store().resetExecution();
    store().setLauncherError({ category: "start_refused", message: refusalText(err) });
    return abandon();
  }
}
/** The backend's reason for a refused start, as the user reads it. */
const refusalText = (err: unknown): string => (err instanceof Error ? err.message : String(err ?? "")).trim();
function abandon(): false {
  store().set({ launchPending: false, currentRun: null });
  return false;
}

let gated = false;
/**
 * Every start from a panel or a relaunch: ignored while one waits, while the bot is not stopped or
 * a launch is pending; opens the live view first, then runs the start command.
 */
export async function guardedStart(context: ExecutionContext, extra: BotStartOptions = {}, access?: AccessRequirement[]): Promise<boolean> {
  const s = store();
  // a continue under way counts as a launch: it starts the bot too
  if (gated || s.botState !== "stopped" || launchOrResumeInFlight(s)) return false;
  gated = true;
  const seq = s.launchSeq;
  // a sign-out while the gate reads its data drops the start, as it does once the gate is open
  const account = useAccountStore.getState().user?.id;
  const dropped = () => store().stopRequested || useAccountStore.getState().user?.id !== account;
  try {
    // a maintenance shut-down starts at once: its own flow decides what runs
    if (!useAppStore.getState().maintenanceShutdown) {
      const { steps, data } = await gateSteps(context.mode, context.id, access);
      if (dropped()) return false;
      if (!(await passGate(steps, useRunViewStore.getState().open ? "relaunch" : "launch", data))) return false;
    }
    if (dropped() || store().botState !== "stopped") return false;
    useRunViewStore.getState().show(context);
    const run: CurrentRun = { kind: context.mode, entityId: context.id };
    return await startCommand(
      run,
      async () => {
        const options = await entityOptions(context.mode, context.id, extra);
        useSessionWrapUpStore.getState().setRun({ saleActive: options.autoSell === true, autoInventory: options.inventoryMode === "auto" });
        return backendApi.botStart(context.mode, context.id, options);
      },
      typeof extra.continueSession === "string",
    );
  } finally {
    gated = false;
    if (store().launchSeq === seq + 1 && store().botState === "stopped" && store().launchPending) store().set({ launchPending: false });
  }
}

/** The character-sync run: it only reads the connected character. */
export function startCharacterSync(): Promise<boolean> {
  return startCommand({ kind: "sync", entityId: "character" }, () => backendApi.botStartSync());
}

/** Wires the launch flow into the intake and the command client (once). */
let installed = false;
export function installLaunchFlow(): void {
  if (installed) return;
  installed = true;
  backendHooks.isAdmin = () => useAccountStore.getState().isAdmin;
  backendHooks.featureSwitches = currentFeatureSwitches;
  backendHooks.noteRunExtras = ({ sale, inventory }) => useSessionWrapUpStore.getState().setRun({ saleActive: sale, autoInventory: inventory });
  intakeReactions.error.push((p) => {
    const error = launcherErrorOf(p);
    if (!error) return;
    lastRunWasSyncFlag = store().currentRun?.kind === "sync";
    store().setLauncherError(error);
    store().resetExecution();
  });
  intakeReactions.stateChanged.push((from, to) => {
    if (from === "stopped" && to === "starting") lastRunWasSyncFlag = store().currentRun?.kind === "sync";
  });
}

const KINDS: readonly EntityKind[] = ["sequence", "circuit", "dungeon", "hunt", "zaapTour"];

/** The entity's name for the view (its record's name; its id when it cannot be read). */
async function entityName(kind: EntityKind, id: string): Promise<string> {
  try {
    const record = (kind === "sequence" ? await backendApi.getSequence(id) : kind === "circuit" ? await backendApi.getCircuit(id) : null) as { name?: unknown } | null;
    return typeof record?.name === "string" && record.name ? record.name : id;
  } catch {
    return id;
  }
}

/**
 * The main screen mounts while a bot runs a session: the live view opens for its entity and the
 * backend replays the run's sticky events (the last interruption, hunt, dungeon, fight states).
 */
export async function reopenRunningView(): Promise<void> {
  try {
    const run = (await backendApi.botCurrentRun()) as { mode?: unknown; entityId?: unknown } | null;
    if (!run || !KINDS.includes(run.mode as EntityKind) || useRunViewStore.getState().open) return;
    const kind = run.mode as EntityKind;
    const id = String(run.entityId ?? "");
    const name = await entityName(kind, id);
    if (useRunViewStore.getState().open) return;
    useRunViewStore.getState().show({ name, mode: kind, id });
    if (!store().execution) {
      store().initExecution();
      store().endLaunch();
    }
    if (!store().currentRun) store().set({ currentRun: { kind, entityId: id } });
    await backendApi.botReplayState();
  } catch (err) {
    console.warn("Reprise du tableau de bord :", err);
  }
}
