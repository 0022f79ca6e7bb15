// The live run view's context: the entity it shows ({name, mode, id}) and whether it is open.
import { create } from "zustand";

export type EntityKind = "sequence" | "circuit" | "dungeon" | "hunt" | "zaapTour";
export interface ExecutionContext {
  name: string;
  mode: EntityKind;
  id: string;
  planned?: boolean;
}

interface RunViewState {
  context: ExecutionContext | null;
  open: boolean;
  show(context: ExecutionContext): void;
  close(): void;
}

export const useRunViewStore = create<RunViewState>((set) => ({
  context: null,
  open: false,
  show: (context) => set({ context, open: true }),
  close: () => set({ context: null, open: false }),
}));
