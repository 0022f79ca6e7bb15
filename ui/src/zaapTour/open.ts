// Opens the zaap tour's panel; the panel loads on demand.
import { create } from "zustand";

export const useZaapTourView = create<{ open: boolean }>(() => ({ open: false }));
export const openZaapTour = (): void => useZaapTourView.setState({ open: true });
export const closeZaapTour = (): void => useZaapTourView.setState({ open: false });
