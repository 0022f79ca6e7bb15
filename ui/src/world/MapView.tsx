// The world map view: one world at a time as a tiled picture in flat coordinates (a cell is
// 70 × 50 units), behind a loading veil until every tile answered; the camera kept within the
// world's bounds; the world panel, the level selector, the cell hover and the marker stacks.
// Loaded on demand: nothing of it (nor leaflet) is in the boot bundle.
import L from "leaflet";
import "leaflet/dist/leaflet.css";
import "./map.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { TEST_HOOKS } from "../config";
import { useT } from "../i18n";
import { textIn, type GameTextRow } from "../i18n/gameTexts";
import { useAppStore } from "../stores/app";
import { mapControls, type CellDrag, type MapCamera } from "./controls";
import { driftBands } from "./bands";
import { mapBottomSlot, SLOT_PRIORITY } from "./bottomSlot";
import { Camera } from "./camera";
import { DrawingEngine, type EngineLayer, type Sprite } from "./engine";
import { isPlainRightClick, worldFraming, zoomBoost, type Framing } from "./framing";
import { boxBounds, cameraZooms, CELL_HEIGHT, CELL_WIDTH, cellCentre, cellCorner, cellKey, cellLabel, cellOf, tileGrid, type CellBox, type WorldRecord } from "./geometry";
import { levelLabel, levelSections, placesLabel, placeTiles, shownCells, type LevelNames, type PlaceLine } from "./levels";
import { LevelSelector } from "./LevelSelector";
import { ambientOverlay, PICTURE_DIMMED_OPACITY } from "./ambient";
import { useMapDimming } from "./useMapDimming";
import { useWindowKeys } from "./windowKeys";
import MapLayers from "./MapLayers";
import { createPassage, type Direction } from "./passage";
import { useBotStore } from "../bot/store";
import { goToPlayer, useWorldSwitch } from "../mapscreen/worldSwitch";
import { arrivalCellOf, passageArrivalView } from "../mapscreen/fits";
import { EdgeIndicators, playerEdge, setEdgeTarget } from "./EdgeIndicators";
import { cellTooltip, cellTooltipParts, hideTooltip, MapTooltips, setFanArea, showTooltip } from "./tooltips";
import { fetchWorldExtent, levelDoors, storedExtent, tilesSource, tileUrl, worldList, worldLevels, worldNames, worldRefs, zoneGeometry, type LevelDoor, type PlaceGroup, type WorldRef, type ZoneGeometry } from "./sources";
import { chooseFanDirection, createStackStore, fanCost, fanPositions, preferredDirection, type StackPoint, type StackStore } from "./stacks";
import { TileSheet } from "./TileSheet";
import { WorldPanel } from "./WorldPanel";
import { worldFigures, worldSelectorOffered } from "./worldPanel";
import { resourceOf } from "../mapscreen/resources";
import { selectCircuitsForWorld, selectSequencesForWorld, useWorldmapData } from "../routes/worldmapData";
import { bestiary, type Bestiary } from "./pointSources";
import { subareaFauna } from "./routeSources";
import { keyHints, keyLabel, type HintKey } from "./keyHints";

export const VEIL = Object.freeze({ rampMs: 500, preludeMs: 1_000, reloadAfterMs: 15_000, lingerMs: 520 });
const SMOOTH = Object.freeze({ perDelta: -0.0035, maxDelta: 50, share: 0.35, endMs: 180 });
const HOVER_TOOLTIP_MS = 80;

interface Sources {
  worlds: WorldRecord[];
  refs: WorldRef[];
  names: Map<number, GameTextRow>;
  localDir: string | null;
}

/** The map of the shown world (default export: loaded lazily). */
export default function MapView() {
  const [sources, setSources] = useState<Sources | null>(null);
  const worldId = useAppStore((s) => s.selectedWorldId);
  useEffect(() => {
    const abort = new AbortController();
    let live = true;
    void Promise.all([tilesSource(), worldList(abort.signal), worldRefs()]).then(([local, worlds, refs]) => {
      if (!live) return;
      setSources({ worlds, refs, names: new Map(), localDir: local?.dir ?? null });
      worldNames().then(
        (names) => live && setSources((s) => (s ? { ...s, names } : s)),
        () => {},
      );
      // without any world to show the arrival ends on the empty map
      if (worlds.length === 0) useAppStore.getState().setMapArrivalSettled(true);
    }, () => {});
    return () => {
      live = false;
      abort.abort();
    };
  }, []);
  const world = sources ? (sources.worlds.find((w) => w.id === worldId) ?? sources.worlds.find((w) => w.id === 1) ?? sources.worlds[0] ?? null) : null;
  return (
    <div className="pm-map-host" data-testid="world-map">
      {world && sources ? <WorldMap key={world.id} world={world} sources={sources} /> : sources === null && <Veil progress={null} ready={false} />}
    </div>
  );
}

// ---- the veil --------------------------------------------------------------------------------

