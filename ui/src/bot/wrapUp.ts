// Which end-of-run gestures the current run allows: selling (the run sells automatically) and
// depositing (its inventory mode is automatic). Set at every start.
import { create } from "zustand";

interface WrapUpState {
  saleActive: boolean;
  autoInventory: boolean;
  finishing: boolean;
  setRun(run: { saleActive: boolean; autoInventory: boolean }): void;
  setFinishing(finishing: boolean): void;
}

export const useSessionWrapUpStore = create<WrapUpState>((set) => ({
  saleActive: false,
  autoInventory: false,
  finishing: false,
  setRun: ({ saleActive, autoInventory }) => set({ saleActive, autoInventory, finishing: false }),
  setFinishing: (finishing) => set({ finishing }),
}));
