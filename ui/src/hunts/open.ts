// Opens the panel of a hunt spot; the panel loads on demand.
import { create } from "zustand";

/** The hunt spot whose panel is open, by id, or null. */
export const useHuntView = create<{ placeId: string | null }>(() => ({ placeId: null }));
export const openHunt = (placeId: string): void => useHuntView.setState({ placeId });
export const closeHunt = (): void => useHuntView.setState({ placeId: null });
