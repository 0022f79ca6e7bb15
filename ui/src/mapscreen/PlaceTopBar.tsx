// The bar over an open place (a hunt spot, a dungeon, the zaap tour): back, the kind label, the
// world › list › name breadcrumb, recentre on the place, the session controls while the bot runs or
// else the launch pill on F8, and close. The place's panel tells it the name and the launch.
import { ArrowLeft, Crosshair, Play, X } from "lucide-react";
import { useEffect } from "react";
import { f8Binding } from "../bot/shortcuts";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { FnKey } from "../run/FnKey";
import { Controls } from "../run/LiveView";
import { useAppStore } from "../stores/app";
import { closePlaces, recentrePlace, usePlaceBar, type PlaceKind } from "./places";
import { primaryAction } from "./entity";
import { dragFromEmpty } from "./windowDrag";

const KIND: Record<PlaceKind, { kind: string; list: string; launch: string; close: string }> = {
  hunt: { kind: "hunt.label", list: "toolbar.hunts", launch: "hunt.toolbar.launch", close: "hunt-close" },
  dungeon: { kind: "dungeon.label", list: "toolbar.dungeons", launch: "common.launch", close: "dungeon-close" },
  zaapTour: { kind: "zaapTour.title", list: "sidebar.annexes", launch: "zaapTour.toolbar.launch", close: "zaap-tour-close" },
};

export function PlaceTopBar({ place }: { place: PlaceKind }) {
  const t = useT();
  const bar = usePlaceBar((s) => (s.bar?.kind === place ? s.bar : null));
  const bot = useBotStore();
  const worldLabel = useAppStore((s) => s.selectedWorldLabel) ?? t("toolbar.worldmapRoot");
  const k = KIND[place];
  const action = primaryAction(bot.botState, false, false);
  const launch = bar?.launch ?? null;
  useEffect(() => {
    if (action !== "launch" || !launch) return;
    f8Binding.action = launch;
    return () => {
      if (f8Binding.action === launch) f8Binding.action = null;
    };
  }, [action, launch]);
  const cell = bar?.cell ?? null;
  return (
    <header className="map-topbar entity-topbar" data-testid="map-topbar" data-bar={place} onMouseDown={dragFromEmpty}>
      <button type="button" className="topbar-back" data-testid="topbar-back" onClick={closePlaces} title={`${t("common.back")} (${t("common.escape")})`} aria-label={t("common.back")}>
        <ArrowLeft size={16} aria-hidden />
      </button>
      <span className="entity-kind">{t(k.kind)}</span>
      <nav className="breadcrumb" aria-label={t("toolbar.breadcrumb")} data-testid="entity-breadcrumb">
        <button type="button" className="link" onClick={closePlaces}>
          {worldLabel}
        </button>
        <span aria-hidden> › </span>
        <button type="button" className="link" onClick={closePlaces}>
          {t(k.list)}
        </button>
        <span aria-hidden> › </span>
        <span aria-current="page" className="name" data-testid="entity-name">
          {bar?.name ?? ""}
        </span>
      </nav>
      <span className="topbar-space" onMouseDown={dragFromEmpty} />
      <div className="topbar-controls">
        {cell && (
          <button type="button" data-testid="map-recenter" onClick={() => recentrePlace(cell)} title={t("toolbar.mapRecenter")} aria-label={t("toolbar.mapRecenter")}>
            <Crosshair size={16} aria-hidden />
          </button>
        )}
      </div>
      {action === "session" && (
        <div data-testid="entity-session-controls">
          <Controls s={bot} />
        </div>
      )}
      {action === "launch" && bar && (launch || bar.blockedReason) && (
        <button type="button" className="launch-pill primary" data-testid="launch-pill" aria-disabled={!launch} title={launch ? undefined : (bar.blockedReason ?? undefined)} onClick={() => launch?.()}>
          <Play size={14} aria-hidden /> {t(k.launch)} <FnKey k="F8" />
        </button>
      )}
      <button type="button" className="topbar-close" data-testid={k.close} onClick={closePlaces} aria-label={t("common.close")} title={t("common.close")}>
        <X size={16} aria-hidden />
      </button>
    </header>
  );
}
