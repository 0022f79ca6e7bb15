// The tabs of the settings screen, in their order. A screen of another part of the application
// (the remote control, for one) fills its tab by registering its panel under the tab's id, at
// any time: the screen shows the change at once. A lazy panel (React.lazy) loads with its tab.
import type { ComponentType } from "react";
import { useAppStore } from "../stores/app";

export interface SettingsTabContext {
  onLogout: () => void;
}

export interface SettingsTabEntry {
  id: string;
  /** The key of the tab's label. */
  labelKey: string;
  /** The panel shown while the tab is selected; null keeps the tab's place empty until it lands. */
  Panel: ComponentType<SettingsTabContext> | null;
}

export const SETTINGS_TAB_ORDER = ["general", "account", "notifications", "remote", "usage", "proxy"] as const;
export type SettingsTabId = (typeof SETTINGS_TAB_ORDER)[number];

const panels = new Map<string, ComponentType<SettingsTabContext>>();
const listeners = new Set<() => void>();
let version = 0;

export const settingsTabRegistry = {
  /** Sets the panel of one of the tabs. */
  register(id: SettingsTabId, Panel: ComponentType<SettingsTabContext>): void {
    panels.set(id, Panel);
    version += 1;
    listeners.forEach((l) => l());
  },
  entries(): SettingsTabEntry[] {
    return SETTINGS_TAB_ORDER.map((id) => ({ id, labelKey: `settings.tabs.${id}`, Panel: panels.get(id) ?? null }));
  },
  /** Changes with every registration (for useSyncExternalStore). */
  version: (): number => version,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** A selected tab that is not offered falls back to the general tab. */
export const shownTab = (id: string): SettingsTabId => ((SETTINGS_TAB_ORDER as readonly string[]).includes(id) ? (id as SettingsTabId) : "general");

/** Opens the settings screen on a tab (the navigation rail and the other screens call it). */
export function openSettings(tab: SettingsTabId | string = "general"): void {
  const app = useAppStore.getState();
  app.setSettingsTab(shownTab(tab));
  app.openOverlay("settings");
}
