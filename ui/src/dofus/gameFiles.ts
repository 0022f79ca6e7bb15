// When the UI has the backend rewrite the game's settings files: the recommended configuration
// applied by the user, the automatic re-application (one task at a time), the bot's request
// just before it plays, and the journal of repaired or blocked files.
import { backendApi, backendHooks } from "../api/backend";
import { registerAccountService } from "../auth/services";
import { notify } from "../api/plugins";
import { t } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { onBotEvent } from "../bot/intake";
import { isSessionFree, useBotStore } from "../bot/store";
import { listen } from "../shell";
import { keyboardModePreset, readAppSettings, updateAppSettings, type AppSettings } from "../settings/appSettings";
import { useAccountStore } from "../stores/account";
import { navigationBindings } from "./navigationBindings";

export type Outcome = "applied" | "write-failed" | "skipped-first-launch" | "skipped-disabled" | "skipped-running" | "aborted-running";
export interface WriteResult {
  success?: boolean;
  dofusRunning?: boolean;
  error?: string | null;
  repairedFiles?: string[];
  repairBlocked?: "dofusRunning" | "inaccessible" | "mustRecreate" | null;
}

export const gameFileTimings = { minApplyMs: 1500, firstLaunchMs: 5 * 60_000 };

// ---- per-account marks in local storage
const account = () => useAccountStore.getState().user?.id ?? null;
const flag = (name: string, id: string | null) => (id ? `pellmora_recommended_${name}_applied_${id}` : null);
function read(key: string | null): boolean {
  try {
    return !!key && globalThis.localStorage?.getItem(key) === "1";
  } catch {
    return false;
  }
}
function write(key: string | null, on: boolean): void {
  if (!key) return;
  try {
    if (on) globalThis.localStorage?.setItem(key, "1");
    else globalThis.localStorage?.removeItem(key);
  } catch {
    // storage errors are ignored
  }
}
export const accepted = {
  settings: () => read(flag("settings", account())),
  interface: () => read(flag("interface", account())),
  setSettings: () => write(flag("settings", account()), true),
  setInterface: () => write(flag("interface", account()), true),
};
export const restartMarkKey = () => `pellmora_recommended_restart_${account() ?? "anonymous"}`;
export const setRestartMark = (on: boolean) => write(restartMarkKey(), on);
export const restartMarkSet = () => read(restartMarkKey());


// ---- every write
const blockedOnce = new Set<string>();
const BLOCKED_CODES = { dofusRunning: "dofusFileBlockedRunning", inaccessible: "dofusFileBlockedInaccessible", mustRecreate: "dofusFileBlockedRecreate" } as const;
/** The journal of a write's repaired files and blocked repairs (a blocked kind once per UI session). */
export function journalWrite(r: WriteResult | null | undefined): void {
  if (!r) return;
  if (r.repairedFiles?.length) emitJournalEvent("dofusFileRepaired", undefined, { detail: r.repairedFiles.join(", ") });
  const blocked = r.repairBlocked;
  if (blocked && Object.hasOwn(BLOCKED_CODES, blocked) && !blockedOnce.has(blocked)) {
    blockedOnce.add(blocked);
    emitJournalEvent(BLOCKED_CODES[blocked]);
  }
}
async function writeCall(call: () => Promise<unknown>): Promise<WriteResult> {
  const r = ((await call()) ?? {}) as WriteResult;
  journalWrite(r);
  return r;
}
const atLeast = async <T>(ms: number, work: Promise<T>): Promise<T> => (await Promise.all([work, new Promise((r) => setTimeout(r, ms))]))[0];

/** The panel's "Appliquer" of the recommended settings, with the keyboard-mode bindings. */
export interface ApplyResult {
  ok: boolean;
  error: string | null;
  gameRunning: boolean;
  blocked?: WriteResult["repairBlocked"];
}
export function applyRecommendedSettings(): Promise<ApplyResult> {
  return atLeast(gameFileTimings.minApplyMs, (async () => {
    const r = await writeCall(() => backendApi.applyRecommendedSettings());
    if (!r.success) return { ok: false, error: r.error ?? null, gameRunning: !!r.dofusRunning, blocked: r.repairBlocked ?? null };
    const preset = keyboardModePreset();
    const b = await writeCall(() => backendApi.writeDofusBindings(navigationBindings(preset))).catch((err: unknown) => ({ success: false, error: String(err) }) as WriteResult);
    const running = !!r.dofusRunning || !!b.dofusRunning;
    await updateAppSettings((c: AppSettings) => ({ ...c, display: { ...c.display, resolution: "recommended" }, navigation: preset, dofusSync: { pendingRestart: c.dofusSync.pendingRestart || running } }));
    accepted.setSettings();
    if (running) setRestartMark(true);
    return { ok: true, error: b.success === false ? (b.error ?? t("dofusRestore.panel.bindingsFailed")) : null, gameRunning: running };
  })());
}

