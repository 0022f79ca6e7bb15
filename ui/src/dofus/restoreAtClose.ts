// Giving the player's game settings back when the main window closes: at once when the game is
// closed, else by the stored choice or the dialog's ("Plus tard" quits, "Redémarrer Dofus"
// restarts the game with the player's settings).
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { notify } from "../api/plugins";
import { closeHooks } from "../boot/closeHandler";
import { t } from "../i18n";
import { readAppSettings, updateAppSettings, type AppSettings } from "../settings/appSettings";
import { pauseForDialog } from "../bot/commands";
import { stopBot } from "../bot/stop";
import { bringToFront, useBotStore } from "../bot/store";

export const restoreTimings = { readMs: 5_000, notifyMs: 1_000 };

type Answer = { choice: "quit" | "restart"; remember: boolean } | null;
interface RestoreDialogState {
  open: boolean;
  answer: ((a: Answer) => void) | null;
}
export const useRestoreDialogStore = create<RestoreDialogState>(() => ({ open: false, answer: null }));

function bounded<T>(p: Promise<T>, ms = restoreTimings.readMs): Promise<T> {
  return Promise.race([p, new Promise<T>((_, reject) => setTimeout(() => reject(new Error("lecture trop lente")), ms))]);
}

/** A notification by restore outcome; never holds the closing more than a second. */
async function notifyOutcome(outcome: unknown, kind: "restored" | "restarted" | "restartedRemembered"): Promise<void> {
  const key = outcome === "restored" ? kind : outcome === "nothing" ? null : outcome === "versionChanged" ? "notRestoredUpdate" : "notRestored";
  if (!key) return;
  await Promise.race([notify(t(`dofusRestore.notif.${key}.title`), t(`dofusRestore.notif.${key}.body`)).catch(() => false), new Promise((r) => setTimeout(r, restoreTimings.notifyMs))]);
}

function ask(): Promise<Answer> {
  return new Promise((resolve) => {
    useRestoreDialogStore.setState({
      open: true,
      answer: (a) => {
        useRestoreDialogStore.setState({ open: false, answer: null });
        resolve(a);
      },
    });
    bringToFront();
  });
}

/** The close handler's step: answers false when the user cancelled the closing. */
export async function restoreAtClosing(maintenance: boolean): Promise<boolean> {
  try {
    const profile = await bounded(backendApi.dofusProfileOnDisk());
    if (profile !== "bot") return true;
    const state = (await bounded(backendApi.getDofusState())) as { state?: string } | null;
    if (state?.state !== "running") {
      const r = (await backendApi.restorePlayerDofusSettings()) as { outcome?: string } | null;
      await notifyOutcome(r?.outcome, "restored");
      return true;
    }
  } catch (err) {
    console.warn("⚠️ Paramètres Dofus non restitués :", err);
    return true;
  }
  const settings = (await readAppSettings().catch(() => undefined)) as AppSettings | undefined;
  const stored = settings?.dofusRestore.whenDofusOpen ?? "ask";
  let choice: "quit" | "restart";
  let remembered = false;
  if (maintenance) choice = "quit";
  else if (stored === "ask") {
    const release = pauseForDialog();
    const a = await ask();
    if (!a) {
      await release?.("resume");
      return false; // the user dismissed the dialog: the window stays
    }
    void release?.("keep");
    choice = a.choice;
    if (a.remember) await updateAppSettings((c: AppSettings) => ({ ...c, dofusRestore: { ...c.dofusRestore, whenDofusOpen: choice } })).catch(() => {});
  } else {
    choice = stored;
    remembered = true;
  }
  if (choice === "quit") {
    await notifyOutcome("failed", "restored");
    return true;
  }
  const stoppedOk = useBotStore.getState().botState === "stopped" || (await stopBot().catch(() => false));
  const closed = stoppedOk && (await backendApi.closeDofus().catch(() => false)) === true;
  if (!closed) {
    await notifyOutcome("failed", "restored");
    return true;
  }
  const r = (await backendApi.restorePlayerDofusSettings().catch(() => null)) as { outcome?: string } | null;
  if (r?.outcome !== "dofusRunning") await backendApi.launchDofus().catch(() => {});
  await notifyOutcome(r?.outcome, remembered ? "restartedRemembered" : "restarted");
  return true;
}

export function installRestoreAtClosing(): void {
  closeHooks.restoreGameSettings = restoreAtClosing;
  const raise = closeHooks.raiseOpenDialogs;
  closeHooks.raiseOpenDialogs = () => {
    if (useRestoreDialogStore.getState().open) bringToFront();
    raise();
  };
}
