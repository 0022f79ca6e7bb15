// What the badge shows for each settings key: writes in flight, the last failure of a save, and a
// failed read that holds the key's saves back until a read succeeds.
import { create } from "zustand";

export interface KeyWriteStatus {
  /** A debounced save waits for its delay. */
  scheduled: boolean;
  /** Saves issued and not ended yet. */
  inFlight: number;
  /** The error text of the last save, when it failed. */
  lastError: string | null;
  /** The error text of the last read, when it failed: the key is not saved meanwhile. */
  readError: string | null;
}

const EMPTY: KeyWriteStatus = { scheduled: false, inFlight: 0, lastError: null, readError: null };

interface WriteStatusState {
  byKey: Record<string, KeyWriteStatus>;
  update(key: string, change: (s: KeyWriteStatus) => Partial<KeyWriteStatus>): void;
  clear(): void;
}

export const useSettingsWriteStatus = create<WriteStatusState>((set) => ({
  byKey: {},
  update: (key, change) => set((state) => {
    const current = state.byKey[key] ?? EMPTY;
    return { byKey: { ...state.byKey, [key]: { ...current, ...change(current) } } };
  }),
  clear: () => set({ byKey: {} }),
}));

export const writeStatusOf = (key: string): KeyWriteStatus => useSettingsWriteStatus.getState().byKey[key] ?? EMPTY;

/** The last successful save of a panel or of the settings screen ("Sauvegardé" for a while). */
interface SavedState {
  lastSavedAt: number | null;
  markSaved(at?: number): void;
}
export const useSettingsSavedStore = create<SavedState>((set) => ({
  lastSavedAt: null,
  markSaved: (at = Date.now()) => set({ lastSavedAt: at }),
}));

/** An error as the badge shows it: the backend's own text when there is one. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}
