// The navigation rail: the map modes, the advanced search, the tools, the help, the game's status
// with the character choice, and the account. Expanded or collapsed to icons (Ctrl+B); other
// screens add items through the rail slots.
import { BarChart3, BookOpen, CalendarDays, ChevronsLeft, ChevronsRight, Compass, Keyboard, LifeBuoy, Map as MapIcon, MessageCircle, Route, ScrollText, Search, Skull, Swords, Waypoints } from "lucide-react";
import { useState, type ReactNode } from "react";
import { openExternal } from "../api/plugins";
import { UpdateFloatingCard } from "../components/UpdateFloatingCard";
import { LINKS } from "../config";
import { LOCALE_NAMES, LOCALES, useT, type Locale } from "../i18n";
import { setLocale } from "../i18n/locale";
import { openSidebarBugReport } from "../reports/ReportsLayer";
import { useNavigationGuard } from "../routes/navigationGuard";
import { openRoutesLibrary } from "../routes/routesView";
import { openStats } from "../stats/open";
import { useAccountStore } from "../stores/account";
import { useAppStore, type Overlay } from "../stores/app";
import { TutorialsEntry } from "../tutorials/TutorialsEntry";
import type { MapMode } from "./modes";
import { railItemsOf, screenSlots, type RailGroup } from "./slots";
import { useArrival } from "./arrivalRun";
import { closePlaces, usePlace } from "./places";
import { useScreenStore } from "./screenStore";
import { StatusBlock } from "./StatusBlock";

/** Opens an overlay through the guard as a transient move; nothing when it is already open. */
export function openOverlayGuarded(name: Overlay, open: () => void = () => useAppStore.getState().openOverlay(name)): void {
  if (useAppStore.getState().activeOverlay === name) return;
  void useNavigationGuard.getState().guardedNavigate(open, { transient: true });
}

const MODE_ITEMS: { mode: MapMode; wrap?: string; button: string; label: string; desc: string; icon: ReactNode }[] = [
  { mode: "sequence", wrap: "nav-sequences", button: "nav-mode-sequences", label: "sidebar.sequences", desc: "sidebar.sequencesDesc", icon: <Route size={18} aria-hidden /> },
  { mode: "circuit", wrap: "nav-circuits", button: "nav-mode-circuits", label: "sidebar.circuits", desc: "sidebar.circuitsDesc", icon: <Waypoints size={18} aria-hidden /> },
  { mode: "dungeon", button: "nav-mode-dungeons", label: "sidebar.dungeons", desc: "sidebar.dungeonsDesc", icon: <Skull size={18} aria-hidden /> },
  { mode: "hunt", button: "nav-mode-hunts", label: "sidebar.hunts", desc: "sidebar.huntsDesc", icon: <Swords size={18} aria-hidden /> },
];

function Slotted({ group, expanded }: { group: RailGroup; expanded: boolean }) {
  return (
    <>
      {railItemsOf(group).map((i) => (
        <div key={i.id} className="rail-slot">
          {i.render(expanded)}
        </div>
      ))}
    </>
  );
}

function ShortcutCard() {
  const t = useT();
  const rows: [string, string][] = [
    ["Tab / ← →", "sidebar.navigate"],
    ["Ctrl+Tab", "sidebar.switchMode"],
    ["Ctrl+B", "sidebar.sidebarLabel"],
    [t("common.escape"), "sidebar.backLabel"],
    ["Enter", "sidebar.configureSidebar"],
    [`Alt + ${t("sidebar.click")}`, "sidebar.launchMap"],
  ];
  return (
    <dl className="shortcut-card" data-testid="shortcut-card">
      {rows.map(([keys, label]) => (
        <div key={label}>
          <dt>
            <kbd>{keys}</kbd>
          </dt>
          <dd>{t(label)}</dd>
        </div>
      ))}
    </dl>
  );
}

