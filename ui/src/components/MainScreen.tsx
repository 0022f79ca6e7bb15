// The main screen host: the navigation rail, the top bar, the map with its side panel, and the
// overlays and dialogs over them. Other screens add rail items, panels and overlays through the
// map screen's slots (mapscreen/slots.ts).
import { lazy, Suspense, useEffect, type ComponentType, type ReactNode } from "react";
import { signOutEverywhere } from "../auth/session";
import { startBotIntake } from "../bot/intake";
import { JournalOverlay } from "../journal/JournalOverlay";
import { startJournalPersistence } from "../journal/persistence";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { MapDialogs } from "../news/MapDialogs";
import { FeatureGuides } from "../tutorials/FeatureGuide";
import { TutorialLayer } from "../tutorials/TutorialLayer";
import { useTutorialHost } from "../tutorials/host";
import { startProxyRoutes } from "../settingsScreen/proxyRoutes";
import { openSettings, settingsTabRegistry } from "../settingsScreen/tabRegistry";
import { RunLayer } from "../run/RunLayer";
import { MapTopBar } from "../mapscreen/MapTopBar";
import { NavRail } from "../mapscreen/NavRail";
import { ScreenHost } from "../mapscreen/ScreenHost";
import { SidePanel } from "../mapscreen/SidePanel";
import { screenSlots } from "../mapscreen/slots";
import { showZaapTour } from "../mapscreen/places";
import "../mapscreen/mapscreen.css";
import { ReportsLayer } from "../reports/ReportsLayer";

// the routes (library, builder) load after the main screen
const RoutesLayer = lazy(() => import("../routes/RoutesLayer").then((m) => ({ default: m.RoutesLayer })));

// the planning (scheduler, badge, calendar) loads after the main screen
const PlanningLayer = lazy(() => import("../planning/PlanningLayer"));

// the statistics overlay and its charts load when it first opens
const StatsOverlay = lazy(() => import("../stats/StatsOverlay"));

// the settings screen and its tabs load when it first opens
const SettingsScreen = lazy(() => import("../settingsScreen/SettingsScreen"));

// the world map and its drawing library load after the boot, in a chunk of their own
const MapView = lazy(() => import("../world/MapView"));
// remote control: the host that holds the relay connection, and its settings tab
const RemoteHost = lazy(() => import("../remote/RemoteHost").then((m) => ({ default: m.RemoteHost })));
settingsTabRegistry.register(
  "remote",
  lazy(() => import("../remote/RemoteTab").then((m) => ({ default: () => <m.RemoteTab openTab={openSettings} /> }))),
);

// the advanced search loads when it first opens
const AdvancedSearch = lazy(() => import("../mapscreen/AdvancedSearch"));

// the dungeon screens load after the main screen; mounted at once so a relaunch finds their launcher
const DungeonsLayer = lazy(() => import("../dungeons/DungeonsLayer"));
const HuntLayer = lazy(() => import("../hunts/HuntLayer"));
const ZaapTourLayer = lazy(() => import("../zaapTour/ZaapTourLayer"));
// their catalogues and panels take the right panel, from the same chunks
const DungeonSidePanel = lazy(() => import("../dungeons/DungeonsLayer").then((m) => ({ default: m.DungeonSidePanel })));
const HuntCatalogue = lazy(() => import("../hunts/HuntLayer").then((m) => ({ default: m.HuntCatalogue })));
const HuntPanel = lazy(() => import("../hunts/HuntLayer").then((m) => ({ default: m.HuntPanel })));
const ZaapTourPanel = lazy(() => import("../zaapTour/ZaapTourLayer").then((m) => ({ default: m.ZaapTourPanel })));
const inPanel = (C: ComponentType) => () => <Suspense fallback={null}><C /></Suspense>;
screenSlots.panels.dungeon = inPanel(DungeonSidePanel);
screenSlots.panels.hunt = inPanel(HuntCatalogue);
screenSlots.places = { dungeon: inPanel(DungeonSidePanel), hunt: inPanel(HuntPanel), zaapTour: inPanel(ZaapTourPanel) };
screenSlots.modeEntries.zaapTour = showZaapTour;

/** Dialogs over the map besides the welcome dialog and the news; the map screen registers its own. */
export const dialogLayer: { render: () => ReactNode } = { render: () => null };

export function MainScreen() {
  const user = useAccountStore((s) => s.user);
  const overlay = useAppStore((s) => s.activeOverlay);
  useEffect(() => startJournalPersistence(), []);
  useEffect(() => startBotIntake(), []);
  useEffect(() => startProxyRoutes(), []);
  // the map's arrival settles when its loading veil is released (or when no world can be shown)
  useEffect(() => () => useAppStore.getState().setMapArrivalSettled(false), []);
  useTutorialHost(user?.id ?? null);
  const shutdownPending = useAppStore((s) => !!s.maintenanceShutdown);
  const logout = () => {
    useAccountStore.getState().logout();
    useAppStore.getState().closeOverlay();
    useAppStore.getState().setScreen("welcome");
    void signOutEverywhere();
  };
  return (
    <div className="main-screen" data-testid="main-screen">
      <NavRail onLogout={logout} />
      <div className="map-main">
        <MapTopBar />
        <div className="map-split">
          <div className="map-viewport" data-testid="map-viewport">
            <Suspense fallback={null}>
              <MapView />
            </Suspense>
          </div>
          <SidePanel />
        </div>
      </div>
      <ScreenHost />
      {overlay === "settings" && (
        <Suspense fallback={null}>
          <SettingsScreen onLogout={logout} />
        </Suspense>
      )}
      {overlay === "journal" && <JournalOverlay />}
      {overlay === "search" && (
        <Suspense fallback={null}>
          <AdvancedSearch />
        </Suspense>
      )}
      {overlay && screenSlots.overlays[overlay]?.()}
      <Suspense fallback={null}>
        <RoutesLayer />
      </Suspense>
      <Suspense fallback={null}>
        <PlanningLayer />
      </Suspense>
      {overlay === "stats" && (
        <Suspense fallback={null}>
          <StatsOverlay />
        </Suspense>
      )}
      <Suspense fallback={null}>
        <DungeonsLayer />
        <HuntLayer />
        <ZaapTourLayer />
      </Suspense>
      <RunLayer />
      <Suspense fallback={null}>
        <RemoteHost />
      </Suspense>
      <MapDialogs />
      <ReportsLayer />
      {dialogLayer.render()}
      <FeatureGuides />
      {!shutdownPending && <TutorialLayer />}
    </div>
  );
}
