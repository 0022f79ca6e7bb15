// The map's drawing engine: one canvas per plane in a fixed pane, layers registered under keys,
// sprites painted sorted by screen y, and the engine's own hit testing. A plane repaints into a
// second canvas in slices of at most 6 ms per frame, then swaps, so a drag never waits on it.
import L from "leaflet";
import { runSliced } from "./slices";

export const PLANES = Object.freeze({
  revealExtent: { pane: "reveal-extent", level: 385 },
  grid: { pane: "gridPane", level: 390 },
  veil: { pane: "zone-veil", level: 395 },
  poi: { pane: "poi-pane", level: 420 },
  footprint: { pane: "sequence-footprint-pane", level: 440 },
  cells: { pane: "trace-cells", level: 449 },
  lines: { pane: "circuit-lines", level: 450 },
  revealTroops: { pane: "reveal-troops", level: 598 },
  entity: { pane: "entity-pane", level: 601 },
  hover: { pane: "cellHighlightPane", level: 610 },
});
export type PlaneName = keyof typeof PLANES;
/** Extra panes of page elements. */
export const PANES = Object.freeze({ markerStack: { pane: "marker-stack", level: 595 }, focusMarker: { pane: "focus-marker", level: 640 }, playerPosition: { pane: "player-position", level: 646 } });

export const REPAINT_SLICE_MS = 6;
const PADDING = 0.15;
const STEP = 256;

export interface Sprite {
  width: number;
  height: number;
  /** Anchor in sprite pixels (default: the centre). */
  anchor?: [number, number];
  draw(ctx: CanvasRenderingContext2D, x: number, y: number, scale: number): void;
}
export interface EngineItem {
  key: string;
  latlng: L.LatLngExpression;
  sprite: Sprite;
  hittable?: boolean;
  clickable?: boolean;
  hoverScale?: number;
}
export interface EngineLayer {
  plane: PlaneName;
  items: EngineItem[];
  /** Free drawing (areas, lines) under the sprites. */
  draw?(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point): void;
  alpha?: number;
  onClick?(item: EngineItem, e: MouseEvent): void;
  onEnter?(item: EngineItem): void;
  onLeave?(item: EngineItem): void;
}

/** Sprites of one plane in paint order: by screen y, then layer order, then item index. */
export function paintOrder<T>(entries: { y: number; layer: number; index: number; value: T }[]): T[] {
  return [...entries].sort((a, b) => a.y - b.y || a.layer - b.layer || a.index - b.index).map((e) => e.value);
}

/** Leaflet's own conversion for the target of a zoom animation. */
export type LeafletInternals = { _latLngToNewLayerPoint(ll: L.LatLng, zoom: number, center: L.LatLng): L.Point };

type Placed = { layer: EngineLayer; item: EngineItem; x: number; y: number; w: number; h: number };
type Sorted = { layer: EngineLayer; item: EngineItem; px: number; py: number };

class Plane {
  front: HTMLCanvasElement;
  private back: HTMLCanvasElement;
  private placed: Placed[] = [];
  private cancel: (() => void) | null = null;
  private origin = L.point(0, 0);
  private viewKey = "";
  hidden = false;

  constructor(
    readonly name: PlaneName,
    private readonly map: L.Map,
    private readonly layers: () => EngineLayer[],
    private readonly hovered: () => string | null,
  ) {
    const plane = PLANES[name];
    const pane = map.getPane(plane.pane) ?? map.createPane(plane.pane);
    pane.style.zIndex = String(plane.level);
    pane.style.pointerEvents = "none";
    this.front = this.canvas(pane);
    this.back = this.canvas(pane);
    this.back.style.visibility = "hidden";
  }

  private canvas(pane: HTMLElement): HTMLCanvasElement {
    const c = L.DomUtil.create("canvas", "pm-plane leaflet-zoom-animated", pane) as HTMLCanvasElement;
    c.dataset.plane = this.name;
    return c;
  }

  /** Whether the view left half of the canvas margin (or the zoom, size or device scale changed). */
  stale(): boolean {
    return this.viewKey !== this.key();
  }
  private key(): string {
    const size = this.map.getSize();
    const tl = this.map.containerPointToLayerPoint([0, 0]);
    const margin = size.multiplyBy(PADDING / 2);
    const cell = (v: number, m: number) => Math.floor(v / Math.max(1, m));
    return `${this.map.getZoom()}|${size.x}x${size.y}|${devicePixelRatio}|${cell(tl.x, margin.x)},${cell(tl.y, margin.y)}|${this.layers().length}`;
  }

