// The fight replay's store: at most one target (opening another replaces it). The replay closes
// with the statistics overlay and when the maintenance shutdown starts.
import { create } from "zustand";
import { onAccountSwitch } from "../settings/accountSwitch";

export interface ReplayTarget {
  combatId: number;
  sessionId: string | null;
}
export interface ReplayState {
  target: ReplayTarget | null;
  shown: boolean;
  open(target: ReplayTarget): void;
  markShown(): void;
  close(): void;
  resetForAccountSwitch(): void;
}

export const useReplayStore = create<ReplayState>((set) => ({
  target: null,
  shown: false,
  open: (target) => set({ target, shown: false }),
  markShown: () => set((s) => (s.target ? { shown: true } : s)),
  close: () => set({ target: null, shown: false }),
  resetForAccountSwitch: () => set({ target: null, shown: false }),
}));

export const isReplayOpen = (combatId: number): boolean => useReplayStore.getState().target?.combatId === combatId;

// another account (or none) closes the replay
onAccountSwitch(() => useReplayStore.getState().resetForAccountSwitch());
