// The main screen host: the account, the language menu and the dialog layer around the map,
// which the map screen fills.
import { lazy, Suspense, useEffect, type ReactNode } from "react";
import { signOutEverywhere } from "../auth/session";
import { LOCALE_NAMES, LOCALES, useT, type Locale } from "../i18n";
import { setLocale } from "../i18n/locale";
import { startBotIntake } from "../bot/intake";
import { JournalOverlay } from "../journal/JournalOverlay";
import { startJournalPersistence } from "../journal/persistence";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { MapDialogs } from "../news/MapDialogs";
import { FeatureGuides } from "../tutorials/FeatureGuide";
import { TutorialLayer } from "../tutorials/TutorialLayer";
import { TutorialsEntry } from "../tutorials/TutorialsEntry";
import { useTutorialSignals } from "../tutorials/signals";
import { useTutorialHost } from "../tutorials/host";
import { AccountTab } from "./AccountTab";
import { UpdateFloatingCard } from "./UpdateFloatingCard";
import { RunLayer } from "../run/RunLayer";
import { openSidebarBugReport, ReportsLayer } from "../reports/ReportsLayer";
import { openRoutesLibrary } from "../routes/routesView";
import { openStats } from "../stats/open";
import { openDungeons } from "../dungeons/open";
import { openHunt } from "../hunts/open";

// the routes (library, builder) load after the main screen
const RoutesLayer = lazy(() => import("../routes/RoutesLayer").then((m) => ({ default: m.RoutesLayer })));

// the statistics overlay and its charts load when it first opens
const StatsOverlay = lazy(() => import("../stats/StatsOverlay"));

// the world map and its drawing library load after the boot, in a chunk of their own
const MapView = lazy(() => import("../world/MapView"));

// the dungeon screens load after the main screen; mounted at once so a relaunch finds their launcher
const DungeonsLayer = lazy(() => import("../dungeons/DungeonsLayer"));
const HuntLayer = lazy(() => import("../hunts/HuntLayer"));

/** Dialogs over the map besides the welcome dialog and the news; the map screen registers its own. */
export const dialogLayer: { render: () => ReactNode } = { render: () => null };

export function MainScreen() {
  const t = useT();
  const user = useAccountStore((s) => s.user);
  const locale = useAppStore((s) => s.locale);
  const overlay = useAppStore((s) => s.activeOverlay);
  const sidebarOpen = useTutorialSignals((s) => !!s.signals.sidebarOpen);
  useEffect(() => startJournalPersistence(), []);
  useEffect(() => startBotIntake(), []);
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
      <aside className={sidebarOpen ? "sidebar open" : "sidebar"} data-testid="app-sidebar">
        <button type="button" data-testid="rail-toggle" onClick={() => useTutorialSignals.getState().set({ sidebarOpen: !sidebarOpen })}>
          {sidebarOpen ? "«" : "»"}
        </button>
        <div className="account" data-testid="account-name">
          {user?.name ?? user?.email ?? t("common.user")}
        </div>
        <select aria-label={t("app.language")} data-testid="language-menu" value={locale} onChange={(e) => void setLocale(e.target.value as Locale)}>
          {LOCALES.map((code) => (
            <option key={code} value={code}>
              {LOCALE_NAMES[code]}
            </option>
          ))}
        </select>
        <button type="button" data-testid="open-account" onClick={() => useAppStore.getState().openOverlay("settings")}>
          {t("settings.account.title")}
        </button>
        <button type="button" data-testid="nav-routes" onClick={openRoutesLibrary}>
          {t("sidebar.sequences")}
        </button>
        <button type="button" data-testid="nav-journal" onClick={() => useAppStore.getState().openOverlay("journal")}>
          {t("sidebar.journal")}
        </button>
        <button type="button" data-testid="nav-stats" onClick={() => void openStats(null, t("stats.allSessions"), "global")}>
          {t("sidebar.statistics")}
        </button>
        <button type="button" data-testid="nav-dungeons" onClick={() => openDungeons()}>
          {t("sidebar.dungeons")}
        </button>
        <button type="button" data-testid="nav-hunt" onClick={openHunt}>
          {t("hunt.marker.fallbackName")}
        </button>
        <TutorialsEntry />
        <button type="button" data-testid="nav-report-bug" onClick={() => openSidebarBugReport()}>
          {t("bugReport.title")}
        </button>
        <UpdateFloatingCard collapsed={!sidebarOpen} />
        <div className="sidebar-footer" data-testid="sidebar-footer">
          <button type="button" data-testid="logout" onClick={logout}>
            {t("settings.account.logoutButton")}
          </button>
        </div>
      </aside>
      <div className="map-viewport" data-testid="map-viewport">
        <Suspense fallback={null}>
          <MapView />
        </Suspense>
      </div>
      {overlay === "settings" && (
        <div className="overlay" data-testid="settings-overlay">
          <button type="button" className="close" onClick={() => useAppStore.getState().closeOverlay()}>
            {t("common.close")}
          </button>
          <AccountTab onLogout={logout} />
        </div>
      )}
      {overlay === "journal" && <JournalOverlay />}
      <Suspense fallback={null}>
        <RoutesLayer />
      </Suspense>
      {overlay === "stats" && (
        <Suspense fallback={null}>
          <StatsOverlay />
        </Suspense>
      )}
      <Suspense fallback={null}>
        <DungeonsLayer />
        <HuntLayer />
      </Suspense>
      <RunLayer />
      <MapDialogs />
      <ReportsLayer />
      {dialogLayer.render()}
      <FeatureGuides />
      {!shutdownPending && <TutorialLayer />}
    </div>
  );
}
