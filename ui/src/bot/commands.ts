// Pause and resume as the live view, the shortcuts and the dialogs ask for them: one command in
// flight at a time, its mark forgotten after 8 s so that a lost answer never locks the controls.
import { backendApi } from "../api/backend";
import { useBotStore } from "./store";
import { runTimings } from "./timings";

let expiry: ReturnType<typeof setTimeout> | undefined;
function markPending(kind: "pause" | "resume"): void {
  clearTimeout(expiry);
  useBotStore.getState().set({ pauseCmdPending: kind });
  expiry = setTimeout(() => {
    if (useBotStore.getState().pauseCmdPending === kind) useBotStore.getState().set({ pauseCmdPending: null });
  }, runTimings.pendingCommandMs);
}
function clearPending(kind: "pause" | "resume"): void {
  if (useBotStore.getState().pauseCmdPending === kind) useBotStore.getState().set({ pauseCmdPending: null });
}

/** One command in flight: ignored while another is pending; a failure only clears its mark. */
async function send(kind: "pause" | "resume", call: () => Promise<unknown>): Promise<void> {
  if (useBotStore.getState().pauseCmdPending) return;
  if (kind === "pause") useBotStore.getState().set({ pauseIntent: true });
  markPending(kind);
  try {
    await call();
  } catch (err) {
    console.warn(kind === "pause" ? "[Pause]" : "[Reprise]", err);
    clearPending(kind);
  }
}

export const pauseBot = (): Promise<void> => send("pause", () => backendApi.botPause());
export const resumeBot = (): Promise<void> => send("resume", () => backendApi.botResume());

/** Resolves when `pred` holds on the store, or with false after `ms`. */
export function waitForStore(pred: (s: ReturnType<typeof useBotStore.getState>) => boolean, ms: number): Promise<boolean> {
  if (pred(useBotStore.getState())) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      stop();
      resolve(pred(useBotStore.getState()));
    }, ms);
    const stop = useBotStore.subscribe((s) => {
      if (!pred(s)) return;
      clearTimeout(timer);
      stop();
      resolve(true);
    });
  });
}

/**
 * Pauses a running bot for a dialog; answers the release, or null when nothing was paused.
 * Releasing with "resume" resumes once the pause has taken effect (waiting up to 8 s for it),
 * unless a stop was asked meanwhile.
 */
export function pauseForDialog(): ((how: "resume" | "keep") => Promise<void>) | null {
  const s = useBotStore.getState();
  if (s.botState !== "running" || s.pauseCmdPending) return null;
  void pauseBot();
  return async (how) => {
    if (how !== "resume") return;
    const paused = await waitForStore((x) => x.botState === "paused", runTimings.pendingCommandMs);
    const now = useBotStore.getState();
    if (!paused || now.stopIntent || now.stopRequested) return;
    useBotStore.getState().set({ pauseCmdPending: null });
    await resumeBot();
  };
}