  /**
   * The sprites in paint order with their projected positions at a zoom. Screen y order does not
   * change while panning, so this is made once per zoom and layer set, never during a drag.
   */
  private order: { zoom: number; version: number; entries: Sorted[] } | null = null;
  version = 0;
  private sortedAt(zoom: number): Sorted[] {
    if (this.order && this.order.zoom === zoom && this.order.version === this.version) return this.order.entries;
    const entries: { y: number; layer: number; index: number; value: Sorted }[] = [];
    this.layers().forEach((layer, li) =>
      layer.items.forEach((item, index) => {
        const p = this.map.project(item.latlng, zoom);
        entries.push({ y: p.y, layer: li, index, value: { layer, item, px: p.x, py: p.y } });
      }),
    );
    const sorted = paintOrder(entries);
    this.order = { zoom, version: this.version, entries: sorted };
    return sorted;
  }

  /** Repaint into the back canvas in slices, then swap. */
  repaint(force = false): void {
    if (this.hidden || (!force && !this.stale())) return;
    this.cancel?.();
    const map = this.map;
    const size = map.getSize();
    const pad = size.multiplyBy(PADDING).round();
    const dpr = window.devicePixelRatio || 1;
    const cssW = Math.ceil(((size.x + 2 * pad.x) * dpr) / STEP) * (STEP / dpr);
    const cssH = Math.ceil(((size.y + 2 * pad.y) * dpr) / STEP) * (STEP / dpr);
    const origin = map.containerPointToLayerPoint([-pad.x, -pad.y]).round();
    const back = this.back;
    back.width = Math.round(cssW * dpr);
    back.height = Math.round(cssH * dpr);
    back.style.width = `${cssW}px`;
    back.style.height = `${cssH}px`;
    const ctx = back.getContext("2d")!;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const toPoint = (ll: L.LatLngExpression) => map.latLngToLayerPoint(ll).subtract(origin);
    for (const l of this.layers()) {
      ctx.globalAlpha = l.alpha ?? 1;
      l.draw?.(ctx, toPoint);
    }
    const sorted = this.sortedAt(map.getZoom());
    const pixelOrigin = map.getPixelOrigin();
    const ox = pixelOrigin.x + origin.x;
    const oy = pixelOrigin.y + origin.y;
    const hovered = this.hovered();
    const placed: Placed[] = [];
    this.viewKey = this.key();
    this.cancel = runSliced(
      sorted.length,
      (i) => {
        const s = sorted[i]!;
        const sp = s.item.sprite;
        const [ax, ay] = sp.anchor ?? [sp.width / 2, sp.height / 2];
        const x = Math.round((s.px - ox - ax) * dpr) / dpr;
        const y = Math.round((s.py - oy - ay) * dpr) / dpr;
        if (x > cssW || y > cssH || x + sp.width < 0 || y + sp.height < 0) return;
        ctx.globalAlpha = s.layer.alpha ?? 1;
        const scale = hovered === s.item.key ? (s.item.hoverScale ?? 1.15) : 1;
        sp.draw(ctx, x + (sp.width * (1 - scale)) / 2, y + (sp.height * (1 - scale)) / 2, scale);
        placed.push({ layer: s.layer, item: s.item, x, y, w: sp.width, h: sp.height });
      },
      () => {
        this.cancel = null;
        this.placed = placed;
        this.origin = origin;
        [this.front, this.back] = [back, this.front];
        this.front.style.visibility = "visible";
        this.back.style.visibility = "hidden";
        L.DomUtil.setPosition(this.front, origin);
      },
      REPAINT_SLICE_MS,
    );
  }

  /** The last painted item under a layer point, of a layer that handles the pointer. */
  hit(layerPoint: L.Point): Placed | null {
    if (this.hidden) return null;
    const p = layerPoint.subtract(this.origin);
    for (let i = this.placed.length - 1; i >= 0; i--) {
      const s = this.placed[i]!;
      if (s.item.hittable === false || (s.layer.alpha ?? 1) === 0 || !(s.layer.onClick || s.layer.onEnter)) continue;
      if (p.x >= s.x && p.x <= s.x + s.w && p.y >= s.y && p.y <= s.y + s.h) return s;
    }
    return null;
  }

  animateZoom(e: L.ZoomAnimEvent): void {
    const scale = this.map.getZoomScale(e.zoom);
    const offset = (this.map as unknown as LeafletInternals)._latLngToNewLayerPoint(this.map.layerPointToLatLng(this.origin), e.zoom, e.center);
    L.DomUtil.setTransform(this.front, offset, scale);
  }

  dispose(): void {
    this.cancel?.();
    this.front.remove();
    this.back.remove();
  }
}

/** The engine of one map: planes made on demand, layers by key, hover and clicks. */
export class DrawingEngine {
  private planes = new Map<PlaneName, Plane>();
  private layers = new Map<string, EngineLayer>();
  private hoveredKey: string | null = null;
  private hoveredItem: Placed | null = null;
  private suspended = false;
  private readonly onMove = (e: L.LeafletMouseEvent) => this.pointer(e);
  private readonly onClickCapture = (e: MouseEvent) => this.click(e);
  private readonly refresh = () => this.repaint();
  private readonly onZoomAnim = (e: L.ZoomAnimEvent) => this.planes.forEach((p) => p.animateZoom(e));
  private readonly onMoveStart = () => this.clearHover();