function Veil({ progress, ready }: { progress: number | null; ready: boolean }) {
  const t = useT();
  const [prelude, setPrelude] = useState(0);
  const [reload, setReload] = useState(false);
  const [gone, setGone] = useState(false);
  const [finishing, setFinishing] = useState(0);
  useEffect(() => {
    const start = performance.now();
    let raf = requestAnimationFrame(function tick() {
      const t = performance.now() - start;
      setPrelude(Math.min(1, t / VEIL.preludeMs) * 0.28);
      // the finishing part creeps towards 29 % (time constant 1.1 s)
      setFinishing(0.29 * (1 - Math.exp(-t / 1_100)));
      raf = requestAnimationFrame(tick);
    });
    const timer = setTimeout(() => setReload(true), VEIL.reloadAfterMs);
    return () => (cancelAnimationFrame(raf), clearTimeout(timer));
  }, []);
  useEffect(() => {
    if (!ready) return;
    const timer = setTimeout(() => setGone(true), VEIL.lingerMs);
    return () => clearTimeout(timer);
  }, [ready]);
  if (gone) return null;
  const shown = ready ? 1 : Math.max(prelude, progress === null ? 0 : 0.7 * progress + finishing);
  return (
    <div className={ready ? "pm-veil leaving" : "pm-veil"} data-testid="map-veil" role="status" aria-live="polite">
      <div className="pm-veil-text">{t("app.loadingMap")}</div>
      <div className="pm-veil-bar" role="progressbar" aria-label={t("app.loadingMap")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(shown * 100)}>
        <div style={{ width: `${shown * 100}%` }} />
      </div>
      {reload && !ready && (
        <button type="button" data-testid="map-reload" onClick={() => window.location.reload()}>
          {t("app.reload")}
        </button>
      )}
    </div>
  );
}

/** Loads every tile of a world once; answers the share answered and whether the ramp ended. */
function useTileLoad(urls: string[]): { progress: number; ready: boolean } {
  const [answered, setAnswered] = useState(0);
  const [ramped, setRamped] = useState(false);
  useEffect(() => {
    let live = true;
    let count = 0;
    const images = urls.map((url) => {
      const img = new Image();
      (img as HTMLImageElement & { fetchPriority?: string }).fetchPriority = "high";
      const done = () => live && setAnswered(++count);
      img.onload = done;
      img.onerror = done;
      img.src = url;
      return img;
    });
    const timer = setTimeout(() => live && setRamped(true), VEIL.rampMs);
    return () => {
      live = false;
      clearTimeout(timer);
      for (const img of images) img.onload = img.onerror = null;
    };
  }, [urls]);
  const share = urls.length === 0 ? 1 : answered / urls.length;
  return { progress: Math.min(share, ramped ? 1 : share), ready: ramped && answered >= urls.length };
}

// ---- one world -------------------------------------------------------------------------------

interface Levels {
  levels: number[];
  doors: LevelDoor[];
  groups: PlaceGroup[];
  zones: Map<number, ZoneGeometry>;
}
interface Hover {
  x: number;
  y: number;
  point: L.Point;
}

const discSprite = (colour: string, label: string): Sprite => ({
  width: 26,
  height: 26,
  draw(ctx, x, y, scale) {
    const r = 13 * scale;
    ctx.beginPath();
    ctx.arc(x + r, y + r, r - 1, 0, Math.PI * 2);
    ctx.fillStyle = colour;
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = "#fff";
    ctx.stroke();
    ctx.fillStyle = "#fff";
    ctx.font = `${Math.round(12 * scale)}px sans-serif`;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(label, x + r, y + r + 0.5);
  },
});

