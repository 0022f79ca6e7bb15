// The bar above the map. On the plain map: the world › mode breadcrumb, recentre, the dark/light
// map (exterior only) and hiding the panels; over an overlay: back, its breadcrumb and close.
// Empty bar space drags the window.
import { ArrowLeft, Crosshair, LocateFixed, Eye, EyeOff, Moon, Sun, X } from "lucide-react";
import { useEffect, useState } from "react";
import { dragFromEmpty } from "./windowDrag";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { mapControls } from "../world/controls";
import { topBarState, NOTHING_OPEN, type MapMode, type TopBarState } from "./modes";
import { PANEL_DEFAULT, useScreenStore } from "./screenStore";
import { goToPlayer, useWorldSwitch } from "./worldSwitch";
import { openEntityOf, useViewedSequence } from "./entity";
import { EntityTopBar } from "./EntityTopBar";
import { PlaceTopBar } from "./PlaceTopBar";
import { usePlace } from "./places";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useCircuitStore } from "../routes/circuitStore";
import { useCircuitView } from "../circuit/view";

export const DARK_MAP_KEY = "pellmora.worldmap.darkMode";
const MODE_LABEL: Record<MapMode, string> = { sequence: "toolbar.sequences", circuit: "toolbar.circuits", dungeon: "toolbar.dungeons", hunt: "toolbar.hunts" };
const OVERLAY_TITLE: Record<string, [title: string, close: string]> = {
  settings: ["settings.title", "settings.closeSettings"],
  journal: ["journal.title", "journal.close"],
  search: ["toolbar.advancedSearch", "common.back"],
  stats: ["stats.title", "stats.closeStats"],
  planning: ["circuit.planner", "circuit.closeCalendar"],
};

export const readDarkMap = (): boolean => {
  try {
    return localStorage.getItem(DARK_MAP_KEY) === "true";
  } catch {
    return false;
  }
};

/** The dark-map preference, stored, and applied to the viewport. */
export function useDarkMap(): [boolean, (v: boolean) => void] {
  const [dark, setDark] = useState(readDarkMap);
  useEffect(() => {
    document.querySelector("[data-testid=map-viewport]")?.classList.toggle("map-dark", dark);
  }, [dark]);
  return [
    dark,
    (v) => {
      try {
        localStorage.setItem(DARK_MAP_KEY, String(v));
      } catch {
        /* the preference lives for this session only */
      }
      setDark(v);
    },
  ];
}

/** The panels of the plain map hidden: the rail collapsed and the right panel at 0, both restored on show. */
let beforeHide: { rail: boolean; panel: number } | null = null;
export function setPanelsHidden(hidden: boolean): void {
  const s = useScreenStore.getState();
  if (hidden) {
    beforeHide = { rail: s.railExpanded, panel: s.panelSize || s.panelLastSize };
    s.setRailExpanded(false);
    useScreenStore.setState({ panelSize: 0 });
  } else {
    s.setRailExpanded(beforeHide?.rail ?? true);
    s.setPanelSize(beforeHide?.panel ?? PANEL_DEFAULT);
    beforeHide = null;
  }
}


export function useTopBarState(): TopBarState {
  const overlay = useAppStore((s) => s.activeOverlay);
  const sequenceBuilder = useSequenceBuilderStore((s) => s.mode !== "idle");
  const circuitBuilding = useCircuitView((v) => v.open);
  const sequenceOpen = useViewedSequence((v) => v.id !== null);
  const place = usePlace();
  return topBarState({ ...NOTHING_OPEN, overlay, statsTarget: overlay === "stats", sequenceBuilder, circuitBuilding, sequenceOpen, huntOpen: place === "hunt", dungeonOpen: place === "dungeon", zaapTourOpen: place === "zaapTour" });
}

/** The entity the screen has open, if any. */
export function useOpenEntity() {
  const mode = useSequenceBuilderStore((s) => s.mode);
  const editing = useSequenceBuilderStore((s) => s.editingSequenceId);
  const circuitOpen = useCircuitView((v) => v.open);
  const circuitId = useCircuitStore((s) => s.selectedCircuit?.id ?? null);
  const viewed = useViewedSequence((v) => v.id);
  return openEntityOf({ mode, editingSequenceId: editing }, circuitOpen, circuitId, viewed);
}

