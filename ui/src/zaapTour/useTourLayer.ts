// The zaap tour on the world map: the panel's tour (its zaaps numbered in tour order, the legs of
// the shown world, the crossings to other worlds; clicking an editable zaap toggles it), or, while
// the tour runs, the plan as the live state leaves it.
import L from "leaflet";
import { useEffect, useMemo, useState } from "react";
import { useBotStore } from "../bot/store";
import type { DrawingEngine, EngineItem } from "../world/engine";
import { cellCentre, cellLabel, type Cell } from "../world/geometry";
import type { TransportItem } from "../world/layerRules";
import { levelDoors, worldNames, type LevelDoor, type PlaceGroup } from "../world/sources";
import { mapLevelIndex } from "../world/pointSources";
import { discSprite, badgeSprite, prerendered, tileSprite } from "../world/sprites";
import { textIn } from "../i18n/gameTexts";
import { zaapTourLive } from "../run/zaapTiles";
import { discoveredOf, itineraryLegs, liveMapView, zaapDoors, zaapsByMap, tourCrossings, tourLines, tourMarks, type MarkLook, type TourLine, type ZaapMark } from "./mapMarks";
import { useTourOnMap } from "./onMap";
import { parseTourReply, itineraryOf, toggleInOrder, type TourReply } from "./tour";
import { writeTourOptions } from "./options";
import { useZaapTourView } from "./open";

type Say = (key: string, values?: Record<string, string | number>) => string;
export interface TourLayerInput {
  engine: DrawingEngine;
  /** The map's page element: it tells how many of the tour's zaaps are drawn (data-zaap-tour-marks). */
  container: HTMLElement;
  world: number;
  inside: boolean;
  transports: readonly TransportItem[];
  /** A zaap's name on the map, from the transport network. */
  nameOf: (t: TransportItem) => string;
  tipAt: (ll: L.LatLngExpression, title: string, lines?: string[]) => void;
  clearTip: () => void;
  t: Say;
  locale: string;
}

const LOOKS: Record<MarkLook, string> = { start: "#f59e0b", stop: "#4ecdc4", candidate: "#52525b", out: "#b91c1c", known: "#16a34a" };
const labelOf = (m: ZaapMark): string => (m.look === "known" ? "✓" : m.look === "out" ? "✕" : m.rank !== null ? String(m.rank) : "+");
const STYLE = { walk: { colour: "#38bdf8", dash: [3, 6], glow: "rgba(56, 189, 248, 0.35)" }, transport: { colour: "#4ecdc4", dash: [12, 18], glow: "rgba(78, 205, 196, 0.4)" } } as const;
const touchScreen = (): boolean => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

/** Whether the map shows the zaap tour: the panel is open, or a tour runs. */
export function useZaapTourShown(): boolean {
  const open = useZaapTourView((s) => s.open);
  const running = useBotStore((s) => s.currentRun?.kind === "zaapTour" && s.botState !== "stopped");
  return open || running;
}

