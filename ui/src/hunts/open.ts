// Opens the treasure hunt panel; the panel loads on demand.
import { create } from "zustand";

export const useHuntView = create<{ open: boolean }>(() => ({ open: false }));
export const openHunt = (): void => useHuntView.setState({ open: true });
export const closeHunt = (): void => useHuntView.setState({ open: false });
