// The zaap tour's map card in the live view: the plan's zaaps of the shown world with their
// status as the run leaves them, the legs still to walk and the player, centred on the player or
// on the first target still ahead.
import { useEffect, useMemo, useState } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { zaapTourLive } from "../run/zaapTiles";
import { useAppStore } from "../stores/app";
import { CELL_HEIGHT, CELL_WIDTH, type Cell } from "../world/geometry";
import type { TransportItem } from "../world/layerRules";
import { transportNetwork } from "../world/pointSources";
import { discoveredOf, liveMapView, tourLines, tourMarks, zaapsByMap, type MarkLook } from "./mapMarks";
import { planOf } from "./useTourLayer";

const LOOK_CLASS: Record<MarkLook, string> = { start: "start", stop: "stop", candidate: "candidate", out: "out", known: "known" };
const SX = CELL_WIDTH / 10, SY = CELL_HEIGHT / 10;

export function ZaapLiveMapCard() {
  const t = useT();
  const world = useAppStore((s) => s.selectedWorldId);
  const raw = useBotStore((s) => (s.execution as { zaapTour?: unknown } | null)?.zaapTour);
  const plan = useBotStore((s) => s.zaapTourPlan);
  const position = useBotStore((s) => s.playerPosition);
  const [zaaps, setZaaps] = useState<Map<number, Cell>>(new Map());
  useEffect(() => {
    let live = true;
    void transportNetwork(world).then((net) => {
      if (live) setZaaps(new Map([...zaapsByMap(net.items as unknown as TransportItem[])].map(([m, z]) => [m, z.cell])));
    });
    return () => {
      live = false;
    };
  }, [world]);
  const drawn = useMemo(() => {
    const live = zaapTourLive(raw);
    if (!live) return null;
    const discovered = discoveredOf(raw);
    const cellOf = (m: number) => zaaps.get(m) ?? null;
    const player = position ? { cell: [position.x, position.y] as Cell, world } : null;
    const v = liveMapView(planOf(plan), live.tiles, discovered, player, world, cellOf);
    const marks = tourMarks(v.reply, v.itinerary, true, cellOf).filter((m) => m.look !== "candidate");
    const lines = tourLines(v.legs, world);
    const points: Cell[] = [...marks.map((m) => m.cell), ...lines.flatMap((l) => l.cells), ...(player ? [player.cell] : [])];
    if (!points.length || !v.centre) return null;
    const [cx, cy] = v.centre;
    // a square view around the centre that holds every point, with a cell of margin
    const half = Math.max(3, ...points.map(([x, y]) => Math.max(Math.abs(x - cx) * SX, Math.abs(y - cy) * SY))) + 10;
    return { marks, lines, player, box: `${cx * SX - half} ${cy * SY - half} ${2 * half} ${2 * half}`, half };
  }, [raw, plan, position, world, zaaps]);
  if (!drawn) return null;
  const r = drawn.half / 14;
  return (
    <figure className="zaap-live-map" data-testid="zaap-live-map" aria-label={t("zaapTour.map.liveCard")}>
      <svg viewBox={drawn.box} role="img" aria-label={t("zaapTour.map.liveCard")}>
        {drawn.lines.map((l, i) => (
          <polyline key={i} className={`leg ${l.kind}`} data-testid="zaap-live-leg" points={l.cells.map(([x, y]) => `${(x + 0.5) * SX},${(y + 0.5) * SY}`).join(" ")} strokeWidth={r / 3} />
        ))}
        {drawn.marks.map((m) => (
          <g key={m.map} className={`zaap ${LOOK_CLASS[m.look]}`} data-testid="zaap-live-mark" data-map={m.map} data-look={m.look}>
            <circle cx={(m.cell[0] + 0.5) * SX} cy={(m.cell[1] + 0.5) * SY} r={r} />
            {m.rank !== null && (
              <text x={(m.cell[0] + 0.5) * SX} y={(m.cell[1] + 0.5) * SY} fontSize={r * 1.2} textAnchor="middle" dominantBaseline="central">
                {m.rank}
              </text>
            )}
          </g>
        ))}
        {drawn.player && <circle className="player" data-testid="zaap-live-player" cx={(drawn.player.cell[0] + 0.5) * SX} cy={(drawn.player.cell[1] + 0.5) * SY} r={r * 0.7} />}
      </svg>
      <figcaption>{t("zaapTour.map.liveCard")}</figcaption>
    </figure>
  );
}
