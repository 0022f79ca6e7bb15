// The live run view's context: the entity it shows ({name, mode, id}) and whether it is open.
import { create } from "zustand";

export type EntityKind = "sequence" | "circuit" | "dungeon" | "hunt" | "zaapTour";
/** A block of the route as the launcher knows it: its name and its size (rooms for a dungeon). */
export interface RouteBlock {
  name: string;
  mapCount: number | null;
  kind?: "sequence" | "dungeon" | string;
}
export interface ExecutionContext {
  name: string;
  mode: EntityKind;
  id: string;
  planned?: boolean;
  /** The circuit's blocks in order (block indexes are 1-based), when the launcher has them. */
  blocks?: RouteBlock[];
}

interface RunViewState {
  context: ExecutionContext | null;
  open: boolean;
  /** Why the last relaunch could not start (a text key), shown to every account; null once a run starts. */
  notice: string | null;
  show(context: ExecutionContext): void;
  close(): void;
}

export const useRunViewStore = create<RunViewState>((set) => ({
  context: null,
  open: false,
  notice: null,
  show: (context) => set({ context, open: true, notice: null }),
  close: () => set({ context: null, open: false, notice: null }),
}));

/** What the view asks of the screens around it; each screen that has the answer sets its hook. */
export const runViewHooks = {
  /** Shows the entity's own panel on the map screen; answers false when there is none to show. */
  openEntityPanel: (_context: ExecutionContext): boolean => false,
  /** Whether the navigation guards let the view go now. */
  guardsAllowLeaving: (): boolean => true,
  /** Whether the planning has a relaunch of this run due. */
  plannedRelaunchDue: (): boolean => false,
};
