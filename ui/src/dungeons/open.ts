// Which dungeon's panel is open; the screens themselves load on demand.
import { create } from "zustand";

interface DungeonsView {
  open: boolean;
  /** The dungeon whose panel is open, or null for the catalogue alone. */
  dungeonId: number | null;
}
export const useDungeonsView = create<DungeonsView>(() => ({ open: false, dungeonId: null }));

export const openDungeons = (dungeonId: number | null = null): void => useDungeonsView.setState({ open: true, dungeonId });
export const closeDungeons = (): void => useDungeonsView.setState({ open: false, dungeonId: null });
