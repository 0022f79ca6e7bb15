// What each sequence, circuit and dungeon does by its stored settings (harvest, combat, a camp
// without its map), read by scope for the lists and the launch checks. Reloaded whenever the
// settings change; emptied when the account changes.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { currentAccountId, onAccountSwitch } from "./accountSwitch";
import { onSettingsChanged } from "./entitySettings";
import { mergeWithDefaults, storedRecord, type ResourceType, type StoredSettings } from "./records";
import { errorText } from "./writeStatus";

export const ACTIVITY_SCOPES = ["sequence", "circuit", "dungeon"] as const;
export type ActivityScope = (typeof ACTIVITY_SCOPES)[number];

export interface ScopeSettings {
  global: StoredSettings;
  items: Record<string, StoredSettings>;
}

export interface EntityActivity {
  harvest: boolean;
  combat: boolean;
  campMissing: boolean;
}

interface EntityActivityState {
  scopes: Partial<Record<ActivityScope, ScopeSettings>>;
  loading: boolean;
  error: string | null;
  load(): Promise<void>;
  clear(): void;
  activityOf(type: ActivityScope, id: string): EntityActivity;
  isSavedCampMissing(sequenceId: string): boolean;
}

function activity(record: StoredSettings, type: ResourceType): EntityActivity {
  const s = mergeWithDefaults(record, type);
  return { harvest: s.harvestEnabled, combat: s.combat.enabled, campMissing: s.travelMode === "camping" && !s.campingMapId };
}

let generation = 0;

export const useEntityActivityStore = create<EntityActivityState>((set, get) => ({
  scopes: {},
  loading: false,
  error: null,
  async load() {
    const mine = ++generation;
    const account = currentAccountId();
    set({ loading: true });
    try {
      const answers = await Promise.all(ACTIVITY_SCOPES.map((scope) => backendApi.loadScopeSettings(scope)));
      // a load that an account switch or a newer load overtook changes nothing
      if (mine !== generation || account !== currentAccountId()) return;
      const scopes: Partial<Record<ActivityScope, ScopeSettings>> = {};
      ACTIVITY_SCOPES.forEach((scope, i) => {
        const a = (answers[i] ?? {}) as { global?: unknown; items?: Record<string, unknown> };
        scopes[scope] = { global: storedRecord(a.global), items: Object.fromEntries(Object.entries(a.items ?? {}).map(([id, v]) => [id, storedRecord(v)])) };
      });
      set({ scopes, loading: false, error: null });
    } catch (err) {
      if (mine !== generation) return;
      console.error("Failed to load scope settings:", err);
      set({ loading: false, error: errorText(err) });
    }
  },
  clear() {
    generation++;
    set({ scopes: {}, loading: false, error: null });
  },
  activityOf(type, id) {
    const scope = get().scopes[type];
    return activity(scope?.items[id] ?? scope?.global ?? {}, type);
  },
  isSavedCampMissing(sequenceId) {
    const scope = get().scopes.sequence;
    return activity(scope?.items[sequenceId] ?? scope?.global ?? {}, "sequence").campMissing;
  },
}));

let installed = false;
/**
 * Reloads on every settings change (the account session notifies once the backend reads the new
 * account) and empties on an account switch (once per page).
 */
export function installEntityActivityStore(): void {
  if (installed) return;
  installed = true;
  onSettingsChanged(() => {
    if (currentAccountId()) void useEntityActivityStore.getState().load();
  });
  onAccountSwitch(() => useEntityActivityStore.getState().clear());
}
