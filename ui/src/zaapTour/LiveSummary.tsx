// The zaap tour's figures in the live view: zaaps discovered over the active ones, and the tour's
// zaaps reached, missed and still to come. The game's active zaaps come with the live state; a
// state without them counts against the ones the backend lists (active_zaap_map_ids), and "—"
// shows only when neither is known.
import { useEffect } from "react";
import { reloadCharacters, useSyncedCharactersStore } from "../bot/characters";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { zaapTourLive } from "../run/zaapTiles";
import { liveCounters } from "./tour";

const ids = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isSafeInteger(x) && x > 0) : []);

export function ZaapLiveSummary() {
  const t = useT();
  const raw = useBotStore((s) => (s.execution as { zaapTour?: unknown } | null)?.zaapTour);
  const known = useSyncedCharactersStore((s) => s.activeZaaps);
  const loaded = useSyncedCharactersStore((s) => s.loaded || s.reloading);
  useEffect(() => {
    if (!loaded) void reloadCharacters();
  }, [loaded]);
  const live = zaapTourLive(raw);
  if (!live) return null;
  const r = raw as { discovered?: unknown; active?: unknown };
  const sent = ids(r.active);
  const c = liveCounters({ targets: live.tiles, discovered: ids(r.discovered), active: sent.length ? sent : known });
  return (
    <dl className="zaap-live-summary" data-testid="zaap-live-summary">
      <dt>{t("zaapTour.live.summaryDiscovered")}</dt>
      <dd data-testid="zaap-live-discovered">{c.active ? `${c.discovered} / ${c.active}` : "—"}</dd>
      <dt>{t("zaapTour.live.summaryTour")}</dt>
      <dd data-testid="zaap-live-tour">
        {`${c.reached} / ${live.tour}`}{" "}
        <small>
          {t("zaapTour.live.partReached")} {c.reached} · {t("zaapTour.live.partMissed")} {c.missed} · {t("zaapTour.live.partPending")} {c.pending}
        </small>
      </dd>
    </dl>
  );
}
