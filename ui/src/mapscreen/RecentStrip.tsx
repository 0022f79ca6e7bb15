// The recent activity above the catalogue: the three newest runs (one per route) as cards in a
// carousel that advances every 3.5 s while shown and not hovered; "Voir plus" opens the recent
// tab of the advanced search.
import { useEffect, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import type { CatalogueRoute } from "./catalogue";
import { recentRuns, timeAgo, type HistoryRow, type RecentRun } from "./recent";

export const CAROUSEL_MS = 3_500;
/** A card leaves the next one peeking by this much. */
export const PEEK_PX = 76;

export const historyRows = (answer: unknown): HistoryRow[] => {
  if (Array.isArray(answer)) return answer as HistoryRow[];
  const o = (answer ?? {}) as Record<string, unknown>;
  return (Array.isArray(o.sessions) ? o.sessions : Array.isArray(o.rows) ? o.rows : []) as HistoryRow[];
};

type Load = { state: "loading" } | { state: "failed" } | { state: "loaded"; runs: RecentRun[] };

/** The last 50 runs of the history, one per route. */
export function useRecentRuns(): { load: Load; retry: () => void } {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setLoad({ state: "loading" });
    backendApi
      .getSessionHistory(null, null, null, 50, null, null)
      .then((a: unknown) => live && setLoad({ state: "loaded", runs: recentRuns(historyRows(a)) }))
      .catch(() => live && setLoad({ state: "failed" }));
    return () => {
      live = false;
    };
  }, [attempt]);
  return { load, retry: () => setAttempt((n) => n + 1) };
}

/** A history read that failed, with its retry. */
export function LoadFailed({ retry }: { retry: () => void }) {
  const t = useT();
  return (
    <p>
      {t("common.loadFailedTitle")}{" "}
      <button type="button" onClick={retry}>
        {t("common.retry")}
      </button>
    </p>
  );
}

export function RunCard({ run, route, now }: { run: RecentRun; route: CatalogueRoute | undefined; now: number }) {
  const t = useT();
  const ago = timeAgo(run.startMs, now);
  const minutes = Math.max(1, Math.round(run.durationS / 60));
  return (
    <article className="recent-card" data-testid={`recent-card-${run.sourceFile}`}>
      <h4 className="name">{route?.name ?? run.name}</h4>
      <p className="muted">
        {ago && <span>{t(ago.key, { count: ago.count })}</span>}
        {run.durationS > 0 && (
          <span>
            {ago ? " · " : ""}
            {t("catalogue.sessionDuration", { duration: t("catalogue.minutes", { count: minutes }) })}
          </span>
        )}
      </p>
    </article>
  );
}

export function RecentStrip({ kind, routes }: { kind: "sequence" | "circuit"; routes: CatalogueRoute[] }) {
  const t = useT();
  const { load, retry } = useRecentRuns();
  const [index, setIndex] = useState(0);
  const [hovered, setHovered] = useState(false);
  const strip = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const byFile = new Map(routes.map((r) => [r.sourceFile ?? r.id, r]));
  const mine = load.state === "loaded" ? load.runs.filter((r) => byFile.has(r.sourceFile)) : [];
  const cards = mine.slice(0, 3);
  useEffect(() => {
    const el = strip.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    setWidth(el.clientWidth);
    return () => ro.disconnect();
  }, [cards.length]);
  useEffect(() => {
    if (cards.length < 2 || hovered) return;
    const id = setInterval(() => setIndex((i) => (i + 1) % cards.length), CAROUSEL_MS);
    return () => clearInterval(id);
  }, [cards.length, hovered]);
  if (load.state === "loaded" && cards.length === 0) return null;
  const cardWidth = cards.length > 1 ? Math.max(0, width - PEEK_PX) : width;
  const now = Date.now();
  return (
    <section className="recent" aria-label={t("catalogue.recentActivity")}>
      <div className="recent-head">
        <h3>{t("catalogue.recentActivity")}</h3>
        {mine.length > 3 && (
          <button type="button" className="link" data-testid="recent-see-more" onClick={() => useAppStore.getState().openOverlay("search")}>
            {t("catalogue.seeMore")}
          </button>
        )}
      </div>
      <div
        className="recent-zone"
        data-testid="recent-zone"
        data-kind={kind}
        ref={strip}
        tabIndex={0}
        aria-roledescription="carousel"
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
        onKeyDown={(e) => {
          if (cards.length < 2) return;
          if (e.key === "ArrowRight") setIndex((i) => (i + 1) % cards.length);
          else if (e.key === "ArrowLeft") setIndex((i) => (i - 1 + cards.length) % cards.length);
        }}
      >
        {load.state === "loading" && <p className="muted">{t("common.loading")}</p>}
        {load.state === "failed" && <LoadFailed retry={retry} />}
        {cards.length > 0 && (
          <div className="recent-track" style={{ transform: `translateX(-${index * cardWidth}px)` }}>
            {cards.map((run) => (
              <div key={run.sourceFile} style={{ width: cardWidth || "100%", flex: "0 0 auto" }}>
                <RunCard run={run} route={byFile.get(run.sourceFile)} now={now} />
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
