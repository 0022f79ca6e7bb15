// F8 (toggle) and F7 (pause) as global shortcuts for the whole life of the UI; while the bot
// runs, the same keys with Shift, Control and Alt too. A shortcut acts on its key press only.
import { channel, invokePlugin } from "../shell";
import { controlModel } from "./controls";
import { pauseBot, resumeBot } from "./commands";
import { bringToFront, isStopUnderway, isSyncRunning, useBotStore } from "./store";
import { requestStop, useStopDialogStore } from "./stop";

/** The action bound to F8 while the bot is stopped (the live view's Continue or Relaunch, a panel's launch). */
export const f8Binding: { action: (() => void) | null; updateRestartPending: () => boolean } = { action: null, updateRestartPending: () => false };

export function onF8(): void {
  const s = useBotStore.getState();
  if (isStopUnderway(s)) return;
  if (s.botState === "stopped") {
    if (!f8Binding.updateRestartPending()) f8Binding.action?.();
    return;
  }
  if (s.botState === "paused" && !useStopDialogStore.getState().open && !isSyncRunning(s)) {
    void resumeBot();
    return;
  }
  requestStop();
  bringToFront();
}

export function onF7(): void {
  if (!controlModel(useBotStore.getState()).pause || controlModel(useBotStore.getState()).pause!.disabled) return;
  console.info("Global F7: pausing");
  void pauseBot();
  bringToFront();
}

type Press = { shortcut?: string; state?: string };
export type Registrar = { register(keys: string[], onPress: (p: Press) => void): Promise<void>; unregister(keys: string[]): Promise<void> };

export const shellRegistrar: Registrar = {
  register: (keys, onPress) => invokePlugin("global-shortcut", "register", { shortcuts: keys, handler: channel<Press>(onPress) }).then(() => undefined),
  unregister: (keys) => invokePlugin("global-shortcut", "unregister", { shortcuts: keys }).then(() => undefined),
};

const MODIFIED = ["Shift", "Control", "Alt"].flatMap((m) => ["F8", "F7"].map((k) => `${m}+${k}`));

/** Registers the shortcuts; answers the release. */
export function startShortcuts(registrar: Registrar = shellRegistrar): () => void {
  const onPress = (p: Press) => {
    if (p.state && p.state !== "Pressed") return;
    const key = (p.shortcut ?? "").split("+").pop();
    if (key === "F8") onF8();
    else if (key === "F7") onF7();
  };
  const register = (keys: string[]) => registrar.register(keys, onPress).catch((err: unknown) => keys.forEach((k) => console.warn(`Failed to register ${k}:`, err)));
  void register(["F8", "F7"]);
  let modified = false;
  const stop = useBotStore.subscribe((s) => {
    if (s.botState === "running" && !modified) {
      modified = true;
      void register(MODIFIED);
    } else if (s.botState !== "running" && modified) {
      modified = false;
      void registrar.unregister(MODIFIED).catch(() => {});
    }
  });
  return () => {
    stop();
    void registrar.unregister(modified ? ["F8", "F7", ...MODIFIED] : ["F8", "F7"]).catch(() => {});
  };
}
