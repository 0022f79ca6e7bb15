// Whether the circuit editor is shown: the library opens it, the editor closes it.
import { create } from "zustand";

export const useCircuitView = create<{ open: boolean }>(() => ({ open: false }));
export const openCircuitEditor = (): void => useCircuitView.setState({ open: true });
export const closeCircuitEditor = (): void => useCircuitView.setState({ open: false });