export function useTourLayer({ engine, container, world, inside, transports, nameOf, tipAt, clearTip, t, locale }: TourLayerInput): void {
  const shown = useTourOnMap((s) => s.tour);
  const open = useZaapTourView((s) => s.open);
  const running = useBotStore((s) => s.currentRun?.kind === "zaapTour" && s.botState !== "stopped");
  const plan = useBotStore((s) => s.zaapTourPlan);
  const liveRaw = useBotStore((s) => (s.execution as { zaapTour?: unknown } | null)?.zaapTour);
  const position = useBotStore((s) => s.playerPosition);
  const [worlds, setWorlds] = useState<Map<number, string>>(new Map());
  useEffect(() => {
    let live = true;
    worldNames().then((rows) => live && setWorlds(new Map([...rows].map(([id, row]) => [id, textIn(row, locale)]))), () => {});
    return () => {
      live = false;
    };
  }, [locale]);
  // which maps lie inside a place, and the shown world's doors into its places
  const [places, setPlaces] = useState<{ levelOfMap: ReadonlyMap<number, number>; doors: LevelDoor[]; groups: PlaceGroup[] } | null>(null);
  useEffect(() => {
    let live = true;
    void Promise.all([mapLevelIndex(), levelDoors(world)]).then(([index, d]) => live && setPlaces({ levelOfMap: index.levelOfMap, doors: d.doors, groups: d.groups }));
    return () => {
      live = false;
    };
  }, [world]);

  // the zaaps of the shown world by map id
  const zaaps = useMemo(() => zaapsByMap(transports), [transports]);
  const cellOfMap = (map: number): Cell | null => zaaps.get(map)?.cell ?? null;

  const view = useMemo(() => {
    if (running) {
      const live = zaapTourLive(liveRaw);
      if (!live) return null;
      const discovered = discoveredOf(liveRaw);
      const player = position ? { cell: [position.x, position.y] as Cell, world } : null;
      const v = liveMapView(planOf(plan), live.tiles, discovered, player, world, cellOfMap);
      return { reply: v.reply, it: v.itinerary, legs: v.legs, showDiscovered: true, editable: null };
    }
    if (!open || !shown) return null;
    const it = itineraryOf(shown.reply, shown.order);
    return { reply: shown.reply, it, legs: itineraryLegs(shown.reply, it), showDiscovered: shown.showDiscovered, editable: shown };
  }, [running, liveRaw, plan, position, world, open, shown, zaaps]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!view || inside) {
      container.dataset.zaapTourMarks = view ? "0" : "";
      return;
    }
    const lines: TourLine[] = tourLines(view.legs, world);
    const marks = tourMarks(view.reply, view.it, view.showDiscovered, cellOfMap);
    const crossings = tourCrossings(view.reply, view.it, world);
    const doors = places ? zaapDoors(marks, places.levelOfMap, places.doors, places.groups) : [];
    const doorByKey = new Map(doors.map((d) => [`ztd-${d.cell[0]},${d.cell[1]}`, d]));
    const byKey = new Map(marks.map((m) => [`zt-${m.map}`, m]));
    const crossingByKey = new Map(crossings.map((c, i) => [`ztx-${i}`, c]));
    const worldName = (w: number) => worlds.get(w) || String(w);
    const items: EngineItem[] = [
      ...marks.map((m) => {
        const label = labelOf(m);
        return { key: `zt-${m.map}`, latlng: cellCentre(m.cell[0], m.cell[1]), sprite: prerendered(`zt|${m.look}|${label}`, () => discSprite(LOOKS[m.look], m.look === "candidate" ? 22 : 26, label)), hittable: true, clickable: m.editable && view.editable !== null, hoverScale: 1.15, alpha: m.look === "candidate" ? 0.75 : 1 };
      }),
      ...[...doorByKey].map(([key, d]) => ({ key, latlng: cellCentre(d.cell[0], d.cell[1]), sprite: prerendered(`ztd|${d.conditioned}`, () => tileSprite(d.conditioned ? "#b45309" : "#a16207", "🚪", 24)), hittable: true })),
      ...[...crossingByKey].map(([key, c]) => ({ key, latlng: cellCentre(c.cell[0], c.cell[1]), sprite: prerendered(`ztx|${worldName(c.world)}`, () => badgeSprite(t("zaapTour.map.toWorld", { world: worldName(c.world) }))), hittable: true })),
    ];
    const offLines = engine.register("zaap-tour-legs", {
      plane: "lines",
      items: [],
      dash: lines.length > 0,
      draw(ctx, toPoint, clock) {
        for (const line of lines) {
          const style = STYLE[line.kind];
          const points = line.cells.map(([x, y]) => toPoint(cellCentre(x, y)));
          ctx.save();
          ctx.strokeStyle = style.colour;
          ctx.lineWidth = 3;
          ctx.shadowColor = style.glow;
          ctx.shadowBlur = 6;
          ctx.setLineDash([...style.dash]);
          ctx.lineDashOffset = clock.dash;
          ctx.beginPath();
          points.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
          ctx.stroke();
          ctx.restore();
        }
      },
    });
    const offMarks = engine.register("zaap-tour", {
      plane: "entity",
      items,
      onEnter: (item) => {
        const door = doorByKey.get(item.key);
        if (door) {
          const names = door.maps.map((m) => zaaps.get(m)).map((z, i) => (z ? nameOf(z.item) : t("zaapTour.zaapName", { map: door.maps[i]! })));
          return tipAt(item.latlng, t("zaapTour.map.door"), [...names, cellLabel(door.cell[0], door.cell[1]), ...(door.conditioned ? [t("zaapTour.map.doorConditioned")] : [])]);
        }
        const crossing = crossingByKey.get(item.key);
        if (crossing) {
          const names = crossing.zaaps.map((m) => zaaps.get(m)).map((z, i) => (z ? nameOf(z.item) : t("zaapTour.zaapName", { map: crossing.zaaps[i]! })));
          return tipAt(item.latlng, t("zaapTour.map.toWorld", { world: worldName(crossing.world) }), names.length ? [t("zaapTour.map.toDiscover"), ...names] : []);
        }
        const m = byKey.get(item.key)!;
        const z = zaaps.get(m.map)!;
        const lines = [
          ...(m.rank !== null ? [t("zaapTour.map.step", { rank: m.rank })] : []),
          ...(m.look === "start" ? [t("zaapTour.map.start")] : m.look === "known" ? [t("zaapTour.map.known")] : []),
          ...m.tags.map((tag) => t(tag.key, tag.values as Record<string, string | number>)),
          cellLabel(m.cell[0], m.cell[1]),
          ...(m.editable && view.editable && !touchScreen() ? [t(m.inTour ? "zaapTour.itinerary.remove" : "zaapTour.itinerary.add")] : []),
        ];
        tipAt(item.latlng, nameOf(z.item), lines);
      },
      onLeave: clearTip,
      onClick: (item) => {
        const m = byKey.get(item.key);
        const tour = view.editable;
        if (!m || !m.editable || !tour) return;
        writeTourOptions(tour.characterId, { order: toggleInOrder(tour.order, view.it, m.map) });
      },
    });
    container.dataset.zaapTourMarks = String(marks.length);
    container.dataset.zaapTourDoors = String(doors.length);
    return () => {
      offLines();
      offMarks();
      delete container.dataset.zaapTourMarks;
      delete container.dataset.zaapTourDoors;
    };
  }, [engine, container, view, world, inside, zaaps, worlds, places, t]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** The zaaps the tour draws itself: the transports layer leaves them out. */
export function useTourZaapMaps(): ReadonlySet<number> {
  const shown = useTourOnMap((s) => s.tour);
  const plan = useBotStore((s) => s.zaapTourPlan);
  return useMemo(() => new Set([...(shown?.reply.zaaps ?? []), ...(planOf(plan)?.zaaps ?? [])].map((z) => z.map)), [shown, plan]);
}

/** The plan kept at launch is the reply the panel used; anything else is read strictly. */
export function planOf(plan: unknown): TourReply | null {
  if (!plan || typeof plan !== "object") return null;
  const p = plan as Partial<TourReply>;
  if (Array.isArray(p.zaaps) && Array.isArray(p.legs) && typeof p.totalTimeS === "number") return p as TourReply;
  return parseTourReply(plan);
}
