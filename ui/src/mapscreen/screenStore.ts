// What the map screen has open: the map mode, the rail (expanded or not, remembered in its
// cookie) and the right panel's size. Mode changes go through the navigation guard.
import { create } from "zustand";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useAppStore } from "../stores/app";
import { useTutorialSignals } from "../tutorials/signals";
import { cycleMode, isMapMode, type MapMode } from "./modes";

export const RAIL_COOKIE = "sidebar_state";
export const RAIL_COOKIE_MAX_AGE_S = 604_800;
/** The panel's default share of the main area, and its bounds while resized (percent). */
export const PANEL_DEFAULT = 35;
export const PANEL_MIN = 15;
export const PANEL_MAX = 50;

/** The rail's remembered state from a cookie string; absent or unreadable = collapsed. */
export function railFromCookie(cookie: string): boolean {
  for (const part of cookie.split(";")) {
    const [name, value] = part.trim().split("=");
    if (name === RAIL_COOKIE) return value === "true";
  }
  return false;
}

export const railCookie = (expanded: boolean): string => `${RAIL_COOKIE}=${expanded}; path=/; max-age=${RAIL_COOKIE_MAX_AGE_S}`;

const clampPanel = (size: number): number => Math.min(PANEL_MAX, Math.max(PANEL_MIN, size));

/** An entity marker the pointer rests on, as the map reports it to the screen. */
export interface HoveredEntity {
  kind: "sequence" | "circuit" | "dungeon" | "hunt";
  id: string;
}

export interface ScreenState {
  mapMode: MapMode;
  /** The entity marker hovered on the map (after its hover delay), or null. */
  hoveredEntity: HoveredEntity | null;
  railExpanded: boolean;
  /** The panel's size in percent (0 = closed) and the size it reopens to. */
  panelSize: number;
  panelLastSize: number;
  /** The catalogue row the keyboard travels to, by id. */
  keyboardFocusId: string | null;
  /** The side panel's place for a builder (sequence or circuit), which takes the panel while open. */
  editorHost: HTMLElement | null;
  editorOpen: boolean;
  setEditorHost(host: HTMLElement | null): void;
  /** A builder opens (a closed panel opens to show it) or closes. */
  setEditorOpen(open: boolean): void;
  setRailExpanded(v: boolean): void;
  toggleRail(): void;
  /** Change mode through the navigation guard; the active mode with an overlay open only closes the overlay. */
  chooseMode(mode: MapMode): Promise<void>;
  cycle(step: 1 | -1): Promise<void>;
  setPanelSize(size: number): void;
  togglePanel(): void;
  /** A catalogue became active: a closed panel opens to its default. */
  openPanelForCatalogue(): void;
  setKeyboardFocus(id: string | null): void;
  /** The map reports a hovered marker (null when the pointer leaves); a leave only clears its own entity. */
  reportHover(entity: HoveredEntity | null, leaving?: HoveredEntity): void;
}

const readCookie = (): string => (typeof document === "undefined" ? "" : document.cookie);

export const useScreenStore = create<ScreenState>((set, get) => ({
  mapMode: "sequence",
  railExpanded: railFromCookie(readCookie()),
  panelSize: PANEL_DEFAULT,
  panelLastSize: PANEL_DEFAULT,
  keyboardFocusId: null,
  hoveredEntity: null,
  editorHost: null,
  editorOpen: false,

  setRailExpanded(v) {
    if (typeof document !== "undefined") document.cookie = railCookie(v);
    set({ railExpanded: v });
  },
  toggleRail() {
    get().setRailExpanded(!get().railExpanded);
  },
  async chooseMode(mode) {
    const app = useAppStore.getState();
    if (mode === get().mapMode) {
      if (app.activeOverlay) app.closeOverlay();
      return;
    }
    await useNavigationGuard.getState().guardedNavigate(() => {
      useAppStore.getState().closeOverlay();
      set({ mapMode: mode, keyboardFocusId: null });
    });
  },
  cycle(step) {
    return get().chooseMode(cycleMode(get().mapMode, step));
  },
  setPanelSize(size) {
    const s = size <= 0 ? 0 : clampPanel(size);
    set(s > 0 ? { panelSize: s, panelLastSize: s } : { panelSize: 0 });
  },
  togglePanel() {
    const { panelSize, panelLastSize } = get();
    set({ panelSize: panelSize > 0 ? 0 : panelLastSize || PANEL_DEFAULT });
  },
  openPanelForCatalogue() {
    if (get().panelSize === 0) set({ panelSize: PANEL_DEFAULT, panelLastSize: PANEL_DEFAULT });
  },
  setEditorHost(host) {
    if (get().editorHost !== host) set({ editorHost: host });
  },
  setEditorOpen(open) {
    if (get().editorOpen === open) return;
    set({ editorOpen: open });
    if (open) get().openPanelForCatalogue();
  },
  setKeyboardFocus(id) {
    set({ keyboardFocusId: id });
  },
  reportHover(entity, leaving) {
    const now = get().hoveredEntity;
    if (entity === null && leaving && (now?.kind !== leaving.kind || now.id !== leaving.id)) return;
    if (now?.kind === entity?.kind && now?.id === entity?.id) return;
    set({ hoveredEntity: entity });
  },
}));

/** The screen's first mount: the mode asked for by the application, reset for the next time. */
export function takeInitialMode(): void {
  const asked = useAppStore.getState().initialMapMode;
  if (isMapMode(asked)) useScreenStore.setState({ mapMode: asked });
  useAppStore.setState({ initialMapMode: "sequence" });
}

// the tutorials read whether the rail is open
useTutorialSignals.getState().set({ sidebarOpen: useScreenStore.getState().railExpanded });
useScreenStore.subscribe((s, prev) => {
  if (s.railExpanded !== prev.railExpanded) useTutorialSignals.getState().set({ sidebarOpen: s.railExpanded });
});