  constructor(private readonly map: L.Map) {
    map.on("moveend zoomend viewreset resize", this.refresh);
    map.on("move", this.onPan);
    map.on("zoomanim", this.onZoomAnim);
    map.on("movestart", this.onMoveStart);
    map.on("mousemove", this.onMove);
    map.getContainer().addEventListener("click", this.onClickCapture, true);
    this.watchScale();
  }
  // a window moved to a screen of another device scale repaints sharp there
  private scaleQuery: MediaQueryList | null = null;
  private readonly onScale = () => {
    this.watchScale();
    this.repaint(true);
  };
  private watchScale(): void {
    this.scaleQuery?.removeEventListener("change", this.onScale);
    this.scaleQuery = typeof matchMedia === "function" ? matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
    this.scaleQuery?.addEventListener("change", this.onScale);
  }
  private readonly onPan = () => {
    if (!this.suspended) for (const p of this.planes.values()) if (p.stale()) p.repaint();
  };

  register(key: string, layer: EngineLayer): () => void {
    this.layers.set(key, layer);
    this.plane(layer.plane).version++;
    this.plane(layer.plane).repaint(true);
    return () => {
      if (this.layers.get(key) !== layer) return;
      this.layers.delete(key);
      this.plane(layer.plane).version++;
      this.plane(layer.plane).repaint(true);
    };
  }
  /** Layers of a plane, in registration order. */
  private layersOf(name: PlaneName): EngineLayer[] {
    return [...this.layers.values()].filter((l) => l.plane === name);
  }
  private plane(name: PlaneName): Plane {
    let p = this.planes.get(name);
    if (!p) {
      p = new Plane(name, this.map, () => this.layersOf(name), () => this.hoveredKey);
      this.planes.set(name, p);
    }
    return p;
  }
  /** Planes are not repainted while suspended (flights, passages); they pick up after. */
  suspend(on: boolean): void {
    this.suspended = on;
    if (!on) this.repaint(true);
  }
  repaint(force = true): void {
    if (this.suspended) return;
    for (const p of this.planes.values()) p.repaint(force);
  }
  private pick(layerPoint: L.Point, target: EventTarget | null): Placed | null {
    // a page element over the canvas (a tooltip, a button) hides what lies under it
    if (target instanceof Element && !target.closest(".leaflet-container")) return null;
    const ordered = [...this.planes.values()].sort((a, b) => PLANES[b.name].level - PLANES[a.name].level);
    for (const p of ordered) {
      const hit = p.hit(layerPoint);
      if (hit) return hit;
    }
    return null;
  }
  private pointer(e: L.LeafletMouseEvent): void {
    if ((e.originalEvent as MouseEvent).buttons !== 0) return;
    const hit = this.pick(e.layerPoint, e.originalEvent.target);
    if ((hit?.item.key ?? null) === this.hoveredKey) return;
    if (this.hoveredItem) this.hoveredItem.layer.onLeave?.(this.hoveredItem.item);
    this.hoveredItem = hit;
    this.hoveredKey = hit?.item.key ?? null;
    hit?.layer.onEnter?.(hit.item);
    const c = this.map.getContainer();
    c.classList.toggle("pm-pointer", !!hit && hit.item.clickable !== false);
    c.classList.toggle("pm-not-allowed", !!hit && hit.item.clickable === false);
    if (hit) this.plane(hit.layer.plane).repaint(true);
  }
  private clearHover(): void {
    if (this.hoveredItem) this.hoveredItem.layer.onLeave?.(this.hoveredItem.item);
    this.hoveredItem = null;
    this.hoveredKey = null;
  }
  /** The item the pointer is on (for the cell hover, which yields to interactive markers). */
  get hovered(): string | null {
    return this.hoveredKey;
  }
  private click(e: MouseEvent): void {
    if (this.suspended || !this.hoveredItem) return;
    const layer = this.hoveredItem.layer;
    if (!layer.onClick || this.hoveredItem.item.clickable === false) return;
    e.stopPropagation();
    layer.onClick(this.hoveredItem.item, e);
  }
  dispose(): void {
    this.map.off("moveend zoomend viewreset resize", this.refresh);
    this.map.off("move", this.onPan);
    this.map.off("zoomanim", this.onZoomAnim);
    this.map.off("movestart", this.onMoveStart);
    this.map.off("mousemove", this.onMove);
    this.map.getContainer().removeEventListener("click", this.onClickCapture, true);
    this.scaleQuery?.removeEventListener("change", this.onScale);
    for (const p of this.planes.values()) p.dispose();
    this.planes.clear();
    this.layers.clear();
  }
}