export function MapTopBar() {
  const t = useT();
  const bar = useTopBarState();
  const mode = useScreenStore((s) => s.mapMode);
  const worldLabel = useAppStore((s) => s.selectedWorldLabel) ?? t("toolbar.worldmapRoot");
  const level = useAppStore((s) => s.selectedLevel);
  const overlay = useAppStore((s) => s.activeOverlay);
  const [dark, setDark] = useDarkMap();
  const [hidden, setHidden] = useState(false);
  const playerWorld = useWorldSwitch((s) => s.playerWorld);
  const entity = useOpenEntity();
  if ((bar === "sequence-builder" || bar === "circuit" || bar === "sequence") && entity) return <EntityTopBar entity={entity} />;
  if (bar === "hunt" || bar === "dungeon" || bar === "zaapTour") return <PlaceTopBar place={bar} />;
  if (bar !== "map" && overlay && OVERLAY_TITLE[overlay]) {
    const [title, close] = OVERLAY_TITLE[overlay];
    const back = () => useAppStore.getState().closeOverlay();
    return (
      <header className="map-topbar" data-testid="map-topbar" data-bar={bar} onMouseDown={dragFromEmpty}>
        <button type="button" className="topbar-back" data-testid="topbar-back" onClick={back} title={`${t("common.back")} (${t("common.escape")})`} aria-label={t("common.back")}>
          <ArrowLeft size={16} aria-hidden />
        </button>
        <nav className="breadcrumb" aria-label={t("toolbar.breadcrumb")}>
          <button type="button" className="link" onClick={back}>
            {worldLabel}
          </button>
          <span aria-hidden> › </span>
          <span aria-current="page">{t(title)}</span>
        </nav>
        <span className="topbar-space" onMouseDown={dragFromEmpty} />
        <button type="button" className="topbar-close" data-testid="topbar-close" onClick={back} aria-label={t(close)} title={t(close)}>
          <X size={16} aria-hidden />
        </button>
      </header>
    );
  }
  return (
    <header className="map-topbar" data-testid="map-topbar" data-bar="map" onMouseDown={dragFromEmpty} onMouseEnter={() => document.dispatchEvent(new CustomEvent("pellmora:map-hover-clear"))}>
      <nav className="breadcrumb" aria-label={t("toolbar.breadcrumb")} data-testid="map-breadcrumb">
        <span className="name" data-testid="breadcrumb-world">
          {worldLabel}
        </span>
        <span aria-hidden> › </span>
        <span aria-current="page" data-testid="breadcrumb-mode">
          {t(MODE_LABEL[mode])}
        </span>
      </nav>
      <span className="topbar-space" onMouseDown={dragFromEmpty} />
      <div className="topbar-controls">
        {playerWorld !== null && (
          <button type="button" data-testid="player-world-button" onClick={() => void goToPlayer()} title={t("toolbar.goToPlayer")} aria-label={t("toolbar.goToPlayer")}>
            <LocateFixed size={16} aria-hidden />
          </button>
        )}
        <button type="button" data-testid="map-recenter" onClick={() => mapControls.recentre()} title={t("toolbar.mapRecenter")} aria-label={t("toolbar.mapRecenter")}>
          <Crosshair size={16} aria-hidden />
        </button>
        {level === 0 && (
          <button type="button" data-testid="map-dark-toggle" aria-pressed={dark} onClick={() => setDark(!dark)} title={dark ? t("toolbar.lightMap") : t("toolbar.darkMap")} aria-label={dark ? t("toolbar.lightMap") : t("toolbar.darkMap")}>
            {dark ? <Sun size={16} aria-hidden /> : <Moon size={16} aria-hidden />}
          </button>
        )}
        <button
          type="button"
          data-testid="map-hide-panels"
          aria-pressed={hidden}
          onClick={() => {
            setPanelsHidden(!hidden);
            setHidden(!hidden);
          }}
          title={hidden ? t("toolbar.showPanels") : t("toolbar.hidePanels")}
          aria-label={hidden ? t("toolbar.showPanels") : t("toolbar.hidePanels")}
        >
          {hidden ? <Eye size={16} aria-hidden /> : <EyeOff size={16} aria-hidden />}
        </button>
      </div>
    </header>
  );
}
