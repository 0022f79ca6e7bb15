// The layer the reveal keys show right now, for the parts of the map screen outside the map's
// layers (the dimming of the map picture).
import { create } from "zustand";
import type { RevealLayerName } from "./revealPlan";

export const useRevealState = create<{ active: RevealLayerName | null }>(() => ({ active: null }));
