// The page-wide application store: screen, overlay, settings tab, map view, language,
// maintenance shut-down and the known update.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import type { Locale } from "../i18n/languages";
import { compareVersions } from "./versions";

export type Screen = "welcome" | "map";
export type Overlay = "planning" | "stats" | "settings" | "journal" | "search";

export interface MaintenanceShutdown {
  status: "maintenance" | "offline";
  message: string | null;
  estimatedReturnAt: string | null;
  title: string | null;
  reason: string | null;
  gameVersion: string | null;
}
export interface UpdateOffer {
  targetVersion: string;
  mandatory: boolean;
  confirmed: boolean;
}
export interface LevelTarget {
  level: number;
  places: string[] | null;
  doorMapId?: number;
}
/** The map's level-change animator (registered by the map screen). */
export interface LevelPassage {
  stay(): void;
  cancel(): void;
  run(direction: "up" | "down", target: LevelTarget, animate: boolean, apply: () => void): void;
}

export interface AppState {
  currentScreen: Screen;
  mapArrivalSettled: boolean;
  initialMapMode: string;
  selectedWorldId: number;
  selectedWorldLabel: string | null;
  selectedLevel: number;
  selectedLevelPlaces: string[] | null;
  levelArrivalCell: unknown;
  levelPassage: LevelPassage | null;
  passagePreparingDoor: unknown;
  locale: Locale;
  activeOverlay: Overlay | null;
  planningFromEntity: boolean;
  settingsTab: string;
  maintenanceShutdown: MaintenanceShutdown | null;
  currentVersion: string | null;
  updateAvailable: UpdateOffer | null;

  setScreen(screen: Screen): void;
  setMapArrivalSettled(v: boolean): void;
  setSelectedWorldId(id: number): void;
  setSelectedLevel(level: number, options?: { animate?: boolean }): void;
  enterLevelPlaces(level: number, places: string[]): void;
  crossDoor(door: { targetLevel: number; toGroups: string[] | null; mapId: number }, arrivalCell: unknown): void;
  setLevelPassage(p: LevelPassage | null): void;
  setPassagePreparingDoor(v: unknown): void;
  setSelectedWorldLabel(v: string | null): void;
  setLocaleValue(locale: Locale): void;
  openOverlay(name: Overlay): void;
  closeOverlay(): void;
  openPlanningScoped(flag: boolean): void;
  setSettingsTab(tab: string): void;
  triggerMaintenanceShutdown(
    status: "maintenance" | "offline",
    message?: string | null,
    estimatedReturnAt?: string | null,
    title?: string | null,
    extra?: { reason?: string | null; gameVersion?: string | null },
  ): void;
  clearMaintenanceShutdown(): void;
  setCurrentVersion(v: string): void;
  setUpdateAvailable(info: { version: string; mandatory: boolean; confirmed?: boolean } | null): void;
  clearUpdateAvailable(): void;
}

const samePlaces = (a: string[] | null, b: string[] | null) => JSON.stringify([...(a ?? [])].sort()) === JSON.stringify([...(b ?? [])].sort());

export const useAppStore = create<AppState>((set, get) => {
  const passage = (target: LevelTarget, animate: boolean, apply: () => void) => {
    const animator = get().levelPassage;
    if (!animator) return apply();
    if (target.level === get().selectedLevel && samePlaces(target.places, get().selectedLevelPlaces)) {
      animator.stay();
      return apply();
    }
    animator.run(target.level === 0 ? "up" : "down", target, animate, apply);
  };
  return {
    currentScreen: "welcome",
    mapArrivalSettled: false,
    initialMapMode: "sequence",
    selectedWorldId: 1,
    selectedWorldLabel: null,
    selectedLevel: 0,
    selectedLevelPlaces: null,
    levelArrivalCell: null,
    levelPassage: null,
    passagePreparingDoor: null,
    locale: "fr",
    activeOverlay: null,
    planningFromEntity: false,
    settingsTab: "general",
    maintenanceShutdown: null,
    currentVersion: null,
    updateAvailable: null,

    setScreen: (currentScreen) => set({ currentScreen }),
    setMapArrivalSettled: (mapArrivalSettled) => set({ mapArrivalSettled }),
    setSelectedWorldId(id) {
      get().levelPassage?.cancel();
      set({ selectedWorldId: id, selectedLevel: 0, selectedLevelPlaces: null, levelArrivalCell: null });
    },
    setSelectedLevel(level, options = {}) {
      passage({ level, places: null }, options.animate ?? true, () => set({ selectedLevel: level, selectedLevelPlaces: null, levelArrivalCell: null }));
    },
    enterLevelPlaces(level, places) {
      passage({ level, places }, true, () => set({ selectedLevel: level, selectedLevelPlaces: places, levelArrivalCell: null }));
    },
    crossDoor({ targetLevel, toGroups, mapId }, arrivalCell) {
      const places = targetLevel === 0 ? null : toGroups;
      passage({ level: targetLevel, places, doorMapId: mapId }, true, () => set({ selectedLevel: targetLevel, selectedLevelPlaces: places, levelArrivalCell: arrivalCell }));
    },
    setLevelPassage: (levelPassage) => set({ levelPassage }),
    setPassagePreparingDoor: (passagePreparingDoor) => set({ passagePreparingDoor }),
    setSelectedWorldLabel: (selectedWorldLabel) => set({ selectedWorldLabel }),
    setLocaleValue: (locale) => set({ locale }),
    openOverlay(name) {
      if (get().activeOverlay === name) return;
      set(name === "planning" ? { activeOverlay: name, planningFromEntity: false } : { activeOverlay: name });
    },
    closeOverlay() {
      if (get().activeOverlay !== null) set({ activeOverlay: null });
    },
    openPlanningScoped(flag) {
      set(get().activeOverlay === "planning" ? { planningFromEntity: flag } : { planningFromEntity: flag, activeOverlay: "planning" });
    },
    setSettingsTab: (settingsTab) => set({ settingsTab }),
    triggerMaintenanceShutdown(status, message, estimatedReturnAt, title, extra = {}) {
      set({
        maintenanceShutdown: {
          status,
          message: message ?? null,
          estimatedReturnAt: estimatedReturnAt ?? null,
          title: title ?? null,
          reason: extra.reason ?? null,
          gameVersion: extra.gameVersion ?? null,
        },
      });
      backendApi.revenirAuPremierPlan(0).catch((err: unknown) => console.warn("⚠️ Retour au premier plan impossible :", err));
    },
    clearMaintenanceShutdown: () => set({ maintenanceShutdown: null }),
    setCurrentVersion: (currentVersion) => set({ currentVersion }),
    setUpdateAvailable(info) {
      const known = get().updateAvailable;
      if (!info) {
        if (known) set({ updateAvailable: null });
        return;
      }
      if (!known || compareVersions(known.targetVersion, info.version) < 0) {
        set({ updateAvailable: { targetVersion: info.version, mandatory: info.mandatory, confirmed: info.confirmed ?? false } });
        return;
      }
      if (compareVersions(known.targetVersion, info.version) === 0) {
        const confirmed = known.confirmed || (info.confirmed ?? false);
        if (known.mandatory !== info.mandatory || known.confirmed !== confirmed) set({ updateAvailable: { ...known, mandatory: info.mandatory, confirmed } });
      }
    },
    clearUpdateAvailable: () => get().setUpdateAvailable(null),
  };
});
