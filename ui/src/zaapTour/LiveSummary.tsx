// The zaap tour's figures in the live view: zaaps discovered over the active ones, and the tour's
// zaaps reached, missed and still to come.
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { zaapTourLive } from "../run/zaapTiles";
import { liveCounters } from "./tour";

const ids = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isSafeInteger(x) && x > 0) : []);

export function ZaapLiveSummary() {
  const t = useT();
  const raw = useBotStore((s) => (s.execution as { zaapTour?: unknown } | null)?.zaapTour);
  const live = zaapTourLive(raw);
  if (!live) return null;
  const r = raw as { discovered?: unknown; active?: unknown };
  const c = liveCounters({ targets: live.tiles, discovered: ids(r.discovered), active: ids(r.active) });
  return (
    <dl className="zaap-live-summary" data-testid="zaap-live-summary">
      <dt>{t("zaapTour.live.summaryDiscovered")}</dt>
      <dd>{c.active ? `${c.discovered} / ${c.active}` : "—"}</dd>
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
