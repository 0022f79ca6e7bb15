// The stop flow: the stop request with its dialog, and the one stop procedure every stop of the
// UI uses, driving the backend's commands in a fixed order with bounded waits.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { listen } from "../shell";
import { pauseBot, resumeBot, waitForStore } from "./commands";
import { inLaunchPhase, isStopHeld, isStopUnderway, isSyncRunning, launchOrResumeInFlight, useBotStore, type BotStoreState } from "./store";
import { runTimings } from "./timings";
import { useSessionWrapUpStore } from "./wrapUp";

const store = () => useBotStore.getState();

// ---- stored choices
export const STOP_CHOICES = { closeGame: "pellmora_stop_close_game", sellFirst: "pellmora_stop_sell_first", depositFirst: "pellmora_stop_deposit_first" } as const;
export type StopChoice = keyof typeof STOP_CHOICES;
export function readChoice(choice: StopChoice): boolean {
  try {
    return globalThis.localStorage?.getItem(STOP_CHOICES[choice]) === "true";
  } catch {
    return false;
  }
}
export function writeChoice(choice: StopChoice, value: boolean): void {
  try {
    globalThis.localStorage?.setItem(STOP_CHOICES[choice], value ? "true" : "false");
  } catch {
    // storage errors are ignored: the choice holds for this dialog only
  }
}

/** The end gestures this run allows, and those the stored choices make effective. */
export function gestures(s: BotStoreState, planned = false) {
  const w = useSessionWrapUpStore.getState();
  const open = !planned && !w.finishing && s.botResponsive && !isSyncRunning(s);
  const available = { sell: open && w.saleActive, deposit: open && w.autoInventory };
  return { available, effective: { sell: available.sell && readChoice("sellFirst"), deposit: available.deposit && readChoice("depositFirst") } };
}

// ---- dialog
export interface StopDialogState {
  open: boolean;
  variant: "countdown" | "paused" | null;
  pausedByFlow: boolean;
}
export const useStopDialogStore = create<StopDialogState>(() => ({ open: false, variant: null, pausedByFlow: false }));
const closedDialog: StopDialogState = { open: false, variant: null, pausedByFlow: false };

/** The stop button, F8 while running, or a second F8 with the dialog open. */
export function requestStop(): void {
  const s = store();
  if (isStopUnderway(s)) return;
  if (inLaunchPhase(s)) {
    void stopBot({ closeGame: true });
    return;
  }
  if (isStopHeld(s)) return;
  store().set({ stopIntent: true });
  if (useStopDialogStore.getState().open) return confirmStop();
  const pauseNow = s.botState === "running" && s.botResponsive && !isSyncRunning(s);
  useStopDialogStore.setState({ open: true, variant: s.botState === "paused" ? "paused" : "countdown", pausedByFlow: pauseNow });
  if (pauseNow) void pauseBot();
}

/** Closing without confirming: the flow's own pause is undone once it took effect. */
export async function cancelStop(): Promise<void> {
  const d = useStopDialogStore.getState();
  useStopDialogStore.setState(closedDialog);
  store().set({ stopIntent: false });
  if (!d.pausedByFlow) return;
  const paused = await waitForStore((x) => x.botState === "paused", runTimings.pendingCommandMs);
  if (paused && !store().stopIntent && !store().stopRequested) {
    store().set({ pauseCmdPending: null });
    await resumeBot();
  }
}

export function confirmStop(): void {
  useStopDialogStore.setState(closedDialog);
  void stopBot({ closeGame: true, wrapUp: true });
}

// ---- procedure
let closeGameDone: (() => void) | null = null;
let closeGameListening: Promise<unknown> | null = null;
function awaitCloseGameDone(ms: number): Promise<boolean> {
  closeGameListening ??= listen("bot:close_game_done", () => closeGameDone?.()).catch(() => null);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      closeGameDone = null;
      resolve(false);
    }, ms);
    closeGameDone = () => {
      clearTimeout(timer);
      closeGameDone = null;
      resolve(true);
    };
  });
}
/** Tests stand in for the event here. */
export const closeGameSignal = { done: (): void => closeGameDone?.() };

let running: Promise<boolean> | null = null;
const stopped = (s: BotStoreState) => s.botState === "stopped";

/** The stop procedure (single flight): answers whether the bot ended "stopped". */
export function stopBot(options: { closeGame?: boolean; wrapUp?: boolean } = {}): Promise<boolean> {
  running ??= procedure(options.closeGame ?? false, options.wrapUp ?? false).finally(() => {
    store().set({ stopRequested: false });
    running = null;
  });
  return running;
}

/** Waits for a running stop procedure, or for the bot to be "stopped". */
export function waitForStop(ms = runTimings.stopEndWaitMs): Promise<boolean> {
  return running ?? waitForStore(stopped, ms);
}

async function procedure(closeGame: boolean, wrapUp: boolean): Promise<boolean> {
  store().set({ stopIntent: true, stopRequested: true });
  const t0 = Date.now();
  if (!(await waitForStore((s) => !launchOrResumeInFlight(s) && s.botState !== "starting", runTimings.stopLaunchWaitMs)))
    console.warn(`[lancement] toujours en vol au bout de ${Date.now() - t0} ms — la suite part quand même`);
  let s = store();
  if (!stopped(s) && s.botState !== "stopping") {
    if (s.botState === "running" && s.botResponsive && !isSyncRunning(s)) {
      if (!s.pauseCmdPending) void pauseBot();
      await waitForStore((x) => x.botState !== "running" || !x.pauseCmdPending, runTimings.stopPauseWaitMs);
    }
    s = store();
    const { effective } = gestures(s);
    if (wrapUp && s.botState === "paused" && (effective.sell || effective.deposit)) {
      try {
        await backendApi.botFinish(effective.sell, effective.deposit, closeGame && readChoice("closeGame"));
        useSessionWrapUpStore.getState().setFinishing(true);
        store().set({ stopIntent: false });
        let ranAgain = false;
        return await waitForStore((x) => {
          if (x.botState === "running") ranAgain = true;
          return stopped(x) || (ranAgain && x.botState === "paused");
        }, runTimings.stopFinishWaitMs).then(() => stopped(store()));
      } catch {
        console.warn("[stop] arrêt après gestes refusé, arrêt immédiat");
      }
    }
    s = store();
    if (closeGame && s.botResponsive && !isSyncRunning(s) && readChoice("closeGame") && s.botState === "paused") {
      const done = awaitCloseGameDone(runTimings.stopCloseGameWaitMs);
      await backendApi.botCloseGame().catch(() => {});
      await done;
    }
    await backendApi.botStop().catch(() => console.warn("[stop] arrêt refusé, le bot est sans doute déjà arrêté"));
  }
  const t1 = Date.now();
  const ok = await waitForStore(stopped, runTimings.stopEndWaitMs);
  if (!ok) console.warn(`[stop] arrêt non confirmé au bout de ${Date.now() - t1} ms — la suite part quand même`);
  return ok;
}

/** The dialog closes by itself when the bot reaches "stopped". */
useBotStore.subscribe((s, prev) => {
  if (s.botState === "stopped" && prev.botState !== "stopped" && useStopDialogStore.getState().open) useStopDialogStore.setState(closedDialog);
});

