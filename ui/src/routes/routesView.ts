// Whether the routes library is shown: the sidebar opens it, the routes layer shows it.
import { create } from "zustand";

export const useRoutesView = create<{ libraryOpen: boolean }>(() => ({ libraryOpen: false }));
export const openRoutesLibrary = (): void => useRoutesView.setState({ libraryOpen: true });
export const closeRoutesLibrary = (): void => useRoutesView.setState({ libraryOpen: false });