function WorldMap({ world, sources }: { world: WorldRecord; sources: Sources }) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const level = useAppStore((s) => s.selectedLevel);
  const places = useAppStore((s) => s.selectedLevelPlaces);
  const host = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const [map, setMap] = useState<{ map: L.Map; engine: DrawingEngine; tiles: TileSheet; stacks: StackStore; camera: Camera } | null>(null);
  const [framing, setFraming] = useState<Framing>(() => worldFraming(world, storedExtent(world.id), []));
  const [levels, setLevels] = useState<Levels>({ levels: [], doors: [], groups: [], zones: new Map() });
  const [hover, setHover] = useState<Hover | null>(null);
  const [tip, setTip] = useState<Hover | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const overlay = useAppStore((s) => s.activeOverlay);
  useEffect(() => {
    if (overlay !== null) setPanelOpen(false);
  }, [overlay]);
  const grid = useMemo(() => tileGrid(world), [world]);
  const urls = useMemo(() => Array.from({ length: grid.count }, (_, i) => tileUrl(world.id, grid.scale, i + 1, sources.localDir)), [world, grid, sources.localDir]);
  const load = useTileLoad(urls);
  const userMoved = useRef(false);
  const arrived = useRef(false);
  const outsideView = useRef<{ center: L.LatLng; zoom: number } | null>(null);
  const shown = useMemo(() => shownCells(level, levels.groups, places), [level, levels.groups, places]);
  const shownRef = useRef(shown);
  shownRef.current = shown;

  // the arrival settles once the veil is released
  useEffect(() => {
    if (load.ready) useAppStore.getState().setMapArrivalSettled(true);
  }, [load.ready]);

  // the world's extent, zones, levels and doors
  useEffect(() => {
    let live = true;
    const zone0 = zoneGeometry(world.id, 0).catch(() => null);
    const extent = fetchWorldExtent(world.id).catch(() => storedExtent(world.id));
    void Promise.all([extent, zone0]).then(([e, z]) => {
      if (!live) return;
      const cells = z ? [...z.zoneOfCell.keys()].map((k) => k.split(",").map(Number) as [number, number]) : [];
      setFraming(worldFraming(world, e, cells));
    });
    void Promise.all([worldLevels(world.id), levelDoors(world.id)]).then(async ([wl, d]) => {
      const ids = wl.map((l) => l.level);
      const zones = new Map<number, ZoneGeometry>();
      await Promise.all(ids.map((l) => zoneGeometry(world.id, l).then((g) => void zones.set(l, g), () => {})));
      if (live) setLevels({ levels: ids, doors: d.doors, groups: d.groups, zones });
    });
    return () => {
      live = false;
    };
  }, [world]);

  // the map itself
  useEffect(() => {
    const el = host.current!;
    const m = L.map(el, {
      crs: L.CRS.Simple,
      zoomSnap: 0,
      zoomDelta: 0.25,
      zoomControl: false,
      attributionControl: false,
      inertia: false,
      maxBoundsViscosity: 1,
      scrollWheelZoom: false,
      touchZoom: false,
      doubleClickZoom: true,
      boxZoom: false,
      fadeAnimation: false,
      markerZoomAnimation: false,
      minZoom: -3,
      maxZoom: 2,
    });
    m.setView(cellCorner(0, 0), -1);
    const tiles = new TileSheet(world, grid, (n) => urls[n - 1]!);
    tiles.addTo(m);
    const engine = new DrawingEngine(m);
    const stacks = createStackStore();
    const camera = new Camera(m);
    const userView = () => (userMoved.current = true);
    m.on("dragstart pm:userview", userView);
    m.on("movestart zoomstart", () => stacks.moveStart());
    m.getContainer().addEventListener("contextmenu", (e) => e.preventDefault());
    setMap({ map: m, engine, tiles, stacks, camera });
    const cellsOf = (ll: L.LatLng): [number, number] => [ll.lng / CELL_WIDTH, -ll.lat / CELL_HEIGHT];
    const cameraControl: MapCamera = {
      view: () => ({ center: cellsOf(m.getCenter()), zoom: m.getZoom() }),
      viewport: () => ({ w: m.getSize().x, h: m.getSize().y }),
      floorZoom: () => m.getMinZoom(),
      maxZoom: () => m.getMaxZoom(),
      setView: (v) => void m.setView(cellCorner(v.center[0], v.center[1]), v.zoom, { animate: false }),
      flyTo: (v, duration) => camera.flyTo(cellCorner(v.center[0], v.center[1]), v.zoom, { duration }),
    };
    mapControls.camera = cameraControl;
    return () => {
      if (mapControls.camera === cameraControl) mapControls.camera = null;
      camera.dispose();
      engine.dispose();
      m.remove();
      setMap(null);
    };
  }, [world, grid, urls]);

  // camera: bounds and zoom range, recomputed on every resize; the first view once
  useEffect(() => {
    if (!map) return;
    const m = map.map;
    const apply = () => {
      const maxB = L.latLngBounds(boxBounds(framing.maxBounds));
      const fit = m.getBoundsZoom(maxB, true);
      const content = framing.content ? m.getBoundsZoom(L.latLngBounds(boxBounds(framing.content)), false) : null;
      const z = cameraZooms({ fit, content, boost: zoomBoost(world.id) });
      m.setMaxBounds(level !== 0 ? maxB.pad(1) : maxB);
      m.setMinZoom(z.min);
      m.setMaxZoom(z.max);
      if (!userMoved.current && !arrived.current) {
        const centre = world.id === 1 ? cellCorner(framing.centre[0], framing.centre[1]) : cellCorner(framing.centre[0], framing.centre[1]);
        m.setView(centre, z.arrival, { animate: false });
        arrived.current = world.id === 1 || framing.content !== null;
        mapControls.recentre = () => void m.flyTo(centre, z.arrival, { duration: 0.5 });
      } else if (m.getZoom() < z.min || m.getZoom() > z.max) m.setZoom(Math.min(z.max, Math.max(z.min, m.getZoom())), { animate: false });
    };
    apply();
    m.on("resize", apply);
    return () => void m.off("resize", apply);
  }, [map, framing, level, world.id]);

  // smooth wheel zoom around the cursor
  useEffect(() => {
    if (!map) return;
    const m = map.map;
    const el = m.getContainer();
    let target: number | null = null;
    let around: L.Point | null = null;
    let raf = 0;
    let end: ReturnType<typeof setTimeout> | null = null;
    const stepZoom = () => {
      raf = 0;
      if (target === null || !around) return;
      const z = m.getZoom();
      let next = Math.round((z + (target - z) * SMOOTH.share) * 100) / 100;
      if (Math.abs(target - next) < 0.015) next = target;
      if (next !== z) m.setZoomAround(around, next, { animate: false });
      if (next !== target) raf = requestAnimationFrame(stepZoom);
    };
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      m.fire("pm:userview");
      const delta = Math.max(-SMOOTH.maxDelta, Math.min(SMOOTH.maxDelta, e.deltaY));
      target = Math.max(m.getMinZoom(), Math.min(m.getMaxZoom(), (target ?? m.getZoom()) + SMOOTH.perDelta * delta));
      around = m.mouseEventToContainerPoint(e);
      if (!raf) raf = requestAnimationFrame(stepZoom);
      if (end) clearTimeout(end);
      end = setTimeout(() => (target = null), SMOOTH.endMs);
    };
    // a pinch sets the target to the zoom at its start + log2 of the spread ratio
    const touches = new Map<number, L.Point>();
    let pinch: { zoom: number; spread: number } | null = null;
    const spread = () => {
      const [a, b] = [...touches.values()];
      return a && b ? a.distanceTo(b) : 0;
    };
    const down = (e: PointerEvent) => {
      if (e.pointerType !== "touch") return;
      touches.set(e.pointerId, m.mouseEventToContainerPoint(e as unknown as MouseEvent));
      if (touches.size === 2) {
        pinch = { zoom: m.getZoom(), spread: spread() };
        m.dragging.disable();
      }
    };
    const movePointer = (e: PointerEvent) => {
      if (!touches.has(e.pointerId)) return;
      touches.set(e.pointerId, m.mouseEventToContainerPoint(e as unknown as MouseEvent));
      if (!pinch || touches.size !== 2 || pinch.spread === 0) return;
      m.fire("pm:userview");
      const [a, b] = [...touches.values()];
      around = a!.add(b!).divideBy(2);
      target = Math.max(m.getMinZoom(), Math.min(m.getMaxZoom(), pinch.zoom + Math.log2(spread() / pinch.spread)));
      if (!raf) raf = requestAnimationFrame(stepZoom);
    };
    const up = (e: PointerEvent) => {
      if (!touches.delete(e.pointerId) || !pinch) return;
      pinch = null;
      m.dragging.enable();
      if (end) clearTimeout(end);
      end = setTimeout(() => (target = null), SMOOTH.endMs);
    };
    el.addEventListener("wheel", wheel, { passive: false });
    el.addEventListener("pointerdown", down);
    el.addEventListener("pointermove", movePointer);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
    return () => {
      el.removeEventListener("wheel", wheel);
      el.removeEventListener("pointerdown", down);
      el.removeEventListener("pointermove", movePointer);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
      cancelAnimationFrame(raf);
      if (end) clearTimeout(end);
    };
  }, [map]);

  // a press a screen takes as a drag over cells (the builder's tracing): the map does not pan, and
  // the click or context menu that ends a drag that moved is the drag's
  const dragOwnsClick = useRef(false);
  useEffect(() => {
    if (!map) return;
    const m = map.map;
    const el = m.getContainer();
    let drag: CellDrag | null = null;
    let button = 0;
    const at = (e: MouseEvent) => {
      const ll = m.mouseEventToLatLng(e);
      const [x, y] = cellOf(ll.lat, ll.lng);
      return { x, y, fx: ll.lng / CELL_WIDTH - x, fy: -ll.lat / CELL_HEIGHT - y, button };
    };
    const down = (e: MouseEvent) => {
      dragOwnsClick.current = false;
      if (drag || (e.button !== 0 && e.button !== 2)) return;
      button = e.button;
      drag = mapControls.cellPressed(at(e), e);
      if (drag) m.dragging.disable();
    };
    const move = (e: MouseEvent) => void drag?.move(at(e));
    const up = () => {
      if (!drag) return;
      dragOwnsClick.current = drag.end();
      drag = null;
      m.dragging.enable();
    };
    // before the map's own press handler, so that it never starts a pan
    el.addEventListener("mousedown", down, true);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      el.removeEventListener("mousedown", down, true);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      if (drag) m.dragging.enable();
    };
  }, [map]);

  // the cell under the pointer, and the marker stacks
  useEffect(() => {
    if (!map) return;
    const m = map.map;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let last: string | null = null;
    const move = (e: L.LeafletMouseEvent) => {
      // no hover while a passage moves the map
      if ((stageRef.current?.dataset.phase ?? "idle") !== "idle" || map.camera.flying) return out();
      // nor while a button is held: a drag moves the map under the pointer
      if ((e.originalEvent as MouseEvent).buttons !== 0) return void (last !== null && out());
      const [x, y] = cellOf(e.latlng.lat, e.latlng.lng);
      const key = cellKey(x, y);
      map.stacks.pointer(map.stacks.store.getState().stacks.has(key) ? key : null);
      const onMarker = map.engine.hovered !== null;
      const visible = !onMarker && (shownRef.current === null || shownRef.current.has(key));
      const next = visible ? { x, y, point: m.latLngToContainerPoint(cellCorner(x + 1, y)) } : null;
      setHover(next);
      const k = next ? key : null;
      if (k === last) return;
      last = k;
      if (timer) clearTimeout(timer);
      setTip(null);
      if (next) timer = setTimeout(() => setTip(next), HOVER_TOOLTIP_MS);
    };
    const out = () => {
      last = null;
      if (timer) clearTimeout(timer);
      setHover(null);
      setTip(null);
      map.stacks.pointer(null);
    };
    const contextMenu = (e: L.LeafletMouseEvent) => {
      if (dragOwnsClick.current) return void (dragOwnsClick.current = false);
      if (!isPlainRightClick(e.originalEvent)) return;
      const [x, y] = cellOf(e.latlng.lat, e.latlng.lng);
      m.fire("pm:cellcontextmenu", { x, y });
      mapControls.cellRightClicked([x, y]);
    };
    // markers take their own clicks first (the engine stops them); what is left is a cell
    const click = (e: L.LeafletMouseEvent) => {
      if (dragOwnsClick.current) return void (dragOwnsClick.current = false);
      mapControls.cellClicked(cellOf(e.latlng.lat, e.latlng.lng), e.originalEvent);
    };
    m.on("mousemove", move);
    m.on("mouseout movestart", out);
    m.on("contextmenu", contextMenu);
    m.on("click", click);
    return () => {
      m.off("mousemove", move);
      m.off("mouseout movestart", out);
      m.off("contextmenu", contextMenu);
      m.off("click", click);
      if (timer) clearTimeout(timer);
    };
  }, [map]);

  // corner brackets of the hovered cell
  useEffect(() => {
    if (!map || !hover) return;
    const layer: EngineLayer = {
      plane: "hover",
      items: [],
      draw(ctx, toPoint) {
        const a = toPoint(cellCorner(hover.x, hover.y));
        const b = toPoint(cellCorner(hover.x + 1, hover.y + 1));
        const arm = Math.min(b.x - a.x, b.y - a.y) / 4;
        const corners: [number, number, number, number][] = [
          [a.x, a.y, 1, 1],
          [b.x, a.y, -1, 1],
          [a.x, b.y, 1, -1],
          [b.x, b.y, -1, -1],
        ];
        for (const [w, s] of [
          [6, "rgba(0,0,0,0.7)"],
          [3, "#f4f1e8"],
        ] as const) {
          ctx.lineWidth = w;
          ctx.strokeStyle = s;
          ctx.beginPath();
          for (const [x, y, dx, dy] of corners) {
            ctx.moveTo(x + dx * arm, y);
            ctx.lineTo(x, y);
            ctx.lineTo(x, y + dy * arm);
          }
          ctx.stroke();
        }
      },
    };
    return map.engine.register("cell-hover", layer);
  }, [map, hover?.x, hover?.y]); // eslint-disable-line react-hooks/exhaustive-deps
  // the screen hears which cell the pointer is over (the builder previews its walk)
  useEffect(() => mapControls.cellHovered(hover ? [hover.x, hover.y] : null), [hover?.x, hover?.y]); // eslint-disable-line react-hooks/exhaustive-deps

  // inside a level: the tiles dim (the map layers draw the level's rooms over them); work on an
  // entity dims them too, grey, with the ambient overlay over the map (not in the sequence builder)
  const dimming = useMapDimming();
  useEffect(() => {
    if (!map) return;
    map.tiles.setOpacity(shown || dimming.picture ? PICTURE_DIMMED_OPACITY : 1);
    map.map.getContainer().classList.toggle("pm-dimmed", !!shown);
    map.map.getContainer().classList.toggle("pm-picture-dimmed", dimming.picture);
  }, [map, shown, dimming.picture]);
  const ambient = useMemo(() => (map ? ambientOverlay(map.map.getContainer()) : null), [map]);
  useEffect(() => (ambient && dimming.ambient ? ambient.acquire() : undefined), [ambient, dimming.ambient]);

  // the level passage, registered with the application store while this world is shown
  useEffect(() => {
    if (!map) return;
    const m = map.map;
    const stage = stageRef.current!;
    const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
    // n animation frames, or at most `bound` ms (a hidden window draws no frames)
    const frames = (n: number, bound: number) =>
      Promise.race([wait(bound), new Promise<void>((r) => (function next(k: number) { if (k === 0) r(); else requestAnimationFrame(() => next(k - 1)); })(n))]);
    const slide = async (cls: string | null, from: string | null) => {
      const pane = m.getContainer();
      if (from) {
        pane.style.transition = "none";
        pane.className = pane.className.replace(/\bpm-slide-\S+/g, "") + ` ${from}`;
        await frames(1, 50);
      }
      pane.style.transition = "";
      pane.className = pane.className.replace(/\bpm-slide-\S+/g, "") + (cls ? ` ${cls}` : "");
      await wait(340);
    };
    let stopBands: () => void = () => {};
    const passage = createPassage({
      prepare: async () => {},
      takeOut: async (d: Direction) => {
        stage.classList.add("on");
        stopBands();
        const bands = stage.querySelector("canvas");
        if (bands) stopBands = driftBands(bands, d, () => stage.dataset.phase !== "in" && stage.dataset.painted !== "1");
        stage.dataset.painted = "0";
        map.engine.suspend(true);
        m.dragging.disable();
        m.keyboard.disable();
        if (d === "down") outsideView.current = { center: m.getCenter(), zoom: m.getZoom() };
        await slide(d === "down" ? "pm-slide-out-up" : "pm-slide-out-down", null);
      },
      arrive: (d, target) => {
        if (d === "up") {
          const v = outsideView.current;
          if (v) m.setView(v.center, v.zoom, { animate: false });
          return;
        }
        const cells = shownCells(target.level, levels.groups, target.places);
        if (!cells || cells.size === 0) return;
        const list = [...cells].map((k) => k.split(",").map(Number) as [number, number]);
        m.setMaxBounds(L.latLngBounds(boxBounds(framing.maxBounds)).pad(1));
        // the places' compact fit (as close as the map goes), kept on the door the player arrives by
        const size = m.getSize();
        const view = passageArrivalView(list, { w: size.x, h: size.y }, m.getMinZoom(), arrivalCellOf(useAppStore.getState().levelArrivalCell), m.getMaxZoom());
        if (view) m.setView(cellCorner(view.center[0], view.center[1]), view.zoom, { animate: false });
      },
      painted: async () => {
        map.engine.suspend(false);
        await wait(120);
        await frames(3, 900);
        stage.dataset.painted = "1";
      },
      bringBack: async (d) => {
        await slide(null, d === "down" ? "pm-slide-from-below" : "pm-slide-from-above");
        stage.classList.remove("on");
        stopBands();
        m.dragging.enable();
        m.keyboard.enable();
      },
      reset: () => {
        stopBands();
        stage.dataset.reset = String(Number(stage.dataset.reset ?? 0) + 1);
        stage.classList.remove("on");
        m.getContainer().className = m.getContainer().className.replace(/\bpm-slide-\S+/g, "");
        map.engine.suspend(false);
        m.dragging.enable();
        m.keyboard.enable();
      },
    }, (phase) => (stage.dataset.phase = phase));
    useAppStore.getState().setLevelPassage(passage);
    return () => {
      passage.cancel();
      if (useAppStore.getState().levelPassage === passage) useAppStore.getState().setLevelPassage(null);
    };
  }, [map, levels.groups, framing.maxBounds]);

  // the player's edge button: pinned while the player is in another world or level
  const where = useWorldSwitch();
  const livePosition = useBotStore((s) => s.playerPosition);
  useEffect(() => {
    const edge = playerEdge(where, world.id, level);
    const otherRef = sources.refs.find((r) => r.worldMap === where.playerWorld);
    const detail = !edge?.pinned ? undefined : where.playerWorld !== world.id ? t("world.elsewhere", { world: otherRef ? worldLabel(otherRef) : t("worldSheet.unnamed", { id: where.playerWorld }) }) : t("world.otherLevel");
    setEdgeTarget("player", edge ? { cell: edge.cell, identity: t("playerPosition.tag"), detail, player: true, pinned: edge.pinned, onPinned: () => void goToPlayer(), lastPlace: !livePosition } : null);
    return () => setEdgeTarget("player", null);
  }, [where, world.id, level, t, livePosition, sources]); // eslint-disable-line react-hooks/exhaustive-deps

  // Escape leaves a level for the exterior
  useEffect(() => {
    if (level === 0) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !document.querySelector("[role=dialog],[role=menu]")) useAppStore.getState().setSelectedLevel(0);
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [level]);

  // browser checks publish points through the page (never in a release build)
  useEffect(() => {
    if (!map || !TEST_HOOKS) return;
    const m = map.map;
    const hook = {
      showPoints: (points: { key: string; x: number; y: number; rank: number; icon?: string }[]) => showTestPoints(map.engine, map.stacks, points),
      cellPoint: (x: number, y: number) => m.latLngToContainerPoint(cellCentre(x, y)),
      view: () => {
        const b = (m.options.maxBounds as L.LatLngBounds | undefined) ?? m.getBounds();
        const c = m.getCenter();
        return { zoom: m.getZoom(), min: m.getMinZoom(), max: m.getMaxZoom(), centre: [c.lat, c.lng], bounds: [[b.getSouth(), b.getWest()], [b.getNorth(), b.getEast()]] };
      },
      level: () => useAppStore.getState().selectedLevel,
      /** What decides whether a cell hover shows, and what lies under a page point. */
      hoverState: (x: number, y: number) => {
        const r = m.getContainer().getBoundingClientRect();
        const under = document.elementFromPoint(r.left + x, r.top + y);
        return {
          phase: stageRef.current?.dataset.phase ?? "idle",
          flying: map.camera.flying,
          marker: map.engine.hovered,
          visibility: document.visibilityState,
          under: under ? `${under.tagName.toLowerCase()}${under.id ? `#${under.id}` : ""}.${[...under.classList].join(".")}[${under.getAttribute("data-testid") ?? ""}]` : null,
        };
      },
      /** Puts the player on a cell of a world and level, as the bot's position and its world would. */
      setPlayer: (world: number | null, lvl: number, x: number, y: number) => {
        useBotStore.getState().setPlayerPosition({ x, y, mapId: null });
        useWorldSwitch.setState({ playerWorld: world, playerLevel: lvl, playerCell: [x, y] });
      },
      /** The cells the view shows, and those the maximum bounds hold. */
      cells: () => {
        const b = m.getBounds();
        const mb = (m.options.maxBounds as L.LatLngBounds | undefined) ?? b;
        const range = (x: L.LatLngBounds) => ({ minX: Math.ceil(x.getWest() / 70), maxX: Math.floor(x.getEast() / 70) - 1, minY: Math.ceil(-x.getNorth() / 50), maxY: Math.floor(-x.getSouth() / 50) - 1 });
        return { view: range(b), bounds: range(mb) };
      },
      /** Centres the view on a cell at the current zoom. */
      centreOn: (x: number, y: number) => m.setView(cellCentre(x, y), m.getZoom(), { animate: false }),
      /** n sprites spread over the world on the entity plane (0 removes them), for the pan benchmark. */
      benchSprites: (n: number) => {
        benchLayer?.();
        benchLayer = n > 0 ? map.engine.register("bench-sprites", benchSpriteLayer(framing.picture, n)) : null;
      },
      /** Sets the zoom, lowering the floor when needed. */
      benchZoom: (z: number) => {
        if (z < m.getMinZoom()) m.setMinZoom(z);
        m.setZoom(z, { animate: false });
      },
    };
    let benchLayer: (() => void) | null = null;
    (window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap = hook;
    return () => {
      benchLayer?.();
      delete (window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap;
    };
  }, [map, framing.picture]);

  // names
  const names: LevelNames = useMemo(
    () => ({
      exterior: t("mapLevels.exterior"),
      rooms: t("mapLevels.rooms"),
      zone: t("mapLevels.zone"),
      zoneOf: (l, x, y) => {
        const g = levels.zones.get(l);
        const z = g?.zoneOfCell.get(cellKey(x, y));
        const nameId = z === undefined ? undefined : g!.nameIdOfZone.get(z);
        return nameId === undefined ? null : textIn(g!.names.get(nameId), locale) || null;
      },
    }),
    [t, levels.zones, locale],
  );
  const sections = useMemo(() => levelSections(levels.levels, levels.groups, levels.doors, names), [levels, names]);
  const worldLabel = (ref: WorldRef) => (ref.nameId !== null && textIn(sources.names.get(ref.nameId), locale)) || t("worldSheet.unnamed", { id: ref.worldMap });
  const recordIds = sources.worlds.map((w) => w.id);
  const shownRef2 = sources.refs.find((r) => r.worldMap === world.id);
  // the screens around the map name the shown world by this label
  const shownLabel = shownRef2 ? worldLabel(shownRef2) : null;
  useEffect(() => useAppStore.getState().setSelectedWorldLabel(shownLabel), [shownLabel]);
  const currentLabel = level === 0 ? names.exterior : places && places.length > 0 ? placesLabel(level, levels.groups, places, names) : levelLabel(level, levels.groups, names);
  // the world chrome: the keyboard hints of the view around the world button
  const [faunaKnown, setFaunaKnown] = useState(false);
  useEffect(() => {
    let live = true;
    void subareaFauna().then((f) => live && setFaunaKnown(f !== null));
    return () => {
      live = false;
    };
  }, []);
  const hints = keyHints({ view: "map", resourcesActive: !!shownRef2 && shownRef2.harvestable && shownRef2.resourceTypes.length > 0, faunaKnown: faunaKnown && levels.zones.has(level) });
  const [held, setHeld] = useState<HintKey | null>(null);
  useWindowKeys(
    (e) => (e.key === "Control" || e.key === "Shift" || e.key === " ") && setHeld((h) => h ?? (e.key as HintKey)),
    (e) => setHeld((h) => (h === e.key ? null : h)),
    () => setHeld(null),
  );
  const selectorOffered = worldSelectorOffered(recordIds, sources.refs);
  // not while an overlay covers the map (the advanced search among them)
  const chromeWanted = load.ready && overlay === null && (selectorOffered || hints.length > 0);
  useEffect(() => {
    if (!chromeWanted) return;
    mapBottomSlot.claim("world-chrome", SLOT_PRIORITY.worldChrome);
    return () => mapBottomSlot.release("world-chrome");
  }, [chromeWanted]);
  const chromeShown = useStore(mapBottomSlot.store, (s) => s.shown === "world-chrome");
  // the panel's figures: the bestiary and the sub-areas' fauna, read when the panel first opens
  const [beasts, setBeasts] = useState<{ bestiary: Bestiary | null; faunaKnown: boolean } | null>(null);
  useEffect(() => {
    if ((!panelOpen && levels.levels.length < 2) || beasts) return;
    let live = true;
    void Promise.all([bestiary(), subareaFauna()]).then(([b, f]) => live && setBeasts({ bestiary: b, faunaKnown: f !== null }));
    return () => {
      live = false;
    };
  }, [panelOpen, beasts, levels.levels.length]);
  const routeLists = { sequences: useWorldmapData((s) => s.sequences), circuits: useWorldmapData((s) => s.circuits) };
  const figures = useMemo(() => {
    const b = beasts?.bestiary ?? null;
    const monsters = b ? new Map(b.monsters.map((m) => [m.id, m])) : null;
    const raceText = new Map((b?.races ?? []).map((r) => [r.id, r.nameId]));
    const raceName = (race: number) => {
      const id = raceText.get(race);
      return (id !== null && id !== undefined && textIn(b!.texts.get(id), locale)) || t("bestiary.familyUnnamed", { id: race });
    };
    return (ref: WorldRef) =>
      worldFigures(ref, (type) => resourceOf(type), monsters, raceName, {
        sequences: selectSequencesForWorld(routeLists.sequences, ref.worldMap).length,
        circuits: selectCircuitsForWorld(routeLists.circuits, ref.worldMap).length,
      });
  }, [beasts, routeLists.sequences, routeLists.circuits, locale, t]);
  const tilesOf = useMemo(() => {
    const b = beasts?.bestiary ?? null;
    const raceOfMonster = new Map((b?.monsters ?? []).map((m) => [m.id, m.raceId]));
    const raceText = new Map((b?.races ?? []).map((r) => [r.id, r.nameId]));
    return (line: PlaceLine) =>
      placeTiles(line, (type) => resourceOf(type)?.category, (m) => raceOfMonster.get(m)).map((tile) => {
        if (!tile) return null;
        if (tile.kind === "category") return { tile, label: t(`resourceCategory.${tile.key}`) };
        const id = raceText.get(tile.key);
        return { tile, label: (id !== null && id !== undefined && textIn(b!.texts.get(id), locale)) || t("bestiary.familyUnnamed") };
      });
  }, [beasts, locale, t]);
  const enterPlace = (line: PlaceLine) => useAppStore.getState().enterLevelPlaces(line.level, line.groupIds);

  return (
    <>
      <div className="pm-map-stage" ref={stageRef} data-testid="map-stage">
        <canvas className="pm-stage-bands" aria-hidden="true" />
      </div>
      <div className="pm-map" ref={host} data-testid="map-canvas" aria-label={t("map.ariaLabel")} role="region" />
      {map && tip && <CellTooltip hover={tip} name={names.zoneOf(level, tip.x, tip.y)} />}
      {map && <StackFan map={map.map} stacks={map.stacks} />}
      {map && <MapTooltips map={map.map} />}
      {map && load.ready && <EdgeIndicators map={map.map} flying={() => map.camera.flying} />}
      {map && load.ready && <MapLayers map={map.map} engine={map.engine} stacks={map.stacks} world={world.id} level={level} shown={shown} zones={levels.zones} doors={levels.doors} groups={levels.groups} places={places} />}
      {load.ready && levels.levels.length > 1 && (
        <LevelSelector level={level} exteriorLabel={names.exterior} currentLabel={currentLabel} zones={sections.zones} otherZones={sections.otherZones} onExterior={() => useAppStore.getState().setSelectedLevel(0)} onPlace={enterPlace} tilesOf={tilesOf} />
      )}
      {chromeWanted && chromeShown && (
        <div className="pm-world-chrome" data-testid="world-chrome">
          {hints.slice(0, 1).map((h) => (
            <span key={h.key} className={held === h.key ? "pm-key-hint held" : "pm-key-hint"} data-testid="key-hint">
              <kbd>{keyLabel(h.key, t("common.space"))}</kbd> {t(h.text)}
            </span>
          ))}
          {selectorOffered && <button type="button" className="pm-world-button" data-testid="world-button" aria-label={`${t("worldSelector.ariaLabel")} : ${shownRef2 ? worldLabel(shownRef2) : t("worldSheet.unnamed", { id: world.id })}`} aria-expanded={panelOpen} onClick={() => setPanelOpen((o) => !o)}>
            <span aria-hidden="true">🧭</span> {shownRef2 ? worldLabel(shownRef2) : t("worldSheet.unnamed", { id: world.id })}
          </button>}
          {hints.slice(1).map((h) => (
            <span key={h.key} className={held === h.key ? "pm-key-hint held" : "pm-key-hint"} data-testid="key-hint">
              <kbd>{keyLabel(h.key, t("common.space"))}</kbd> {t(h.text)}
            </span>
          ))}
        </div>
      )}
      <WorldPanel open={panelOpen} onOpenChange={setPanelOpen} recordIds={recordIds} refs={sources.refs} shownWorld={world.id} label={worldLabel} locale={locale} onSelect={(id) => mapControls.switchWorld(id)} figures={figures} faunaKnown={beasts?.faunaKnown ?? false} playerWorld={where.playerWorld} />
      <Veil progress={load.progress} ready={load.ready} />
    </>
  );
}

/** The cell tooltip, with the parts the layer in charge adds. */
function CellTooltip({ hover, name }: { hover: Hover; name: string | null }) {
  const parts = useStore(cellTooltipParts, (s) => s.parts);
  useEffect(() => {
    showTooltip("cell", cellTooltip(hover.x, hover.y, { x: hover.point.x, y: hover.point.y }, name, cellLabel(hover.x, hover.y), parts));
    return () => hideTooltip("cell");
  }, [hover, name, parts]);
  return null;
}

/** The satellites of the open stack, fanned around its head. */
function StackFan({ map, stacks }: { map: L.Map; stacks: StackStore }) {
  const open = useStore(stacks.store, (s) => (s.open ? s.stacks.get(s.open) ?? null : null));
  const spotlight = useStore(stacks.store, (s) => s.spotlight);
  if (!open) return null;
  const [x, y] = open.head.cell;
  const head = map.latLngToContainerPoint(cellCentre(x, y));
  const size = map.getSize();
  const marked = new Set(stacks.store.getState().stacks.keys());
  const own = open.cell;
  const costOf = (deg: number) =>
    fanCost(head, open.satellites.length, deg, (p) => {
      if (p.x < 0 || p.y < 0 || p.x > size.x || p.y > size.y) return 4;
      const ll = map.containerPointToLatLng([p.x, p.y]);
      const k = cellKey(...cellOf(ll.lat, ll.lng));
      return k === own ? 0 : marked.has(k) ? 2 : 1;
    });
  const a = map.latLngToContainerPoint(cellCorner(x, y));
  const b = map.latLngToContainerPoint(cellCorner(x + 1, y + 1));
  const base = chooseFanDirection(preferredDirection(head, []), costOf, Math.abs((b.x - a.x) * (b.y - a.y)));
  const spots = fanPositions(head, open.satellites.length, base);
  return (
    <>
    <FanArea head={head} spots={spots} />
    <div className="pm-stack-fan" data-testid="stack-fan">
      {open.satellites.map((p: StackPoint, i) => (
        <div
          key={p.key}
          className={`pm-satellite${spotlight === p.key ? " spot" : ""}${p.faded ? " faded" : ""}${p.pickable ? " pickable" : ""}`}
          data-testid="stack-satellite"
          data-key={p.key}
          style={{ left: spots[i]!.x, top: spots[i]!.y, animationDelay: `${spots[i]!.delayMs}ms` }}
          aria-label={p.tooltip}
          {...(p.pickable ? { role: "button", onClick: () => stacks.clickSatellite(p.key) } : {})}
          onMouseEnter={() => {
            stacks.pointer(open.cell);
            if (p.tooltip) showTooltip("stackSatellite", { anchor: { x: spots[i]!.x, y: spots[i]!.y }, title: p.tooltip, offset: { x: 18, y: 18 } });
          }}
          onMouseLeave={() => {
            stacks.pointer(null);
            hideTooltip("stackSatellite");
          }}
        >
          <span>{p.icon}</span>
        </div>
      ))}
    </div>
    </>
  );
}

/** The open fan's area, which tooltips keep off. */
function FanArea({ head, spots }: { head: { x: number; y: number }; spots: { x: number; y: number }[] }) {
  const xs = [head.x, ...spots.map((p) => p.x)];
  const ys = [head.y, ...spots.map((p) => p.y)];
  const [x0, y0, x1, y1] = [Math.min(...xs) - 18, Math.min(...ys) - 18, Math.max(...xs) + 18, Math.max(...ys) + 18];
  useEffect(() => {
    setFanArea({ x: x0, y: y0, width: x1 - x0, height: y1 - y0 });
    return () => setFanArea(null);
  }, [x0, y0, x1, y1]);
  return null;
}

/** n small discs at seeded places over a box of cells. */
function benchSpriteLayer(box: CellBox, n: number): EngineLayer {
  let seed = 11;
  const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const sprite: Sprite = {
    width: 10,
    height: 10,
    draw(ctx, x, y) {
      ctx.fillStyle = "#e0b040";
      ctx.fillRect(x + 2, y + 2, 6, 6);
    },
  };
  const items = Array.from({ length: n }, (_, i) => ({ key: `b${i}`, latlng: cellCorner(box.minX + next() * (box.maxX - box.minX), box.minY + next() * (box.maxY - box.minY)), sprite, hittable: false }));
  return { plane: "entity", items };
}

const TEST_COLOURS = ["#b5432a", "#2a6fb5", "#3b9a52", "#9a3b8e"];
/** Points shown on the entity plane and published to the stacks (browser checks). */
function showTestPoints(engine: DrawingEngine, stacks: StackStore, points: { key: string; x: number; y: number; rank: number; icon?: string }[]): void {
  stacks.publish(
    "test-points",
    points.map((p) => ({ key: p.key, cell: [p.x, p.y] as const, rank: p.rank, tieBreak: p.key, icon: p.icon ?? p.key.slice(0, 1).toUpperCase() })),
  );
  const folded = stacks.store.getState().folded;
  engine.register("test-points", {
    plane: "entity",
    items: points
      .filter((p) => !folded.has(p.key))
      .map((p, i) => ({ key: p.key, latlng: cellCentre(p.x, p.y), sprite: discSprite(TEST_COLOURS[i % TEST_COLOURS.length]!, p.icon ?? p.key.slice(0, 1).toUpperCase()), clickable: false })),
  });
}
