// The layers drawn over the world: zone and seasonal veils, doors, banks, auction houses, hunt rooms and usable transports,
// sequence markers, the player and the reveal layer. Each kind is one engine layer; their tooltip is
// the map's point tooltip and shows every name as text.
import L from "leaflet";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { backendApi } from "../api/backend";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { useTranslation } from "react-i18next";
import { translate } from "../i18n";
import { useMapFilter } from "../mapscreen/mapFilter";
import { entityActions } from "../mapscreen/slots";
import { useWorldmapData } from "../routes/worldmapData";
import { CELL_HEIGHT, CELL_WIDTH, cellCentre, cellCorner, cellKey, cellLabel, cellOf as cellAt } from "./geometry";
import { MAX_STEPS, useBuilderPreview, useSequenceBuilderStore, type WalkPreview } from "../routes/builderStore";
import { builderDoorLines, builderDoorPreview } from "../routes/builderDoors";
import { useCircuitView } from "../circuit/view";
import { endMapPicks, transportOffered, usePointPick, useTransportPick } from "../circuit/mapPick";
import { useViewedSequence } from "../mapscreen/entity";
import { TEST_HOOKS } from "../config";
import { useStore } from "zustand";
import { createStackStore, mapPointSubRank, RANKS, type StackPoint, type StackStore } from "./stacks";
import { canvasSize, eachCellRect, hatchPattern, paintTints, tintedCells, type CellTint } from "./cellRects";
import { lookMoving, retarget, ROOM_TIMING, roomAlpha, toneAt, type ToneTween } from "./roomFades";
import { css, levelTone, loadRoom, mapPictureUrl, roomColours, type Rgb } from "./roomTone";
import { PIN_SIZE, pinElement, pinPopup, usePins } from "./pins";
import {
  auctionHousePicto, BASE_CONTEXT, DIMMED_POI_OPACITY, poiDimmed, bankName, layerShown, cellOf, DOOR_TEXTS, doorKind, shownDoors, launchModifierHeld, markerTitle, sequenceMarkerLook, readVerdict, sequenceMarkers, SHOWN_AUCTION_KINDS, shownTransports,
  storedVerdict, transportName, USABLE_TRANSPORTS_KEY, VERDICT_FALLBACK_MS, type TextRef, type TransportItem, type Verdict,
  type MarkerSequence, zoneVeil, type ZoneVeilLook, doorLook, builderPassedDoor, type DoorLook,
} from "./layerRules";
import { auctionHousePois, bankPois, RESOURCE_CATEGORIES, resourceMarkers, transportNetwork } from "./pointSources";
import { buildRevealPlan, dealFauna, iconBox, largestCounts, resourceIcon, monstersBySubarea, iconsAt, NO_REVEAL, revealKeys, type RevealCell, type RevealKeys } from "./revealPlan";
import { chosenGroups } from "./levels";
import { gameTextRows, textIn } from "../i18n/gameTexts";
import { useLaunchModifier, useWindowKeys } from "./windowKeys";
import { type LevelDoor, type PlaceGroup, type ZoneGeometry } from "./sources";
import { useAppStore } from "../stores/app";
import { useScreenStore } from "../mapscreen/screenStore";
import { useWorldSwitch } from "../mapscreen/worldSwitch";
import { useSyncedCharactersStore } from "../bot/characters";
import { readCharacters } from "../zaapTour/tour";
import { PANES, type DrawingEngine, type EngineItem, type EngineLayer } from "./engine";
import { PLAYER_FIGURE, playerCell, playerElement, playerTip, tourFallback } from "./player";
import { useZaapTourView } from "../zaapTour/open";
import { useRevealState } from "./revealState";
import { SequenceTipFacts } from "./SequenceTipFacts";
import { badgeSprite, discSprite, gaugeSprite, haloSprite, pictureSprite, prerendered, tileSprite, transportSprite } from "./sprites";
import { HUNT_ROOMS, huntRoomPicture, type HuntRoom } from "../hunts/places";
import { hideTooltip, showTooltip } from "./tooltips";
import { useSequenceTrace } from "./useSequenceTrace";
import { OpenSequenceLayer } from "./OpenSequenceLayer";
import { TracePreview } from "./TracePreview";
import { useTourLayer, useTourZaapMaps, useZaapTourShown } from "../zaapTour/useTourLayer";
import CircuitLayers from "./CircuitLayers";
import DungeonMarkers from "./DungeonMarkers";
import { prefetchDoorRooms } from "./doorPrefetch";
import { useMapZoom } from "./useMapZoom";

type Json = Record<string, unknown>;

const SEQUENCE_ACCENT = "hsl(142 71% 45%)";
const REVEAL_ICON = 22;
/** Other sequence markers while one is hovered. */
const MARKER_DIMMED = 0.35;
/** The halo of a hovered marker the launch modifier would start. */
const LAUNCH_HALO = "#3b82f6";
const TRACE_HOVER_MS = 75;

export interface MapLayersProps {
  map: L.Map;
  engine: DrawingEngine;
  world: number;
  level: number;
  shown: Set<string> | null;
  zones: Map<number, ZoneGeometry>;
  doors: LevelDoor[];
  groups: PlaceGroup[];
  places: string[] | null;
  /** The map's marker stacks: every point layer publishes its points there. */
  stacks?: StackStore;
}

const NO_STACKS = createStackStore();
const NO_CELLS: ReadonlySet<string> = new Set();

/** The walk preview's tint: none (red), past the step limit (amber), fine (green). */
const PREVIEW_FILL: Record<WalkPreview["kind"], string> = { none: "rgba(239, 68, 68, 0.45)", over: "rgba(245, 158, 11, 0.45)", ok: "rgba(34, 197, 94, 0.4)" };
const PREVIEW_RESOURCE_FILL = "rgba(250, 204, 21, 0.5)";