/** The panel's "Appliquer" of the recommended interface. */
export function applyRecommendedInterface(): Promise<ApplyResult> {
  return atLeast(gameFileTimings.minApplyMs, (async () => {
    const r = await writeCall(() => backendApi.applyRecommendedInterface());
    if (!r.success) return { ok: false, error: r.error ?? null, gameRunning: !!r.dofusRunning, blocked: r.repairBlocked ?? null };
    if (r.dofusRunning) {
      await updateAppSettings((c: AppSettings) => ({ ...c, dofusSync: { pendingRestart: true } }));
      setRestartMark(true);
    }
    accepted.setInterface();
    return { ok: true, error: null, gameRunning: !!r.dofusRunning };
  })());
}

/** Whether the profile on disk (as `dofus_profile_on_disk` answers it) is the player's own. */
export const profileIsPlayer = (profile: unknown): boolean =>
  profile === "player" || (!!profile && typeof profile === "object" && (profile as { profile?: unknown }).profile === "player");

// ---- the automatic application: one task at a time
export const gameFiles = { firstLaunch: "idle" as "idle" | "waiting" | "missed", suppressedUntilLaunch: false };
let queue: Promise<unknown> = Promise.resolve();
let queued = 0;

async function automatic(askInterface: boolean): Promise<Outcome> {
  if (gameFiles.firstLaunch === "waiting") return "skipped-first-launch";
  const settings = (await readAppSettings()) ?? null;
  const pendingRestart = !!settings?.dofusSync.pendingRestart;
  const playerOnDisk = profileIsPlayer(await backendApi.dofusProfileOnDisk().catch(() => null));
  const settingsDue = accepted.settings() || pendingRestart || playerOnDisk;
  const interfaceDue = accepted.interface() && (playerOnDisk || askInterface);
  if (!settingsDue && !interfaceDue) return "skipped-disabled";
  const state = (await backendApi.getDofusState().catch(() => null)) as { state?: string } | null;
  if (state?.state === "running") return "skipped-running";
  const steps: (() => Promise<unknown>)[] = [];
  if (settingsDue && accepted.settings()) steps.push(() => backendApi.applyRecommendedSettings());
  if (interfaceDue) steps.push(() => backendApi.applyRecommendedInterface());
  if (settingsDue && settings) steps.push(() => backendApi.writeDofusBindings(navigationBindings(settings.navigation)));
  let ok = true;
  for (const step of steps) {
    let r: WriteResult;
    try {
      r = await writeCall(step);
    } catch {
      ok = false;
      continue;
    }
    if (r.dofusRunning) return "aborted-running";
    if (r.repairBlocked) void notify(t("dofusRestore.notif.notApplied.title"), t(`dofusRestore.blocked.${r.repairBlocked}`)).catch(() => false);
    if (!r.success) ok = false;
  }
  if (!ok) return "write-failed";
  if (pendingRestart) await updateAppSettings((c: AppSettings) => ({ ...c, dofusSync: { pendingRestart: false } }));
  setRestartMark(false);
  return "applied";
}

/** Runs a task after those already queued (one task at a time). */
function enqueue<T>(task: () => Promise<T>): Promise<T> {
  queued++;
  const run = queue.then(async () => {
    try {
      return await task();
    } finally {
      queued--;
    }
  });
  queue = run.catch(() => undefined);
  return run;
}

/** Queues an automatic application; `deadline` (epoch ms) drops a task whose turn comes too late. */
export function queueAutomatic(askInterface: boolean, deadline?: number): Promise<Outcome | null> {
  return enqueue(async () => {
    if (deadline !== undefined && Date.now() > deadline) return null;
    return automatic(askInterface).catch(() => "write-failed" as const);
  });
}

// ---- the restart of an open game when the application opens
let openingTried = false;
const sessionFree = () => isSessionFree(useBotStore.getState());

/** Whether the game must restart to take settings written while it ran. */
export async function restartPending(): Promise<boolean> {
  const settings = await readAppSettings();
  if (settings?.dofusSync.pendingRestart) return true;
  return profileIsPlayer(await backendApi.dofusProfileOnDisk().catch(() => null));
}

/**
 * Closes the game the user left open with outdated settings, applies them and starts it again.
 * Answers whether the game was closed (the automatic application then ran inside).
 */