export function NavRail({ onLogout }: { onLogout: () => void }) {
  const t = useT();
  const expanded = useScreenStore((s) => s.railExpanded);
  const mode = useScreenStore((s) => s.mapMode);
  const overlay = useAppStore((s) => s.activeOverlay);
  const locale = useAppStore((s) => s.locale);
  const user = useAccountStore((s) => s.user);
  const [annexOpen, setAnnexOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const label = (text: string) => <span className="rail-label">{text}</span>;
  const tip = (title: string, desc?: string) => (desc ? `${title} — ${desc}` : title);
  const name = user?.name ?? user?.email ?? t("common.user");
  // the items wait for a fluid frame rate, then slide in one after the other
  const show = useArrival((s) => s.rail);
  const zaapTourOpen = usePlace() === "zaapTour";
  return (
    <aside className={expanded ? "sidebar rail open" : "sidebar rail"} data-testid="app-sidebar" data-rail={show} aria-label={t("sidebar.navigation")}>
      <div className="rail-head">
        <span className="rail-logo" aria-hidden>
          <Compass size={20} />
        </span>
        <button
          type="button"
          data-testid="rail-toggle"
          aria-expanded={expanded}
          aria-label={expanded ? t("sidebar.closeSidebar") : t("sidebar.openSidebar")}
          title={`${expanded ? t("sidebar.closeSidebar") : t("sidebar.openSidebar")} (Ctrl+B)`}
          onClick={() => useScreenStore.getState().toggleRail()}
        >
          {expanded ? <ChevronsLeft size={18} aria-hidden /> : <ChevronsRight size={18} aria-hidden />}
        </button>
      </div>
      <Slotted group="create" expanded={expanded} />
      <button type="button" className={overlay === "search" ? "rail-item active" : "rail-item"} data-testid="ouvrir-recherche" title={tip(t("toolbar.advancedSearch"), t("sidebar.advancedSearchDesc"))} onClick={() => openOverlayGuarded("search")}>
        <Search size={18} aria-hidden />
        {label(t("toolbar.advancedSearch"))}
      </button>
      <nav className="rail-group" aria-label={t("sidebar.parcours")}>
        <h2 className="rail-group-title">{t("sidebar.parcours")}</h2>
        {MODE_ITEMS.map((m) => {
          const active = m.mode === mode && !overlay && !zaapTourOpen;
          const button = (
            <button
              key={m.button}
              type="button"
              className={active ? "rail-item active" : "rail-item"}
              data-testid={m.button}
              aria-current={active ? "page" : undefined}
              title={tip(t(m.label), t(m.desc))}
              onClick={() =>
                void useScreenStore
                  .getState()
                  .chooseMode(m.mode)
                  .then(() => {
                    if (useScreenStore.getState().mapMode !== m.mode) return;
                    closePlaces();
                    screenSlots.modeEntries[m.mode]?.();
                  })
              }
            >
              {m.icon}
              {label(t(m.label))}
            </button>
          );
          return m.wrap ? (
            <div key={m.wrap} data-testid={m.wrap}>
              {button}
            </div>
          ) : (
            button
          );
        })}
        <div data-testid="nav-annex">
          <button type="button" className="rail-item" aria-expanded={annexOpen} onClick={() => setAnnexOpen(!annexOpen)} title={t("sidebar.annexes")}>
            <MapIcon size={18} aria-hidden />
            {label(t("sidebar.annexes"))}
          </button>
          {annexOpen && (
            <ul data-testid="nav-annex-list" className="rail-sublist">
              <li>
                <button type="button" className="rail-item" data-testid="nav-annex-zaap-tour" title={tip(t("sidebar.zaapTour"), t("sidebar.zaapTourDesc"))} aria-disabled={!screenSlots.modeEntries.zaapTour} onClick={() => screenSlots.modeEntries.zaapTour?.()}>
                  {label(t("sidebar.zaapTour"))}
                </button>
              </li>
            </ul>
          )}
        </div>
        <Slotted group="parcours" expanded={expanded} />
      </nav>
      <nav className="rail-group" aria-label={t("sidebar.tools")}>
        <h2 className="rail-group-title">{t("sidebar.tools")}</h2>
        <button type="button" className={overlay === "journal" ? "rail-item active" : "rail-item"} data-testid="nav-journal" title={t("sidebar.journal")} onClick={() => openOverlayGuarded("journal")}>
          <ScrollText size={18} aria-hidden />
          {label(t("sidebar.journal"))}
        </button>
        <div data-testid="nav-planning">
          <button type="button" className={overlay === "planning" ? "rail-item active" : "rail-item"} data-testid="nav-planning-button" title={tip(t("sidebar.planning"), t("sidebar.planningDesc"))} onClick={() => openOverlayGuarded("planning")}>
            <CalendarDays size={18} aria-hidden />
            {label(t("sidebar.planning"))}
          </button>
        </div>
        <div data-testid="nav-statistics">
          <button type="button" className={overlay === "stats" ? "rail-item active" : "rail-item"} data-testid="nav-stats" title={t("sidebar.statistics")} onClick={() => openOverlayGuarded("stats", () => void openStats(null, t("stats.allSessions"), "global"))}>
            <BarChart3 size={18} aria-hidden />
            {label(t("sidebar.statistics"))}
          </button>
        </div>
        <button type="button" className="rail-item" data-testid="nav-routes" title={t("sidebar.library")} onClick={openRoutesLibrary}>
          <BookOpen size={18} aria-hidden />
          {label(t("sidebar.library"))}
        </button>
        <Slotted group="tools" expanded={expanded} />
      </nav>
      <nav className="rail-group" data-testid="nav-help" aria-label={t("sidebar.help")}>
        <h2 className="rail-group-title">{t("sidebar.help")}</h2>
        <TutorialsEntry />
        <button type="button" className="rail-item" data-testid="nav-guide" onClick={() => void openExternal(LINKS.guide).catch(() => {})}>
          <LifeBuoy size={18} aria-hidden />
          {label(t("sidebar.guide"))}
        </button>
        <button type="button" className="rail-item" data-testid="nav-faq" onClick={() => void openExternal(LINKS.faq).catch(() => {})}>
          <BookOpen size={18} aria-hidden />
          {label(t("sidebar.faq"))}
        </button>
        <button type="button" className="rail-item" data-testid="nav-shortcuts" aria-expanded={shortcutsOpen} onClick={() => setShortcutsOpen(!shortcutsOpen)}>
          <Keyboard size={18} aria-hidden />
          {label(t("sidebar.shortcuts"))}
        </button>
        {shortcutsOpen && <ShortcutCard />}
        <button type="button" className="rail-item" data-testid="nav-discord" onClick={() => void openExternal(LINKS.discordInvite).catch(() => {})}>
          <MessageCircle size={18} aria-hidden />
          {label(t("sidebar.discord"))}
        </button>
        <Slotted group="help" expanded={expanded} />
      </nav>
      <div className="sidebar-footer" data-testid="sidebar-footer">
        <StatusBlock expanded={expanded} />
        <UpdateFloatingCard collapsed={!expanded} />
        <div className="rail-account">
          <span className="rail-avatar" aria-hidden>
            {(user?.name || user?.email || "U").charAt(0).toUpperCase()}
          </span>
          <div className="account" data-testid="account-name">
            {name}
          </div>
          {user?.email && user.name && <div className="rail-email">{user.email}</div>}
        </div>
        <select aria-label={t("app.language")} data-testid="language-menu" value={locale} onChange={(e) => void setLocale(e.target.value as Locale)}>
          {LOCALES.map((code) => (
            <option key={code} value={code}>
              {LOCALE_NAMES[code]}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="rail-item"
          data-testid="open-account"
          onClick={() => {
            useAppStore.getState().setSettingsTab("general");
            useScreenStore.getState().setRailExpanded(true);
            openOverlayGuarded("settings");
          }}
        >
          {label(t("sidebar.settings"))}
        </button>
        <button type="button" className="rail-item" data-testid="nav-report-bug" onClick={() => openSidebarBugReport()}>
          {label(t("sidebar.reportBug"))}
        </button>
        <Slotted group="footer" expanded={expanded} />
        <button type="button" className="rail-item" data-testid="logout" onClick={() => void useNavigationGuard.getState().guardedNavigate(onLogout)}>
          {label(t("sidebar.logout"))}
        </button>
      </div>
    </aside>
  );
}
