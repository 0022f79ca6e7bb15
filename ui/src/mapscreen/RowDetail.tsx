// A catalogue row's detail: a sequence's resources with their counts and shares and its monsters,
// a circuit's sequences, and its runs. Once the detail stops changing the route is focused on
// the map (400 ms later, on the next frame).
import { useEffect, useState } from "react";
import { useT } from "../i18n";
import type { DetailEntry } from "../routes/sequenceDetail";
import { useWorldmapData } from "../routes/worldmapData";
import { detailMonsterCount, resourceShares, type CatalogueRoute } from "./catalogue";
import { resourceName } from "./resources";

export const DETAIL = Object.freeze({ swapMs: 270, focusMs: 400 });
const NO_MEMBERS: readonly { name: string; id: string }[] = [];

/** A sequence's detail entry, observed while the detail is open (the store loads on demand). */
function useSequenceDetail(id: string | null): DetailEntry | null {
  const [entry, setEntry] = useState<DetailEntry | null>(null);
  useEffect(() => {
    if (id === null) return;
    let live = true;
    let stops: (() => void)[] = [];
    void import("../routes/sequenceDetail").then(({ useSequenceDetailStore: store }) => {
      if (!live) return;
      stops = [store.getState().observe(id, "complete"), store.subscribe((s) => setEntry(s.entries[id] ?? null))];
      setEntry(store.getState().entries[id] ?? null);
    }, (err: unknown) => console.warn("⚠️ Détail de la séquence indisponible :", err));
    return () => {
      live = false;
      stops.forEach((s) => s());
    };
  }, [id]);
  return entry;
}

export function RowDetail({ route, kind, onReady }: { route: CatalogueRoute; kind: "sequence" | "circuit"; onReady: () => void }) {
  const t = useT();
  const entry = useSequenceDetail(kind === "sequence" ? route.id : null);
  const members = useWorldmapData((s) => (kind === "circuit" ? (s.circuits.find((c) => String(c.id) === route.id)?.sequencePositions ?? NO_MEMBERS) : NO_MEMBERS));
  const ready = kind === "circuit" || (entry !== null && entry.status !== "steps");
  const shares = resourceShares(entry?.dbResources ?? null);
  const monsters = detailMonsterCount(entry?.monsters ?? null);
  // the route is focused once the detail has settled
  useEffect(() => {
    if (!ready) return;
    let frame = 0;
    const timer = setTimeout(() => (frame = requestAnimationFrame(onReady)), DETAIL.focusMs);
    return () => (clearTimeout(timer), cancelAnimationFrame(frame));
  }, [ready, entry]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div className="catalogue-detail" data-testid={`catalogue-detail-${route.id}`}>
      {!ready && <p className="muted">{t("common.loading")}</p>}
      {ready && kind === "sequence" && (
        <>
          <h4>{t("catalogue.detail.resources")}</h4>
          {shares.length === 0 ? (
            <p className="muted">{t("catalogue.detail.noResource")}</p>
          ) : (
            <ul data-testid="catalogue-detail-resources">
              {shares.map((r) => (
                <li key={r.type}>
                  <span>{resourceName(r.type)}</span>
                  <span className="muted">{t("catalogue.detail.resourceLine", { count: r.count, share: r.share })}</span>
                </li>
              ))}
            </ul>
          )}
          {entry?.status === "failed" && <p className="muted">{t("catalogue.detail.unreadable")}</p>}
          <h4>{t("catalogue.detail.monsters")}</h4>
          <p className="muted">{route.monsterNames.length > 0 ? route.monsterNames.join(", ") : monsters > 0 ? t("catalogue.detail.monsterCount", { count: monsters }) : t("catalogue.detail.noMonster")}</p>
        </>
      )}
      {ready && kind === "circuit" && (
        <ol data-testid="catalogue-detail-members">
          {members.map((m, i) => (
            <li key={`${m.id}:${i}`}>{m.name}</li>
          ))}
        </ol>
      )}
      <p className="muted">{t("catalogue.runCount", { count: route.runs })}</p>
    </div>
  );
}