export async function restartAtOpening(): Promise<boolean> {
  const who = account();
  const same = () => account() === who;
  try {
    const settings = await readAppSettings();
    if (settings?.dofusRestore.whenDofusOpenAtStart !== "restart" || !sessionFree()) return false;
    const state = (await backendApi.getDofusState()) as { instances?: unknown } | null;
    if (state?.instances !== 1 || !(await restartPending()) || !same() || !sessionFree()) return false;
    if ((await backendApi.closeDofus()) !== true) return false;
    const outcome = await automatic(false).catch(() => "write-failed" as const);
    if (!sessionFree() || !same()) return true;
    const relaunched = (await backendApi.launchDofus().catch(() => false)) === true;
    if (!sessionFree()) return true;
    const kind = !relaunched ? "openingNotRelaunched" : outcome === "applied" || outcome === "skipped-disabled" ? "openingApplied" : "openingNotApplied";
    void notify(t(`dofusRestore.notif.${kind}.title`), t(`dofusRestore.notif.${kind}.body`)).catch(() => false);
    return true;
  } catch (err) {
    console.warn("⚠️ Redémarrage de Dofus à l'ouverture impossible :", err);
    return false;
  }
}

/** At sign-in: the restart at opening is tried once per application start, then the automatic application. */
export function onAccountSignedIn(): Promise<unknown> | null {
  if (queued > 0 || gameFiles.suppressedUntilLaunch) return null;
  return enqueue(async () => {
    if (!openingTried) {
      openingTried = true;
      if (await restartAtOpening()) return;
    }
    await automatic(false).catch(() => "write-failed" as const);
  });
}
registerAccountService({ name: "gameFiles", start: () => void onAccountSignedIn() });

/** The bot asks for the game's files just before it plays: answered with the outcome, unless too late. */
export async function answerBotRequest(p: Record<string, unknown>): Promise<void> {
  const id = p.id;
  const wait = p.wait_s;
  if (typeof id !== "number" || !Number.isInteger(id) || id < 0 || id > 4_294_967_295) return;
  if (typeof wait !== "number" || !Number.isFinite(wait) || wait <= 0) return;
  const outcome = await queueAutomatic(true, Date.now() + wait * 1000);
  if (outcome === null) return;
  if (outcome === "applied") gameFiles.suppressedUntilLaunch = true;
  if (outcome === "skipped-running" || outcome === "aborted-running") emitJournalEvent("dofusSettingsNotAppliedRunning");
  else if (outcome === "write-failed") emitJournalEvent("dofusSettingsNotApplied");
  await backendApi.botDofusSettingsReady(id, outcome).catch((err: unknown) => console.warn("⚠️ Réponse de réglages Dofus refusée :", err));
}

let installed = false;
export function installGameFiles(): void {
  if (installed) return;
  installed = true;
  backendHooks.clearRestartReminder = () => setRestartMark(false);
  onBotEvent("bot:dofus_settings_request", (p) => void answerBotRequest(p));
  void listen("dofus:launched", () => {
    gameFiles.suppressedUntilLaunch = false;
  }).catch(() => {});
  void listen("dofus:closed", () => {
    if (gameFiles.firstLaunch === "waiting") {
      void backendApi.getDofusState().then(
        (s: unknown) => {
          if ((s as { sharedPathExists?: unknown } | null)?.sharedPathExists) {
            gameFiles.firstLaunch = "idle";
            void applyRecommendedSettings()
              .then(() => applyRecommendedInterface())
              .catch((err: unknown) => console.warn("⚠️ Réglages Dofus non appliqués après le premier lancement :", err));
          } else gameFiles.firstLaunch = "missed";
        },
        (err: unknown) => {
          // an unreadable state must not hold every later application behind the first start
          console.warn("⚠️ État de Dofus illisible :", err);
          gameFiles.firstLaunch = "idle";
        },
      );
      return;
    }
    if (queued === 0 && !gameFiles.suppressedUntilLaunch) void queueAutomatic(false);
  }).catch(() => {});
}

/** "Ouvrir Dofus" for a game never started here: the first start makes its settings folder. */
export async function openGameFirstTime(): Promise<void> {
  gameFiles.firstLaunch = "waiting";
  try {
    await backendApi.launchDofus();
  } catch (err) {
    console.warn("⚠️ Ouverture de Dofus impossible :", err);
    gameFiles.firstLaunch = "idle";
    return;
  }
  setTimeout(() => {
    if (gameFiles.firstLaunch !== "waiting") return;
    void backendApi.getDofusState().then(
      (s: unknown) => {
        if ((s as { state?: unknown } | null)?.state !== "running") gameFiles.firstLaunch = "idle";
      },
      () => {
        gameFiles.firstLaunch = "idle";
      },
    );
  }, gameFileTimings.firstLaunchMs);
}
