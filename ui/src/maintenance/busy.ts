// The application's busy signal: the bot's state (the run store feeds it) and named providers
// (a launch pending, a stop requested, an editor with a sequence or circuit open).
import { create } from "zustand";

export type BotState = "stopped" | "starting" | "running" | "paused" | "stopping";

interface BusyState {
  botState: BotState;
  providers: Record<string, boolean>;
  setBotState(state: BotState): void;
  setBusy(provider: string, busy: boolean): void;
}

export const useBusyStore = create<BusyState>((set, get) => ({
  botState: "stopped",
  providers: {},
  setBotState: (botState) => get().botState !== botState && set({ botState }),
  setBusy(provider, busy) {
    if (!!get().providers[provider] === busy) return;
    set((s) => ({ providers: { ...s.providers, [provider]: busy } }));
  },
}));

export const botStopped = (): boolean => useBusyStore.getState().botState === "stopped";

/** Busy: the bot is not stopped or some provider says so (the caller adds a pending maintenance). */
export function isAppBusy(): boolean {
  const s = useBusyStore.getState();
  return s.botState !== "stopped" || Object.values(s.providers).some(Boolean);
}
