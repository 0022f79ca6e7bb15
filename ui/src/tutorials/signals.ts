// The signals the tutorial steps watch; the screens feed them.
import { create } from "zustand";
import type { Signals } from "./catalogue";

export const useTutorialSignals = create<{ signals: Signals; set(patch: Signals): void }>((set) => ({
  signals: {},
  set: (patch) => set((s) => ({ signals: { ...s.signals, ...patch } })),
}));
