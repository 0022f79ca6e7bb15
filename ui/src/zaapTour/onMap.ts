// The tour the panel shows, for the world map to draw: its reply, the user's order and whether
// known zaaps show. Cleared when the panel closes.
import { create } from "zustand";
import type { TourReply } from "./tour";

export interface TourOnMap {
  characterId: string;
  reply: TourReply;
  order: number[] | null;
  showDiscovered: boolean;
}
export const useTourOnMap = create<{ tour: TourOnMap | null }>(() => ({ tour: null }));
export const showTourOnMap = (tour: TourOnMap | null): void => useTourOnMap.setState({ tour });