export default function MapLayers({ map, engine, world, level, shown, zones, doors, groups, places, stacks = NO_STACKS }: MapLayersProps) {
  const { i18n } = useTranslation();
  const locale = i18n.language || "fr";
  // one function per language, so the layers re-register only when the language changes
  const t = useMemo(() => (key: string, values?: Record<string, string | number>) => translate(i18n, key, values), [i18n, locale]); // eslint-disable-line react-hooks/exhaustive-deps
  const say = (r: TextRef) => ("text" in r ? r.text : t(r.key, r.values));
  // the layers' tooltip is the map's point tooltip: it shows over the cell's
  const tipAt = (ll: L.LatLngExpression, title: string, lines: string[] = [], badge?: string, owner?: string, body?: ReactNode) =>
    showTooltip("layer", { anchor: ll, title, lines, badge, owner, body, offset: { x: 14, y: 14 } });
  useEffect(() => () => hideTooltip("layer"), [map]);
  const inside = level !== 0;
  // points folded into a stack are drawn by the stack, not by their layer
  const folded = useStore(stacks.store, (s) => s.folded);
  const unfolded = <T extends { key: string }>(items: T[]): T[] => (folded.size ? items.filter((i) => !folded.has(i.key)) : items);
  const [hoveringMarker, setHoveringMarker] = useState(false);
  // points of interest dim (and let the pointer through) while an entity is hovered, here or on the
  // screen, unless a circuit is being built or configured
  const entityHovered = useScreenStore((st) => st.hoveredEntity !== null) || hoveringMarker;
  const circuitEditing = useCircuitView((s) => s.open);
  const poisDimmed = poiDimmed(entityHovered, circuitEditing);

  // ---- level cells: the rooms' pictures over the level tone, the rest of the view in shade ----
  // Rooms are drawn as their pictures arrive: those there for the level's first paint at once, the
  // later ones fading in; the tone eases towards the mean of the colours known so far.
  type RoomCell = { x: number; y: number; picture: HTMLImageElement | null; colour: Rgb; arrivedAt: number | null };
  const [rooms, setRooms] = useState<{ key: string; cells: RoomCell[]; tone: ToneTween; paintedAt: number } | null>(null);
  const roomsKey = inside && shown ? `${world}:${level}:${[...shown].sort().join(";")}` : "";
  useEffect(() => {
    if (!roomsKey || !shown) return setRooms(null);
    let live = true;
    let paintedAt: number | null = null;
    const cells = [...shown].map((k) => k.split(",").map(Number) as [number, number]);
    const arrived: ({ picture: HTMLImageElement | null; colour: Rgb | null; at: number } | null)[] = cells.map(() => null);
    const publish = () => {
      if (!live) return;
      const now = performance.now();
      paintedAt ??= now;
      const raw = arrived.map((r) => r?.colour ?? null);
      const colours = roomColours(raw);
      const painted = paintedAt;
      setRooms((prev) => ({
        key: roomsKey,
        cells: cells.map(([x, y], i) => ({ x, y, picture: arrived[i]?.picture ?? null, colour: colours[i]!, arrivedAt: arrived[i]?.at ?? null })),
        tone: retarget(prev?.tone ?? null, levelTone(raw), now),
        paintedAt: painted,
      }));
    };
    void (async () => {
      let ids: Record<string, unknown> = {};
      try {
        ids = ((await backendApi.resolveOutdoorMapIdsFromCoords(cells, world, level)) ?? {}) as Record<string, unknown>;
      } catch (err) {
        console.warn("⚠️ Cartes du niveau indisponibles :", err);
      }
      if (!live) return;
      cells.forEach(([x, y], i) => {
        const id = ids[cellKey(x, y)];
        const room = typeof id === "string" || typeof id === "number" ? loadRoom(mapPictureUrl(id)) : Promise.resolve({ picture: null, colour: null });
        void room.then((r) => {
          arrived[i] = { picture: r.picture, colour: r.colour, at: performance.now() };
          if (paintedAt !== null) publish();
        });
      });
      // the first paint comes a frame later: pictures already decoded are in it at once
      requestAnimationFrame(publish);
    })();
    return () => {
      live = false;
    };
  }, [roomsKey]); // eslint-disable-line react-hooks/exhaustive-deps
  // while the tone or a room still moves the layer repaints every frame; a render after the
  // longest of them settles it
  const [, settle] = useState(0);
  const roomsMoving = !!rooms && lookMoving(rooms.tone, rooms.cells.map((c) => c.arrivedAt), rooms.paintedAt, performance.now());
  useEffect(() => {
    if (!roomsMoving) return;
    const id = setTimeout(() => settle((n) => n + 1), Math.max(ROOM_TIMING.toneMs, ROOM_TIMING.fadeMs) + 20);
    return () => clearTimeout(id);
  }, [roomsMoving, rooms]);
  useEffect(() => {
    if (!rooms || rooms.key !== roomsKey) return;
    const { cells, tone: tween, paintedAt } = rooms;
    return engine.register("level-rooms", {
      plane: "veil",
      items: [],
      frame: roomsMoving,
      draw(ctx, toPoint, clock) {
        const now = clock.now;
        const tone = toneAt(tween, now);
        const { width, height } = canvasSize(ctx);
        // the view minus the cells, in the tone at 30 %
        ctx.beginPath();
        ctx.rect(0, 0, width, height);
        eachCellRect(ctx, toPoint, cells, (x, y, w, h) => ctx.rect(x, y, w, h));
        ctx.fillStyle = css(tone, 0.3);
        ctx.fill("evenodd");
        // a soft glow of each room's colour
        eachCellRect(ctx, toPoint, cells, (x, y, w, h, c) => {
          const g = ctx.createRadialGradient(x + w / 2, y + h / 2, 0, x + w / 2, y + h / 2, 1.25 * Math.max(w, h));
          g.addColorStop(0, css(c.colour, 1, 0.17));
          g.addColorStop(1, css(c.colour, 1, 0));
          ctx.fillStyle = g;
          ctx.fillRect(x - w, y - h, 3 * w, 3 * h);
        });
        // inside the cells: the tone at 50 %, then each room's picture with half a cell of margin
        ctx.save();
        ctx.beginPath();
        eachCellRect(ctx, toPoint, cells, (x, y, w, h) => ctx.rect(x, y, w, h));
        ctx.clip();
        ctx.fillStyle = css(tone, 0.5);
        ctx.fillRect(0, 0, width, height);
        const alpha = ctx.globalAlpha;
        eachCellRect(ctx, toPoint, cells, (x, y, w, h, c) => {
          if (!c.picture) return;
          ctx.globalAlpha = alpha * roomAlpha(c.arrivedAt, paintedAt, now);
          ctx.drawImage(c.picture, x - w / 2, y - h / 2, 2 * w, 2 * h);
        });
        ctx.globalAlpha = alpha;
        ctx.restore();
        // borders between rooms
        ctx.strokeStyle = "rgba(255, 255, 255, 0.12)";
        ctx.lineWidth = 1;
        eachCellRect(ctx, toPoint, cells, (x, y, cw, ch) => ctx.strokeRect(x + 0.5, y + 0.5, cw - 1, ch - 1));
      },
    });
  }, [engine, rooms, roomsKey, roomsMoving]);

  // ---- zone veil: the hovered cell's zone, on the exterior with no entity open ----
  const building = useSequenceBuilderStore((s) => s.mode !== "idle");
  const viewing = useViewedSequence((s) => s.id !== null);
  const circuitOpen = useCircuitView((s) => s.open);
  // ---- the builder's own trace, inside levels too; its loop closed, it carries the arrival badge ----
  const builderSteps = useSequenceBuilderStore((s) => s.steps);
  const builderClosed = useSequenceBuilderStore((s) => s.loopClosed);
  const builderTrace = useMemo(() => ({ builder: builderSteps.map((s) => ({ map: s.map_id, x: s.pos_x, y: s.pos_y, level: s.level, harvest: s.harvest })) }), [builderSteps]);
  const builderTraces = useSequenceTrace({
    engine, world, level, ids: building && builderSteps.length ? ["builder"] : [], startLabel: t("sequence.builderStartLabel"), arrivalLabel: t("sequence.builderArrivalLabel"),
    steps: builderTrace, layerKey: "builder-trace", closed: builderClosed && builderSteps.length >= 2, grow: false,
  });
  useEffect(() => {
    if (!TEST_HOOKS) return;
    const el = map.getContainer();
    const arrival = builderClosed && builderTraces.some((tr) => tr.start !== null);
    el.dataset.builderRoute = JSON.stringify({ cells: builderTraces.reduce((n, tr) => n + tr.cells.length, 0), arrival });
    return () => void delete el.dataset.builderRoute;
  }, [map, builderTraces, builderClosed]);
  const [hoveredZone, setHoveredZone] = useState<number | null>(null);
  useEffect(() => {
    const geo = zones.get(level);
    if (!geo) return;
    const move = (e: L.LeafletMouseEvent) => {
      // not while a button is held: a drag moves the map under the pointer
      if ((e.originalEvent as MouseEvent).buttons !== 0) return setHoveredZone(null);
      const [x, y] = cellAt(e.latlng.lat, e.latlng.lng);
      setHoveredZone(geo.zoneOfCell.get(cellKey(x, y)) ?? null);
    };
    const out = () => setHoveredZone(null);
    map.on("mousemove", move);
    map.on("mouseout movestart", out);
    return () => {
      map.off("mousemove", move);
      map.off("mouseout movestart", out);
      setHoveredZone(null);
    };
  }, [map, zones, level]);
  // the builder's zone mode keeps the veil: it tells what a click on the zone would add
  const builderMode = useSequenceBuilderStore((s) => (s.mode === "idle" ? "off" : s.builderMode));
  const selectedZones = useSequenceBuilderStore((s) => s.selectedZones);
  const closedZones = useWorldmapData((s) => s.closedSubareaIds);
  const veiledZone = hoveredZone !== null && layerShown("zoneVeil", { ...BASE_CONTEXT, level, hoveringZone: true, entityFocused: viewing || circuitOpen, sequenceBuilder: builderMode, circuitBuilder: circuitOpen }) ? hoveredZone : null;
  const zoneTraced = useMemo(() => (builderMode === "zone" ? new Set(builderSteps.filter((s) => (s.level ?? 0) === level).map((s) => cellKey(s.pos_x, s.pos_y))) : null), [builderMode, builderSteps, level]);
  const veil = useMemo(() => {
    const cells = veiledZone === null ? undefined : zones.get(level)?.cellsOfZone.get(veiledZone);
    if (!cells?.length) return null;
    return zoneVeil({
      cells, builder: builderMode, traced: zoneTraced ?? new Set(), steps: builderSteps.length, maxSteps: MAX_STEPS,
      selected: selectedZones.some((z) => (typeof z === "number" ? z : z.subareaId) === veiledZone), closed: closedZones.has(veiledZone!),
    });
  }, [veiledZone, zones, level, builderMode, zoneTraced, builderSteps.length, selectedZones, closedZones]);
  useEffect(() => {
    if (!veil) return;
    const el = map.getContainer();
    if (TEST_HOOKS) el.dataset.zoneVeil = JSON.stringify({ look: veil.look, cells: veil.cells.length });
    const off = engine.register("zone-veil", { plane: "veil", items: [], draw: (ctx, toPoint) => paintTints(ctx, toPoint, [{ cells: asCells(veil.cells), ...ZONE_VEIL_TINT[veil.look] }]) });
    return () => {
      off();
      if (TEST_HOOKS) delete el.dataset.zoneVeil;
    };
  }, [engine, map, veil]);

  // ---- seasonal veil (not during a zaap tour) ----
  const zaapTour = useZaapTourShown();
  const closures = useWorldmapData((s) => s.seasonalClosures);
  const [eventNames, setEventNames] = useState<Map<number, string>>(new Map());
  useEffect(() => {
    const ids = closures.map((c) => Number((c as Json).nameId ?? (c as Json).eventNameId)).filter((n) => Number.isFinite(n));
    if (!ids.length) return;
    // a failure is logged by the reader; the badges then name no event
    gameTextRows(ids, "⚠️ Noms des événements indisponibles :")
      .then((rows) => setEventNames(new Map(ids.map((id) => [id, textIn(rows.get(id), locale)]))))
      .catch(() => {});
  }, [closures, locale]);
  useEffect(() => {
    const geo = zones.get(0);
    if (inside || zaapTour || !geo || !closures.length) return;
    const veils = closures.map((c, i) => {
      const cells = (c.subareaIds ?? []).flatMap((z) => geo.cellsOfZone.get(z) ?? []);
      if (!cells.length) return null;
      const mx = cells.reduce((s, [x]) => s + x, 0) / cells.length, my = cells.reduce((s, [, y]) => s + y, 0) / cells.length;
      const anchor = cells.reduce((b, c2) => (Math.hypot(c2[0] - mx, c2[1] - my) < Math.hypot(b[0] - mx, b[1] - my) ? c2 : b));
      const name = eventNames.get(Number((c as Json).nameId ?? (c as Json).eventNameId)) ?? "";
      const unreleased = c.unreleased === true;
      const label = (unreleased ? t("availability.unreleasedBadge") : t("availability.seasonalBadge")).toLocaleUpperCase();
      return { key: `closure-${i}`, cells, anchor, unreleased, name, label };
    }).filter((v): v is NonNullable<typeof v> => v !== null);
    const tints = veils.map((v) => ({ cells: asCells(v.cells), fill: SEASONAL_VEIL }));
    const offVeil = engine.register("seasonal-veil", {
      plane: "veil",
      items: [],
      draw: (ctx, toPoint) => paintTints(ctx, toPoint, tints),
    });
    const offBadges = engine.register("seasonal-badges", {
      plane: "poi",
      items: veils.map((v) => ({ key: v.key, latlng: cellCentre(v.anchor[0], v.anchor[1]), sprite: badgeSprite(v.label), hittable: true })),
      onEnter: (item) => {
        const v = veils.find((w) => w.key === item.key)!;
        if (v.unreleased) tipAt(item.latlng, t("availability.unreleasedBadge"), [t("map.unreleasedClosure.desc")]);
        else tipAt(item.latlng, t("map.seasonalClosure.title"), [v.name ? t("map.seasonalClosure.descNamed", { event: v.name }) : t("map.seasonalClosure.desc")]);
      },
      onLeave: () => hideTooltip("layer"),
    });
    return () => {
      offVeil();
      offBadges();
    };
  }, [engine, zones, closures, eventNames, inside, zaapTour, t]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- banks, auction houses, hunt rooms, usable transports ----
  const bench = useBenchHooks();
  const huntRooms = bench.huntRooms ?? HUNT_ROOMS;
  const [pois, setPois] = useState<{ banks: Json[]; houses: Json[]; transports: TransportItem[]; names: Map<number, string> }>({ banks: [], houses: [], transports: [], names: new Map() });
  const [verdict, setVerdict] = useState<Verdict | undefined>(() => storedVerdict(localStorage, world));
  const botState = useBotStore((s) => s.botState);
  const transportPick = useTransportPick((s) => s.pick);
  const pointPick = usePointPick((s) => s.pick);
  const pickKind = pointPick?.kind ?? null;
  const tourZaaps = useTourZaapMaps();
  useEffect(() => {
    let live = true;
    const roomsHere = huntRooms.filter((r) => r.worldMap === world) as unknown as Json[];
    void Promise.all([bankPois(world), auctionHousePois(world), transportNetwork(world)]).then(async ([banks, houses, net]) => {
      const ids = [...banks, ...net.items, ...roomsHere].flatMap((r) => [r.areaNameId, r.nameId, r.zoneNameId].map(Number).filter((n) => Number.isFinite(n) && n > 0));
      const rows = ids.length ? await gameTextRows(ids, "⚠️ Noms des points indisponibles :") : new Map();
      if (live) setPois({ banks, houses: houses.filter((h) => SHOWN_AUCTION_KINDS.has(String(h.kind ?? "resources"))), transports: net.items as unknown as TransportItem[], names: new Map(ids.map((id) => [id, textIn(rows.get(id), locale)])) });
    }).catch((err: unknown) => console.error("❌ Erreur chargement des transports:", err));
    return () => {
      live = false;
    };
  }, [world, locale, huntRooms]);
  useEffect(() => {
    const stored = storedVerdict(localStorage, world);
    setVerdict(stored);
    if (botState !== "stopped") return;
    let live = true;
    const fallback = setTimeout(() => live && setVerdict((v) => (v === undefined ? (stored === undefined ? null : stored) : v)), VERDICT_FALLBACK_MS);
    (backendApi.computeUsableTransports(world) as Promise<unknown>).then(
      (answer) => {
        const v = readVerdict(answer);
        if (v === undefined) throw new Error("réponse illisible");
        localStorage.setItem(USABLE_TRANSPORTS_KEY(world), JSON.stringify(v));
        if (live) setVerdict(v);
      },
      (err: unknown) => console.warn("[usable-transports] verdict indisponible :", err),
    ).catch((err: unknown) => console.warn("[usable-transports] verdict indisponible :", err));
    return () => {
      live = false;
      clearTimeout(fallback);
    };
  }, [world, botState]);
  useEffect(() => {
    const nameOf = (r: Json) => pois.names.get(Number(r.areaNameId ?? r.nameId)) ?? "";
    const items: (EngineItem & { title: string })[] = [];
    for (const b of pois.banks) {
      const c = cellOf(b.coords);
      // during a bank pick the banks take the click and the other points are greyed and inert
      if (c) items.push({ key: `bank-${String(b.id)}`, latlng: cellCentre(c[0], c[1]), sprite: discSprite("#a78bfa", 24, "🏦"), hittable: true, ...(pickKind === "bank" ? { clickable: true } : {}), hoverScale: pickKind === "bank" ? 1.25 : 1.1, title: say(bankName(nameOf(b), c)) });
    }
    const bankPick = pickKind === "bank";
    for (const h of pois.houses) {
      const c = cellOf(h.coords);
      const kind = String(h.kind ?? "resources");
      if (c) items.push({ key: `ah-${String(h.id)}`, latlng: cellCentre(c[0], c[1]), sprite: discSprite(bankPick ? "#6b7280" : "#d4a017", 24, "⚖"), hittable: true, hoverScale: bankPick ? 1 : 1.1, alpha: bankPick ? 0.45 : 1, title: t(`map.auctionHouse.kind.${kind}`), picto: auctionHousePicto(kind, h.pictoGfx as number | null) } as EngineItem & { title: string });
    }
    // hunt rooms: the hunts' chest pictograms, named after their place
    for (const r of huntRooms) {
      if (r.worldMap !== world) continue;
      const [x, y] = r.coords;
      const fallback = prerendered("hunt-room", () => discSprite(bankPick ? "#6b7280" : "#f97316", 24, "🧰"));
      items.push({ key: `hunt-${r.mapId}`, latlng: cellCentre(x, y), sprite: pictureSprite(huntRoomPicture(r), 24, fallback), hittable: true, hoverScale: bankPick ? 1 : 1.1, alpha: bankPick ? 0.45 : 1, title: pois.names.get(r.nameId) || t("hunt.marker.fallbackName") });
    }
    for (const tr of shownTransports(pois.transports, verdict, zaapTour, tourZaaps)) {
      const c = cellOf(tr.coords);
      if (!c) continue;
      const name = say(transportName(tr, pois.names.get(Number(tr.nameId ?? tr.hintId)) ?? "", (k) => i18n.exists(k)));
      // during the builder's transport pick, the transports it does not offer are greyed and inert
      const offered = !bankPick && transportOffered(transportPick, c);
      items.push({ key: `tr-${String(tr.id)}`, latlng: cellCentre(c[0], c[1]), sprite: transportSprite(tr.type, tr.transport_subtype, offered), hittable: true, clickable: offered, hoverScale: offered ? 1.1 : 1, alpha: offered ? 1 : 0.45, title: name });
    }
    // a click on a point, drawn or folded into a stack, goes to the pick under way
    const pickPoint = (key: string, latlng: L.LatLngExpression) => {
      const ll = L.latLng(latlng);
      const cell: [number, number] = [Math.floor(ll.lng / CELL_WIDTH), Math.floor(-ll.lat / CELL_HEIGHT)];
      const bank = usePointPick.getState().pick;
      if (bank?.kind === "bank" && key.startsWith("bank-")) return bank.choose?.({ cell });
      const pick = useTransportPick.getState().pick;
      if (pick?.choose && key.startsWith("tr-")) pick.choose(cell);
    };
    const inPick = !!transportPick || bankPick;
    publishPoints(stacks, "map-points", items.map((i) => {
      const pickable = inPick && i.clickable === true && (i.key.startsWith("tr-") || i.key.startsWith("bank-"));
      return { key: i.key, latlng: i.latlng, rank: RANKS.mapPoint, subRank: mapPointSubRank(i.key.startsWith("bank") ? "bank" : i.key.startsWith("ah") ? "auctionHouse" : i.key.startsWith("hunt") ? "huntRoom" : "transporter"), icon: i.key.startsWith("bank") ? "🏦" : i.key.startsWith("ah") ? "⚖" : i.key.startsWith("hunt") ? "🧰" : "⛵", tooltip: i.title, ...(inPick ? { pickable, faded: !pickable } : {}) };
    }));
    const byKey = new Map(items.map((i) => [i.key, i]));
    stacks.onSatelliteClick("map-points", (key) => {
      const it = byKey.get(key);
      if (it) pickPoint(key, it.latlng);
    });
    // dimmed points are seen through: the pointer reaches what lies under them
    const drawn = unfolded(items).map((i) => (poisDimmed ? { ...i, hittable: false } : i));
    if (!drawn.length) return;
    return engine.register("map-points", {
      plane: "poi",
      items: drawn,
      alpha: poisDimmed ? DIMMED_POI_OPACITY : 1,
      onEnter: (item) => {
        const c = item.key;
        const it = items.find((i) => i.key === c)!;
        const ll = L.latLng(item.latlng);
        tipAt(ll, it.title, [`[${Math.floor(ll.lng / CELL_WIDTH)}, ${Math.floor(-ll.lat / CELL_HEIGHT)}]`]);
      },
      onLeave: () => hideTooltip("layer"),
      onClick: (item) => pickPoint(item.key, item.latlng),
    });
  }, [engine, pois, verdict, poisDimmed, folded, zaapTour, tourZaaps, t, transportPick, pickKind, huntRooms]); // eslint-disable-line react-hooks/exhaustive-deps
  // a pick starts centred on the block's bank, departure or sequence, and Escape ends it
  const pickBlock = transportPick ? `tr|${transportPick.blockId}` : pointPick ? `${pointPick.kind}|${pointPick.blockId}` : null;
  useEffect(() => {
    const centre = useTransportPick.getState().pick?.centre ?? usePointPick.getState().pick?.centre;
    if (pickBlock && centre) map.panTo(cellCentre(centre[0], centre[1]));
  }, [pickBlock]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!pickBlock) return;
    // taken first and marked handled: the Escape that ends a pick does not also leave the editor
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || document.querySelector("[role=dialog],[role=alertdialog]")) return;
      e.preventDefault();
      endMapPicks();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [pickBlock]);

  // ---- the zaap tour ----
  useTourLayer({
    engine, container: map.getContainer(), world, inside, transports: pois.transports, t, locale,
    nameOf: (tr) => say(transportName(tr, pois.names.get(Number(tr.nameId ?? tr.hintId)) ?? "", (k) => i18n.exists(k))),
    tipAt: (ll, title, lines) => tipAt(ll, title, lines),
    clearTip: () => hideTooltip("layer"),
  });

  // ---- the builder's walk preview: the walk the next click would add ----
  const preview = useBuilderPreview((s) => s.preview);
  useEffect(() => {
    // the walk's cells, then those of them holding a resource of the filter
    const layer =
      preview &&
      tintedCells([
        { cells: preview.cells.map(([x, y]) => ({ x, y })), fill: PREVIEW_FILL[preview.kind] },
        { cells: (preview.resourceCells ?? []).map(([x, y]) => ({ x, y })), fill: PREVIEW_RESOURCE_FILL },
      ]);
    return layer ? engine.register("builder-preview", layer) : undefined;
  }, [engine, preview]);

  // ---- doors ----
  // the start cells of the world's sequences: a door there is already traversed
  const worldSequences = useWorldmapData((s) => s.sequences);
  const sequenceStarts = useMemo(() => new Set(worldSequences.filter((s) => s.world_map === undefined || Number(s.world_map) === world).flatMap((s) => {
    const c = cellOf(s.start_coords);
    return c ? [cellKey(c[0], c[1])] : [];
  })), [worldSequences, world]);
  const levelCount = useMemo(() => new Set([0, ...doors.map((d) => d.level), ...doors.map((d) => d.targetLevel)]).size, [doors]);
  useEffect(() => {
    if (levelCount < 2) return publishPoints(stacks, "doors", []);
    const groupsShown = level === 0 ? null : new Set(chosenGroups(level, groups, places).map((g) => g.id));
    const list = shownDoors(doors, level, groupsShown);
    if (!list.length) return publishPoints(stacks, "doors", []);
    const byKey = new Map(list.map((d, i) => [`door-${i}-${d.mapId}`, d]));
    const looks = new Map([...byKey].map(([key, d]) => [key, doorLook(d, d.level === 0 ? sequenceStarts : NO_CELLS, building && builderPassedDoor(d, builderSteps))]));
    publishPoints(stacks, "doors", [...byKey].map(([key, d]) => ({ key, latlng: cellCentre(d.x, d.y), rank: RANKS.mapPoint, subRank: mapPointSubRank("door"), icon: DOOR_LOOKS[looks.get(key)!].glyph, tooltip: t(DOOR_TEXTS[doorKind(d)].badge) })));
    if (TEST_HOOKS) map.getContainer().dataset.doorLooks = JSON.stringify(Object.fromEntries([...byKey].map(([key, d]) => [`${d.x},${d.y}`, looks.get(key)])));
    return engine.register("doors", {
      plane: "poi",
      items: [...byKey].filter(([key]) => !folded.has(key)).map(([key, d]) => {
        const look = DOOR_LOOKS[looks.get(key)!];
        return { key, latlng: cellCentre(d.x, d.y), sprite: prerendered(`door|${looks.get(key)}`, () => discSprite(look.fill, look.side, look.glyph)), hittable: true, clickable: !d.conditioned, hoverScale: 1.1 };
      }),
      onEnter: (item) => {
        const d = byKey.get(item.key)!;
        const texts = DOOR_TEXTS[doorKind(d)];
        // the rooms behind the door are readied while the pointer is on it
        if (!d.conditioned) void prefetchDoorRooms(d, groups, world);
        // in the builder the door says what a click adds, and how many steps lie behind it
        const builder = useSequenceBuilderStore.getState();
        const b = builderDoorLines(d, builder, groups);
        // a preview of the target: the builder's trace behind the door, else the door's map from the
        // game-database service (left out if it cannot load)
        const traced = b && b.traced > 0 ? builderDoorPreview(d, builder.steps, groups) : null;
        const preview = traced ? <TracePreview cells={traced.cells} trace={traced.trace} /> : <img className="pm-door-preview" data-testid="door-preview" src={mapPictureUrl(d.mapId)} alt="" onError={(e) => void (e.currentTarget.style.display = "none")} />;
        const lines = [
          ...(b && b.traced > 0 ? [t("sequence.builderDoorTraced", { count: b.traced })] : []),
          `[${d.x}, ${d.y}]`,
          ...(b?.action ? [t(b.action), `Alt — ${t(b.viewOnly!)}`] : [t(texts.action)]),
        ];
        tipAt(item.latlng, t(texts.badge), lines, undefined, undefined, preview);
      },
      onLeave: () => hideTooltip("layer"),
      onClick: (item, e) => {
        const d = byKey.get(item.key)!;
        if (d.conditioned) return;
        hideTooltip("layer");
        const cross = () => useAppStore.getState().crossDoor(d, d.arrival);
        // the builder's free mode takes the door as a step (its own chunk, loaded with the builder)
        if (useSequenceBuilderStore.getState().mode === "idle") return cross();
        void import("../routes/builderMap").then((m) => m.builderDoorClicked(d, e)).then((taken) => void (taken || cross()));
      },
    });
  }, [engine, doors, groups, places, level, levelCount, folded, world, t, sequenceStarts, building, builderSteps]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- sequence markers ----
  const sequences = useWorldmapData((s) => s.sequences);
  const locked = useWorldmapData((s) => s.seasonalSequenceIds);
  const visible = useMapFilter((s) => s.visibleIds.sequence ?? null);
  useEffect(() => {
    void useWorldmapData.getState().loadSequences();
  }, []);
  /** Hands a marker to a sequence pick under way (its first open sequence); false when none is. */
  const pickSequence = (m: { cell: readonly [number, number]; sequences: { id: string }[] }): boolean => {
    const pick = usePointPick.getState().pick;
    if (pick?.kind !== "sequence") return false;
    const seasonal = useWorldmapData.getState().seasonalSequenceIds;
    const open = m.sequences.find((s) => !seasonal.has(s.id)) ?? m.sequences[0];
    pick.choose?.({ cell: [m.cell[0], m.cell[1]], sequenceId: open?.id });
    return true;
  };
  // sequence markers belong to mode "sequence" (and to the circuit editor, for its picks); an open
  // sequence takes their place with its own marker, unless the circuit editor is asking for a sequence
  const mapMode = useScreenStore((s) => s.mapMode);
  const markerMode = layerShown("sequenceMarkers", { ...BASE_CONTEXT, mode: mapMode, circuitBuilder: circuitOpen, sequenceOpen: viewing, sequencePick: pickKind === "sequence" });
  const markers = useMemo(() => {
    if (!markerMode && !bench.sequences) return [];
    const own: (MarkerSequence & { name: string; pending?: boolean })[] = bench.sequences
      ? benchSequences(bench.sequences)
      : sequences
          .filter((s) => s.world_map === undefined || Number(s.world_map) === world)
          .map((s) => ({ id: String(s.id), name: String(s.name), start: cellOf(s.start_coords), pending: s.cloud_pending === true }));
    return sequenceMarkers(own, visible && !bench.sequences ? new Set(visible) : null);
  }, [sequences, visible, world, bench.sequences, markerMode]);
  // published apart from the drawing: a change of the folded points only redraws
  useEffect(() => {
    const seqPick = pickKind === "sequence";
    publishPoints(stacks, "sequences", inside ? [] : markers.map((m) => ({ key: `seq-${m.key}`, latlng: cellCentre(m.cell[0], m.cell[1]), rank: RANKS.entity, icon: "↻", tooltip: say(markerTitle(m)), ...(seqPick ? { pickable: true } : {}) })));
    const byKey = new Map(markers.map((m) => [`seq-${m.key}`, m]));
    stacks.onSatelliteClick("sequences", (key) => {
      const m = byKey.get(key);
      if (m) pickSequence(m);
    });
  }, [markers, inside, t, pickKind]); // eslint-disable-line react-hooks/exhaustive-deps
  // the items stay while only the folded points change: the engine keeps their paint order
  const held = useLaunchModifier();
  const sequenceItems = useMemo(() => {
    const tile = (glyph: string) => prerendered(`seq|${glyph}`, () => tileSprite(SEQUENCE_ACCENT, glyph));
    const byKey = new Map(markers.map((m) => [`seq-${m.key}`, m]));
    // the markers the launch modifier would start: hovered, they wear the launch halo
    const launchable = new Set<string>();
    const items: EngineItem[] = markers.map((m) => {
      const key = `seq-${m.key}`;
      const look = sequenceMarkerLook({ held, circuitBuilder: circuitOpen, firstLocked: locked.has(m.sequences[0]!.id), allLocked: m.sequences.every((s) => locked.has(s.id)) });
      if (look.launch) launchable.add(key);
      return { key, latlng: cellCentre(m.cell[0], m.cell[1]), sprite: tile(look.glyph), hittable: true, clickable: look.cursor === "pointer", hoverScale: 1.25 };
    });
    return { byKey, items, launchable };
  }, [markers, locked, held, circuitOpen]);
  // the hovered marker's sequences, 75 ms after the pointer settles on it: their trace is drawn
  const [traced, setTraced] = useState<string[]>([]);
  // the open sequence is drawn by its own layer (inside levels too); a hovered one beside it outside
  const openSequence = useViewedSequence((s) => s.id);
  const tracedIds = useMemo(() => (inside ? [] : traced.filter((id) => id !== openSequence)), [openSequence, inside, traced]);
  const traces = useSequenceTrace({ engine, world, level, ids: tracedIds, startLabel: t("sequence.builderStartLabel"), arrivalLabel: t("sequence.builderArrivalLabel") });
  useEffect(() => {
    if (!TEST_HOOKS) return;
    const el = map.getContainer();
    el.dataset.sequenceTrace = String(traces.reduce((n, tr) => n + tr.cells.length, 0));
    return () => void delete el.dataset.sequenceTrace;
  }, [map, traces]);
  useEffect(() => {
    if (inside || !markers.length) return;
    const { byKey, items, launchable } = sequenceItems;
    let hoverTimer: ReturnType<typeof setTimeout> | undefined;
    // hovering a marker dims the layer (one tween, whatever the count) and draws the hovered one
    // again at full strength over it
    let offHovered = () => {};
    // a pointer leaving a marker after the layer went away (a sequence opened by the click) must not
    // bring the layer back
    let live = true;
    const dim = (hovered: EngineItem | null) => {
      offHovered();
      if (!live) return;
      layer.alpha = hovered ? MARKER_DIMMED : 1;
      engine.register("sequences", layer);
      if (hovered) {
        const sprite = launchable.has(hovered.key) ? haloSprite(hovered.sprite, LAUNCH_HALO) : hovered.sprite;
        offHovered = engine.register("sequence-hovered", { plane: "entity", items: [{ ...hovered, sprite, hittable: false, clickable: false }] });
        if (TEST_HOOKS) el.dataset.sequenceLaunchHalo = String(sprite !== hovered.sprite);
      }
      else offHovered = () => {};
    };
    const el = map.getContainer();
    const layer: EngineLayer = {
      plane: "entity",
      items,
      skipped: folded,
      // the markers painted, for the browser cases
      ...(TEST_HOOKS ? { draw: () => void (el.dataset.sequenceMarkers = String(items.length)) } : {}),
      onEnter: (item) => {
        const m = byKey.get(item.key)!;
        setHoveringMarker(true);
        map.getContainer().classList.add("pm-marker-dim");
        dim(item);
        clearTimeout(hoverTimer);
        hoverTimer = setTimeout(() => setTraced(m.sequences.map((s) => s.id)), TRACE_HOVER_MS);
        // a sequence not yet sent to the cloud says so
        const pending = (q: { pending?: boolean }) => q.pending === true;
        const badge = t("availability.notSyncedBadge");
        tipAt(item.latlng, say(markerTitle(m)), m.sequences.length > 1 ? m.sequences.map((q) => (pending(q) ? `${q.name} · ${badge}` : q.name)) : m.sequences.some(pending) ? [badge] : [], undefined, undefined, <SequenceTipFacts sequences={m.sequences} builder={circuitOpen} t={t} />);
      },
      onLeave: () => {
        setHoveringMarker(false);
        map.getContainer().classList.remove("pm-marker-dim");
        dim(null);
        clearTimeout(hoverTimer);
        setTraced([]);
        hideTooltip("layer");
      },
      onClick: (item, e) => {
        const marker = byKey.get(item.key)!;
        if (pickSequence(marker)) return;
        const first = marker.sequences[0]!;
        if (launchModifierHeld(e, navigator.platform)) {
          if (!locked.has(first.id)) void guardedStart({ name: first.name, mode: "sequence", id: first.id });
        } else entityActions.configure("sequence", first.id, marker.cell);
      },
    };
    const off = engine.register("sequences", layer);
    return () => {
      live = false;
      clearTimeout(hoverTimer);
      offHovered();
      off();
      if (TEST_HOOKS) el.dataset.sequenceMarkers = "0";
    };
  }, [engine, sequenceItems, inside, locked, folded, t]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- the player: a page element on its own pane, a passenger of the stack on its cell ----
  const position = useBotStore((s) => s.playerPosition);
  const where = useWorldSwitch();
  const synced = useSyncedCharactersStore((s) => s.characters);
  const character = useMemo(() => readCharacters(synced)[0] ?? null, [synced]);
  const syncedName = character?.name ?? null;
  const tourOpen = useZaapTourView((s) => s.open);
  const fallback = position ? null : tourFallback(tourOpen, character, Date.now());
  const lastPlace = fallback?.lastPlace ?? false;
  const standsOn = playerCell(fallback?.sighting ?? { position, world: where.playerWorld, level: where.playerLevel, cell: where.playerCell }, { world, level, cells: shown });
  const playerKey = standsOn ? cellKey(standsOn[0], standsOn[1]) : "";
  const passenger = useStore(stacks.store, (s) => !!playerKey && [...s.points.values()].some((list) => list.some((p) => cellKey(p.cell[0], p.cell[1]) === playerKey)));
  useEffect(() => {
    if (!standsOn) return;
    const [x, y] = standsOn;
    const tip = playerTip(t, { cell: standsOn, syncedName, lastPlace });
    const figure = playerElement(tip.title, { lastPlace, passenger });
    const at = cellCentre(x, y);
    figure.addEventListener("mouseenter", () => tipAt(at, tip.title, tip.lines, tip.badge, "player"));
    figure.addEventListener("mouseleave", () => hideTooltip("layer"));
    if (!map.getPane(PANES.playerPosition.pane)) map.createPane(PANES.playerPosition.pane).style.zIndex = String(PANES.playerPosition.level);
    const marker = L.marker(at, {
      pane: PANES.playerPosition.pane,
      icon: L.divIcon({ html: figure, className: "pm-player-host", iconSize: [PLAYER_FIGURE.width, PLAYER_FIGURE.height], iconAnchor: [PLAYER_FIGURE.width / 2, PLAYER_FIGURE.height / 2] }),
      keyboard: false,
      interactive: !passenger,
      title: "",
    }).addTo(map);
    return () => {
      marker.remove();
      hideTooltip("layer", "player");
    };
  }, [map, playerKey, world, level, passenger, syncedName, lastPlace, t]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- custom pins: page elements, their labels as text ----
  const pins = usePins((s) => s.customMarkers);
  useEffect(() => {
    if (!pins.length) return;
    const group = L.layerGroup(
      pins.map((p) =>
        L.marker(cellCentre(p.posX, p.posY), {
          icon: L.divIcon({ html: pinElement(p), className: "pm-pin-host", iconSize: [PIN_SIZE, PIN_SIZE], iconAnchor: [PIN_SIZE / 2, PIN_SIZE] }),
          keyboard: false,
          title: "",
        }).bindPopup(() => pinPopup(p, cellLabel(p.posX, p.posY)), { offset: [0, -PIN_SIZE + 4] }),
      ),
    ).addTo(map);
    return () => void group.remove();
  }, [map, pins]);

  // ---- reveal layer ----
  const [keys, setKeys] = useState<RevealKeys>(NO_REVEAL);
  const onRevealKey = (down: boolean) => (e: KeyboardEvent) =>
    setKeys((s) => {
      const n = revealKeys(s, e.key, down);
      return n.active === s.active && n.blocked === s.blocked && n.held.length === s.held.length ? s : n;
    });
  useWindowKeys(onRevealKey(true), onRevealKey(false), () => setKeys(NO_REVEAL));
  useEffect(() => {
    useRevealState.setState({ active: keys.active });
  }, [keys.active]);
  useEffect(() => () => useRevealState.setState({ active: null }), []);
  const activeTypes = useMapFilter((s) => s.activeTypes);
  const [revealCells, setRevealCells] = useState<{ res: RevealCell[]; fauna: RevealCell[] }>({ res: [], fauna: [] });
  const asked = useRef("");
  useEffect(() => {
    if (!keys.active) return;
    const ask = `${world}:${level}:${keys.active}:${activeTypes.join(",")}`;
    if (asked.current === ask) return;
    asked.current = ask;
    const geo = zones.get(level);
    const keep = (x: number, y: number) => !shown || shown.has(`${x},${y}`);
    if (keys.active === "res") {
      void resourceMarkers(RESOURCE_CATEGORIES, world, level).then((ms) => {
        const cells: RevealCell[] = [];
        for (const m of ms) {
          const types = m.types.filter((ty) => !activeTypes.length || activeTypes.includes(ty.resourceType));
          if (!types.length || !keep(m.x, m.y)) continue;
          const head = types.reduce((a, b) => (b.count > a.count ? b : a));
          cells.push({ x: m.x, y: m.y, key: `${m.x},${m.y}`, zone: geo?.zoneOfCell.get(`${m.x},${m.y}`) ?? null, layer: "res", weight: types.reduce((s, ty) => s + ty.count, 0), head: hashType(head.resourceType), types: types.map((ty) => [hashType(ty.resourceType), ty.count]) });
        }
        setRevealCells((r) => ({ ...r, res: cells }));
      });
    } else if (geo) {
      const { activeMonsters, excludedMonsters } = useMapFilter.getState();
      const passes = (m: number) => !excludedMonsters.includes(m) && (!activeMonsters.length || activeMonsters.includes(m));
      void (backendApi.listSubareaMonsters() as Promise<unknown>).then((answer) => {
        setRevealCells((r) => ({ ...r, fauna: dealFauna(geo.cellsOfZone, monstersBySubarea(answer, passes), keep) }));
      }, (err: unknown) => console.warn("⚠️ Régions indisponibles:", err));
    }
  }, [keys.active, world, level, activeTypes, zones, shown]);
  const benchCells = useMemo(() => (bench.reveal ? benchRevealCells(bench.reveal) : null), [bench.reveal]);
  const layerCells = keys.active ? (benchCells ?? revealCells[keys.active]) : [];
  const plan = useMemo(() => (layerCells.length ? buildRevealPlan(layerCells, (c) => iconBox(c.layer === "res" ? REVEAL_ICON + 8 : REVEAL_ICON + 6), map.getMaxZoom()) : null), [layerCells, map]);
  const zoom = useMapZoom(map);
  useEffect(() => {
    if (!keys.active) return;
    map.getContainer().dataset.reveal = keys.active;
    const cells = layerCells;
    const offExtent = engine.register("reveal-extent", {
      plane: "revealExtent",
      items: [],
      draw(ctx, toPoint) {
        ctx.fillStyle = "rgba(9, 9, 11, 0.6)";
        ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
        ctx.fillStyle = keys.active === "res" ? "rgba(250, 204, 21, 0.22)" : "rgba(239, 68, 68, 0.22)";
        eachCellRect(ctx, toPoint, cells, (x, y, w, h) => {
          ctx.clearRect(x, y, w, h);
          ctx.fillRect(x, y, w, h);
        });
      },
    });
    const icons = plan ? iconsAt(plan, zoom) : [];
    const largest = largestCounts(cells);
    const offIcons = engine.register("reveal-points", {
      plane: "revealTroops",
      items: icons.map(({ cell, group }) => {
        const label = group.length > 1 ? String(Math.min(group.length, 99)) : "";
        // a resource shows its type with a quantity gauge; a monster's sprite is 6 px larger than the icon
        const res = cell.layer === "res" ? resourceIcon(group, largest) : null;
        return {
          key: `rv-${cell.key}`,
          latlng: cellCentre(cell.x, cell.y),
          sprite: res
            ? prerendered(`r|${res.type}|${label}|${Math.round(res.gauge * 20)}`, () => gaugeSprite(discSprite(colourOf(res.type), REVEAL_ICON + 8, label), Math.round(res.gauge * 20) / 20))
            : prerendered(`f|${label}`, () => discSprite("#ef4444", REVEAL_ICON + 6, label)),
          hittable: false,
        };
      }),
    });
    return () => {
      delete map.getContainer().dataset.reveal;
      offExtent();
      offIcons();
    };
  }, [engine, map, keys.active, layerCells, plan, zoom]);

  // ---- grid: every cell border of the world's cells in view, one device pixel wide ----
  const gridBox = useMemo(() => {
    const cells = [...(zones.get(0)?.zoneOfCell.keys() ?? [])].map((k) => k.split(",").map(Number) as [number, number]);
    if (!cells.length) return null;
    const xs = cells.map(([x]) => x), ys = cells.map(([, y]) => y);
    return { minX: Math.min(...xs), maxX: Math.max(...xs) + 1, minY: Math.min(...ys), maxY: Math.max(...ys) + 1 };
  }, [zones]);
  const revealing = keys.active !== null;
  useEffect(() => {
    if (!gridBox) return;
    const dimmed = inside;
    return engine.register("grid", {
      plane: "grid",
      items: [],
      draw(ctx, toPoint) {
        const { width, height, dpr } = canvasSize(ctx);
        const o = toPoint(cellCorner(0, 0)), u = toPoint(cellCorner(1, 1));
        const w = u.x - o.x, h = u.y - o.y;
        const snap = (v: number) => (Math.round(v * dpr - 0.5) + 0.5) / dpr;
        const x0 = Math.max(gridBox.minX, Math.ceil(-o.x / w) - 1), x1 = Math.min(gridBox.maxX, Math.floor((width - o.x) / w) + 1);
        const y0 = Math.max(gridBox.minY, Math.ceil(-o.y / h) - 1), y1 = Math.min(gridBox.maxY, Math.floor((height - o.y) / h) + 1);
        if (x0 > x1 || y0 > y1) return;
        ctx.lineWidth = 1 / dpr;
        ctx.strokeStyle = `rgba(255, 255, 255, ${revealing ? (dimmed ? 0.1 : 0.28) : dimmed ? 0.06 : 0.25})`;
        ctx.setLineDash(revealing ? [2, 3] : []);
        ctx.beginPath();
        const top = o.y + gridBox.minY * h, bottom = o.y + gridBox.maxY * h, left = o.x + gridBox.minX * w, right = o.x + gridBox.maxX * w;
        for (let x = x0; x <= x1; x++) {
          ctx.moveTo(snap(o.x + x * w), Math.max(0, top));
          ctx.lineTo(snap(o.x + x * w), Math.min(height, bottom));
        }
        for (let y = y0; y <= y1; y++) {
          ctx.moveTo(Math.max(0, left), snap(o.y + y * h));
          ctx.lineTo(Math.min(width, right), snap(o.y + y * h));
        }
        ctx.stroke();
        ctx.setLineDash([]);
      },
    });
  }, [engine, gridBox, inside, revealing]);

  return createPortal(
    <>
      <CircuitLayers map={map} engine={engine} world={world} level={level} stacks={stacks} t={t} />
      <DungeonMarkers engine={engine} world={world} level={level} locale={locale} stacks={stacks} t={t} />
      {transportPick && (
        <div className="pm-pick-banner" data-testid="map-pick-banner" data-step={transportPick.step} role="status">
          <span aria-hidden="true">🔒</span> {t("circuit.clickTransportToSelect")}
          {transportPick.step === "destination" && transportPick.departureName && (
            <span className="departure">
              {" · "}
              {t("circuit.departure")} <strong>{transportPick.departureName}</strong>
            </span>
          )}
        </div>
      )}
      {pointPick && (
        <div className="pm-pick-banner" data-testid="map-pick-banner" data-step={pointPick.kind} role="status">
          <span aria-hidden="true">🔒</span> {t(pointPick.kind === "bank" ? "circuit.clickBankToSelect" : "circuit.clickSequenceToSelect")}
        </div>
      )}
      {openSequence && <OpenSequenceLayer map={map} engine={engine} world={world} level={level} id={openSequence} t={t} />}
      {keys.active && (
        <div className="pm-reveal-hint" data-testid="reveal-hint" role="status">
          {keys.active === "res" ? t("sequence.builderResourcesHint") : t("sequence.worldmapFaunaHint")}
        </div>
      )}
    </>,
    map.getContainer(),
  );
}

// ---- benchmark points (browser checks of non-release builds only) ----
type BenchCounts = { sequences: number; reveal: number; huntRooms?: readonly HuntRoom[] };
/** Counts of synthetic sequences and revealed cells set through the page, for the pan benchmarks. */
function useBenchHooks(): BenchCounts {
  const [counts, setCounts] = useState<BenchCounts>({ sequences: 0, reveal: 0 });
  useEffect(() => {
    if (!TEST_HOOKS) return;
    const w = window as unknown as { __pellmoraLayers?: unknown };
    w.__pellmoraLayers = {
      benchSequences: (n: number) => setCounts((c) => ({ ...c, sequences: n })),
      benchReveal: (n: number) => setCounts((c) => ({ ...c, reveal: n })),
      // hunt rooms placed elsewhere than the game's, for a world that does not reach theirs
      huntRooms: (list: HuntRoom[]) => setCounts((c) => ({ ...c, huntRooms: list })),
    };
    return () => void delete w.__pellmoraLayers;
  }, []);
  return counts;
}
/** n cells filling a square around the origin, row by row. */
const benchSquare = (n: number): [number, number][] => {
  const side = Math.ceil(Math.sqrt(n));
  return Array.from({ length: n }, (_, i) => [(i % side) - (side >> 1), Math.floor(i / side) - (side >> 1)]);
};
const benchSequences = (n: number) => benchSquare(n).map(([x, y], i) => ({ id: `bench-${i}`, name: `Séquence ${i}`, start: [x, y] as [number, number] }));
const benchRevealCells = (n: number): RevealCell[] =>
  benchSquare(n).map(([x, y]) => ({ x, y, key: `${x},${y}`, zone: Math.floor(x / 8) * 1000 + Math.floor(y / 8), layer: "res", weight: 1 + ((x * 7 + y * 13) & 7), head: (x * 31 + y) | 0, types: [[(x * 31 + y) | 0, 1]] }));

/**
 * Publishes a layer's points to the marker stacks, once per change of the points themselves:
 * the stacks' folding changes the drawn items, never the published points.
 */
const published = new WeakMap<StackStore, Map<string, string>>();
function publishPoints(stacks: StackStore, layer: string, points: { key: string; latlng: L.LatLngExpression; rank: number; subRank?: number; icon: string | null; tooltip?: string; pickable?: boolean; faded?: boolean }[]): void {
  const list: StackPoint[] = points.map((p) => {
    const ll = L.latLng(p.latlng);
    const pick = p.pickable || p.faded ? { pickable: p.pickable === true, faded: p.faded === true } : {};
    return { key: p.key, cell: [Math.floor(ll.lng / CELL_WIDTH), Math.floor(-ll.lat / CELL_HEIGHT)] as const, rank: p.rank, subRank: p.subRank, tieBreak: p.key, icon: p.icon, tooltip: p.tooltip, ...pick };
  });
  const signature = JSON.stringify(list);
  const seen = published.get(stacks) ?? new Map<string, string>();
  published.set(stacks, seen);
  if (seen.get(layer) === signature) return;
  seen.set(layer, signature);
  stacks.publish(layer, list);
}

/** The doors' icons by look: the traversed one smaller and plainer, the builder's traced one in the builder's green. */
const DOOR_LOOKS: Record<DoorLook, { fill: string; side: number; glyph: string }> = {
  entrance: { fill: "#ec4899", side: 24, glyph: "⌂" },
  exit: { fill: "#0ea5e9", side: 24, glyph: "↑" },
  conditioned: { fill: "#71717a", side: 24, glyph: "⌂" },
  traversed: { fill: "#52525b", side: 18, glyph: "⌂" },
  traced: { fill: "#22c55e", side: 24, glyph: "✓" },
};
/** The zone veil's looks: the plain shade, the zone a click adds, the zone the route can only partly take. */
const ZONE_VEIL_TINT: Record<ZoneVeilLook, Omit<CellTint, "cells">> = {
  shade: { fill: "rgba(28, 28, 31, 0.45)" },
  add: { fill: "rgba(34, 197, 94, 0.28)", outline: "rgba(74, 222, 128, 0.85)" },
  partial: { fill: "rgba(245, 158, 11, 0)", pattern: hatchPattern("245, 158, 11", 0.16, 0.6) },
};
const SEASONAL_VEIL = "rgba(9, 9, 11, 0.55)";
/** [x, y] pairs as the cells the painters take. */
const asCells = (cells: readonly (readonly [number, number])[]) => cells.map(([x, y]) => ({ x, y }));

const hashType = (s: string): number => {
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return h;
};
const colourOf = (n: number): string => `hsl(${((n % 360) + 360) % 360} 70% 45%)`;
