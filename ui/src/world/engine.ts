// The map's drawing engine: one canvas per plane in a fixed pane, layers registered under keys,
// sprites painted sorted by screen y, and the engine's own hit testing. A plane repaints into a
// second canvas in slices of at most 6 ms per frame, then swaps, so a drag never waits on it.
// Alpha, tone, hover and press changes ease over a few hundred ms; layers may ask for a repaint
// every frame ("frame") or for the marching-dash clock ("dash").
import L from "leaflet";
import { runSliced } from "./slices";
import { firstFrom, mergeLayers, sortLayer, type LayerOrder, type PlaneOrder } from "./spriteOrder";
import { DashClock, entryStart, pressEase, PRESS_SCALE, TWEEN_MS, TweenBook } from "./tweens";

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
  /** Whether the artwork has arrived (default: yes); a late sprite fades in on its own. */
  ready?(): boolean;
}
/** The clocks a layer draws with. */
export interface DrawClock {
  now: number;
  /** Marching-dash offset in pixels; it advances only while the map is not suspended. */
  dash: number;
}
export interface EngineItem {
  key: string;
  latlng: L.LatLngExpression;
  sprite: Sprite;
  hittable?: boolean;
  clickable?: boolean;
  hoverScale?: number;
  /** Item alpha (changes ease over 250 ms). */
  alpha?: number;
  /** Hit box in sprite pixels (default: the whole sprite). */
  hitBox?: { x: number; y: number; width: number; height: number };
}
export interface EngineLayer {
  plane: PlaneName;
  items: EngineItem[];
  /** Keys of items not drawn nor hit for now (those a marker stack draws): the paint order stays. */
  skipped?: ReadonlySet<string>;
  /** Free drawing (areas, lines) under the sprites. */
  draw?(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point, clock: DrawClock): void;
  /** Layer alpha; a change eases over `fadeMs` (default 250 ms). */
  alpha?: number;
  fadeMs?: number;
  /** Grey tone from 0 (none) to 1 (all grey); a change eases over 450 ms. */
  tone?: number;
  /** A new layer waits for its sprites (at most 3,000 ms), then fades in over this time. */
  entryFadeMs?: number;
  /** Repaint every animation frame while registered. */
  frame?: boolean;
  /** Repaint every frame with the marching-dash clock running. */
  dash?: boolean;
  onClick?(item: EngineItem, e: MouseEvent): void;
  onContextMenu?(item: EngineItem, e: MouseEvent): void;
  onEnter?(item: EngineItem): void;
  onLeave?(item: EngineItem): void;
}

/** How a layer and its items look at a moment: what the engine's tweens answer the planes. */
interface Look {
  layerAlpha(key: string, layer: EngineLayer, now: number): number;
  tone(key: string, layer: EngineLayer, now: number): number;
  itemAlpha(key: string, item: EngineItem, now: number): number;
  scale(item: EngineItem, now: number): number;
  /** Keys of items whose hover or press scale is not at rest (the rest are drawn at 1). */
  scaled: ReadonlySet<string>;
  running(now: number): boolean;
  clock(now: number): DrawClock;
}
type Keyed = { key: string; layer: EngineLayer };

/** Sprites of one plane in paint order: by screen y, then layer order, then item index. */
export function paintOrder<T>(entries: { y: number; layer: number; index: number; value: T }[]): T[] {
  return [...entries].sort((a, b) => a.y - b.y || a.layer - b.layer || a.index - b.index).map((e) => e.value);
}

/** Leaflet's own conversion for the target of a zoom animation. */
export type LeafletInternals = { _latLngToNewLayerPoint(ll: L.LatLng, zoom: number, center: L.LatLng): L.Point };

type Placed = { key: string; layer: EngineLayer; item: EngineItem; x: number; y: number; w: number; h: number; alpha: number };

class Plane {
  front: HTMLCanvasElement;
  private back: HTMLCanvasElement;
  private placed: Placed[] = [];
  private cancel: (() => void) | null = null;
  private origin = L.point(0, 0);
  private viewKey = "";
  private raf = 0;
  /** Plane alpha: hiding a plane eases it to 0. */
  hidden = false;
  alpha = 1;

  constructor(
    readonly name: PlaneName,
    private readonly map: L.Map,
    private readonly layers: () => Keyed[],
    private readonly look: Look,
    private readonly suspended: () => boolean,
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
   * The sprites in paint order with their positions at scale 1. Each layer's items are sorted once
   * (a layer registered again with the same items keeps its order), and the plane merges them
   * again only when its layers change, never during a drag or a zoom.
   */
  private order: { version: number; layers: Keyed[]; merged: PlaneOrder } | null = null;
  private readonly layerOrders = new WeakMap<readonly EngineItem[], LayerOrder>();
  version = 0;
  private paintOrder(): { layers: Keyed[]; merged: PlaneOrder } {
    if (this.order?.version === this.version) return this.order;
    const layers = this.layers();
    const merged = mergeLayers(layers.map(({ layer }) => this.layerOrder(layer.items)));
    this.order = { version: this.version, layers, merged };
    return this.order;
  }
  private layerOrder(items: readonly EngineItem[]): LayerOrder {
    const kept = this.layerOrders.get(items);
    if (kept) return kept;
    const x = new Float64Array(items.length);
    const y = new Float64Array(items.length);
    let above = 0;
    let below = 0;
    // on the simple CRS a [lat, lng] pair projects at scale 1 to (lng, −lat), with nothing to allocate
    const simple = this.map.options.crs === L.CRS.Simple;
    items.forEach((item, i) => {
      const ll = item.latlng;
      if (simple && Array.isArray(ll)) {
        x[i] = ll[1];
        y[i] = -ll[0];
      } else {
        const p = this.map.project(ll, 0);
        x[i] = p.x;
        y[i] = p.y;
      }
      const sp = item.sprite;
      const ay = sp.anchor?.[1] ?? sp.height / 2;
      above = Math.max(above, ay);
      below = Math.max(below, sp.height - ay);
    });
    const order = sortLayer(x, y, above, below);
    this.layerOrders.set(items, order);
    return order;
  }

  /** Repaint into the back canvas in slices, then swap; again next frame while something moves. */
  repaint(force = false): void {
    if (!force && !this.stale()) return;
    this.cancel?.();
    cancelAnimationFrame(this.raf);
    const map = this.map;
    const look = this.look;
    const now = performance.now();
    const planeAlpha = this.alpha;
    const size = map.getSize();
    const pad = size.multiplyBy(PADDING).round();
    const dpr = window.devicePixelRatio || 1;
    const cssW = Math.ceil(((size.x + 2 * pad.x) * dpr) / STEP) * (STEP / dpr);
    const cssH = Math.ceil(((size.y + 2 * pad.y) * dpr) / STEP) * (STEP / dpr);
    const origin = map.containerPointToLayerPoint([-pad.x, -pad.y]).round();
    const back = this.back;
    const ctx = back.getContext("2d")!;
    // the same size is cleared in place: a new size allocates a new bitmap
    const w = Math.round(cssW * dpr);
    const h = Math.round(cssH * dpr);
    if (back.width !== w || back.height !== h) {
      back.width = w;
      back.height = h;
    } else if (typeof ctx.reset === "function") ctx.reset();
    else back.width = w;
    if (back.style.width !== `${cssW}px`) back.style.width = `${cssW}px`;
    if (back.style.height !== `${cssH}px`) back.style.height = `${cssH}px`;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const toPoint = (ll: L.LatLngExpression) => map.latLngToLayerPoint(ll).subtract(origin);
    const layers = this.layers();
    const alphaOf = new Map<EngineLayer, number>();
    const toneOf = new Map<EngineLayer, number>();
    let clocked = false;
    for (const { key, layer } of layers) {
      alphaOf.set(layer, planeAlpha * look.layerAlpha(key, layer, now));
      toneOf.set(layer, look.tone(key, layer, now));
      clocked ||= !!(layer.frame || layer.dash);
    }
    const clock = look.clock(now);
    const paint = planeAlpha > 0;
    if (paint)
      for (const { layer } of layers) {
        if (!layer.draw) continue;
        ctx.globalAlpha = alphaOf.get(layer)!;
        const tone = toneOf.get(layer)!;
        ctx.filter = tone > 0.001 ? `grayscale(${tone})` : "none";
        layer.draw(ctx, toPoint, clock);
      }
    ctx.filter = "none";
    const { layers: ordered, merged } = paint ? this.paintOrder() : { layers: [], merged: null };
    const crs = map.options.crs!;
    const zoomScale = crs.scale(map.getZoom()) / crs.scale(0);
    const pixelOrigin = map.getPixelOrigin();
    const ox = pixelOrigin.x + origin.x;
    const oy = pixelOrigin.y + origin.y;
    // only the sprites whose rows reach the canvas (a pixel more for the snapping)
    const from = merged ? firstFrom(merged, zoomScale, oy - merged.below - 1) : 0;
    const to = merged ? firstFrom(merged, zoomScale, oy + cssH + merged.above + 1) : 0;
    const placed: Placed[] = [];
    let lastTone = 0;
    this.viewKey = this.key();
    this.cancel = runSliced(
      to - from,
      (k) => {
        const i = from + k;
        const { key, layer } = ordered[merged!.layer[i]!]!;
        const item = layer.items[merged!.item[i]!]!;
        if (layer.skipped?.has(item.key)) return;
        const sp = item.sprite;
        const [ax, ay] = sp.anchor ?? [sp.width / 2, sp.height / 2];
        const x = Math.round((merged!.x[i]! * zoomScale - ox - ax) * dpr) / dpr;
        const y = Math.round((merged!.y[i]! * zoomScale - oy - ay) * dpr) / dpr;
        if (x > cssW || y > cssH || x + sp.width < 0 || y + sp.height < 0) return;
        const alpha = alphaOf.get(layer)! * (item.alpha === undefined && !sp.ready ? 1 : look.itemAlpha(key, item, now));
        if (alpha > 0) {
          ctx.globalAlpha = alpha;
          const tone = toneOf.get(layer)!;
          if (tone !== lastTone) ctx.filter = tone > 0.001 ? `grayscale(${tone})` : "none";
          lastTone = tone;
          const scale = look.scaled.has(item.key) ? look.scale(item, now) : 1;
          sp.draw(ctx, x + (sp.width * (1 - scale)) / 2, y + (sp.height * (1 - scale)) / 2, scale);
        }
        placed.push({ key, layer, item, x, y, w: sp.width, h: sp.height, alpha });
      },
      () => {
        this.cancel = null;
        this.placed = placed;
        this.origin = origin;
        [this.front, this.back] = [back, this.front];
        this.front.style.visibility = "visible";
        this.back.style.visibility = "hidden";
        L.DomUtil.setPosition(this.front, origin);
        // tweens still running, or a layer on the frame or dash clock: paint again next frame
        if ((clocked || look.running(performance.now())) && !this.suspended()) this.raf = requestAnimationFrame(() => this.repaint(true));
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
      if (s.item.hittable === false || s.alpha <= 0 || (s.layer.alpha ?? 1) === 0 || !(s.layer.onClick || s.layer.onEnter || s.layer.onContextMenu)) continue;
      const b = s.item.hitBox ?? { x: 0, y: 0, width: s.w, height: s.h };
      if (p.x >= s.x + b.x && p.x <= s.x + b.x + b.width && p.y >= s.y + b.y && p.y <= s.y + b.y + b.height) return s;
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
    cancelAnimationFrame(this.raf);
    this.front.remove();
    this.back.remove();
  }
}

/** A touch leaves hover replays behind it for this long: they are not hovers. */
export const TOUCH_REPLAY_MS = 800;

/** The engine of one map: planes made on demand, layers by key, tweens, hover, press and clicks. */
export class DrawingEngine {
  private planes = new Map<PlaneName, Plane>();
  private layers = new Map<string, EngineLayer>();
  private born = new Map<string, { at: number; ready: number | null; fadeMs: number }>();
  private hoveredKey: string | null = null;
  private hoveredItem: Placed | null = null;
  private pressedKey: string | null = null;
  private suspended = false;
  private dragged = false;
  private lastTouch = -Infinity;
  private readonly book = new TweenBook();
  private get scaledKeys(): Set<string> {
    return this.look.scaled as Set<string>;
  }
  private readonly dashes = new DashClock();
  private readonly look: Look = {
    layerAlpha: (key, layer, now) => {
      const own = this.book.value(`L:${key}`, layer.alpha ?? 1, layer.fadeMs ?? TWEEN_MS.item, now);
      if (!layer.entryFadeMs) return own;
      const born = this.born.get(key);
      if (!born) return own;
      if (born.ready === null && layer.items.every((i) => i.sprite.ready?.() ?? true)) born.ready = now;
      const start = entryStart(born.at, born.ready, now);
      return start === null ? 0 : own * Math.min(1, (now - start) / layer.entryFadeMs);
    },
    tone: (key, layer, now) => this.book.value(`T:${key}`, layer.tone ?? 0, TWEEN_MS.tone, now),
    itemAlpha: (key, item, now) => {
      // a sprite that has not arrived is not drawn; once it arrives it fades in on its own
      const arrived = item.sprite.ready?.() ?? true;
      const entry = item.sprite.ready ? this.book.value(`E:${key}:${item.key}`, arrived ? 1 : 0, TWEEN_MS.item, now, 0) : 1;
      return entry * (item.alpha === undefined ? 1 : this.book.value(`I:${key}:${item.key}`, item.alpha, TWEEN_MS.item, now));
    },
    scale: (item, now) => {
      const hovered = this.hoveredKey === item.key;
      const hover = this.book.value(`S:${item.key}`, hovered ? (item.hoverScale ?? 1.15) : 1, TWEEN_MS.hover, now, 1);
      const pressed = this.pressedKey === item.key;
      const press = this.book.value(`P:${item.key}`, pressed ? 1 : 0, pressed ? TWEEN_MS.pressIn : TWEEN_MS.pressOut, now, 0, pressed ? pressEase : undefined);
      // back at rest: drawn at 1 without asking again
      if (!hovered && !pressed && !this.book.get(`S:${item.key}`)!.running(now) && !this.book.get(`P:${item.key}`)!.running(now)) this.scaledKeys.delete(item.key);
      return Math.max(hover, 1 + (PRESS_SCALE - 1) * press);
    },
    scaled: new Set<string>(),
    // a layer still waiting for its sprites, or fading in
    running: (now) =>
      this.book.running(now) ||
      [...this.born.values()].some((b) => {
        const start = entryStart(b.at, b.ready, now);
        return start === null || now - start < b.fadeMs;
      }),
    clock: (now) => ({ now, dash: this.dashes.tick(now, this.suspended) }),
  };
  private readonly onMove = (e: L.LeafletMouseEvent) => this.pointer(e);
  private readonly onClickCapture = (e: MouseEvent) => this.click(e, "click");
  private readonly onMenuCapture = (e: MouseEvent) => this.click(e, "contextmenu");
  private readonly onDown = (e: PointerEvent) => {
    if (e.pointerType === "touch") this.lastTouch = performance.now();
    this.dragged = false;
    if (e.button !== 0 || !this.hoveredItem || this.suspended) return;
    this.pressedKey = this.hoveredItem.item.key;
    this.scaledKeys.add(this.pressedKey);
    this.plane(this.hoveredItem.layer.plane).repaint(true);
  };
  private readonly onUp = (e: PointerEvent) => {
    if (e.pointerType === "touch") this.lastTouch = performance.now();
    if (this.pressedKey === null) return;
    this.pressedKey = null;
    this.repaint(true);
  };
  private readonly onDragStart = () => (this.dragged = true);
  private readonly refresh = () => this.repaint();
  private readonly onZoomAnim = (e: L.ZoomAnimEvent) => this.planes.forEach((p) => p.animateZoom(e));
  private readonly onMoveStart = () => this.clearHover();
  /** The pointer left the map's container: nothing stays hovered (its tooltip and the hover it reported go with it). */
  private readonly onLeaveMap = () => {
    if (!this.hoveredItem) return;
    const plane = this.hoveredItem.layer.plane;
    this.clearHover();
    this.plane(plane).repaint(true);
  };

  constructor(private readonly map: L.Map) {
    map.on("moveend zoomend viewreset resize", this.refresh);
    map.on("move", this.onPan);
    map.on("zoomanim", this.onZoomAnim);
    map.on("movestart", this.onMoveStart);
    map.on("mousemove", this.onMove);
    map.on("dragstart", this.onDragStart);
    // mouseleave, not mouseout: moving onto a pane or a marker inside the map is no leaving
    map.getContainer().addEventListener("mouseleave", this.onLeaveMap);
    // clicks and context menus are taken on the map's parent, in the capture phase
    const parent = map.getContainer().parentElement ?? map.getContainer();
    parent.addEventListener("click", this.onClickCapture, true);
    parent.addEventListener("contextmenu", this.onMenuCapture, true);
    parent.addEventListener("pointerdown", this.onDown, true);
    window.addEventListener("pointerup", this.onUp, true);
    this.parent = parent;
    this.watchScale();
  }
  private readonly parent: HTMLElement;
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
    const previous = this.layers.get(key);
    this.layers.set(key, layer);
    if (!previous && layer.entryFadeMs) this.born.set(key, { at: performance.now(), ready: null, fadeMs: layer.entryFadeMs });
    this.plane(layer.plane).version++;
    if (previous && previous.plane !== layer.plane) this.plane(previous.plane).version++;
    this.plane(layer.plane).repaint(true);
    return () => {
      if (this.layers.get(key) !== layer) return;
      this.layers.delete(key);
      this.born.delete(key);
      this.book.prune((k) => !k.startsWith(`L:${key}`) && !k.startsWith(`T:${key}`) && !k.startsWith(`I:${key}:`) && !k.startsWith(`E:${key}:`));
      this.plane(layer.plane).version++;
      this.plane(layer.plane).repaint(true);
    };
  }
  /** Layers of a plane, in registration order. */
  private layersOf(name: PlaneName): Keyed[] {
    return [...this.layers].filter(([, l]) => l.plane === name).map(([key, layer]) => ({ key, layer }));
  }
  private plane(name: PlaneName): Plane {
    let p = this.planes.get(name);
    if (!p) {
      p = new Plane(name, this.map, () => this.layersOf(name), this.look, () => this.suspended);
      this.planes.set(name, p);
    }
    return p;
  }
  /** Hides a plane (its alpha eases to 0) or shows it again; a hidden plane takes no pointer. */
  setPlaneHidden(name: PlaneName, hidden: boolean): void {
    const p = this.plane(name);
    p.hidden = hidden;
    const ease = () => {
      const now = performance.now();
      p.alpha = this.book.value(`H:${name}`, hidden ? 0 : 1, TWEEN_MS.item, now, 1);
      p.repaint(true);
      if (this.book.get(`H:${name}`)!.running(now)) requestAnimationFrame(ease);
    };
    ease();
  }
  planeHidden(name: PlaneName): boolean {
    return this.planes.get(name)?.hidden ?? false;
  }
  /** Planes are not repainted while suspended (flights, passages); they pick up after. */
  suspend(on: boolean): void {
    this.suspended = on;
    if (on) this.clearHover();
    if (!on) this.repaint(true);
  }
  repaint(force = true): void {
    if (this.suspended) return;
    for (const p of this.planes.values()) p.repaint(force);
  }
  /** The pane level of the page element under the pointer: planes below it are hidden by it. */
  private ceiling(target: EventTarget | null): number {
    if (!(target instanceof Element) || target === this.map.getContainer()) return -Infinity;
    if (!target.closest(".leaflet-container")) return Infinity;
    const pane = target.closest<HTMLElement>(".leaflet-pane");
    if (!pane) return Infinity;
    if (pane.classList.contains("leaflet-map-pane")) return -Infinity;
    return Number(pane.style.zIndex || getComputedStyle(pane).zIndex) || -Infinity;
  }
  private pick(layerPoint: L.Point, target: EventTarget | null): Placed | null {
    const ceiling = this.ceiling(target);
    const ordered = [...this.planes.values()].filter((p) => PLANES[p.name].level > ceiling).sort((a, b) => PLANES[b.name].level - PLANES[a.name].level);
    for (const p of ordered) {
      const hit = p.hit(layerPoint);
      if (hit) return hit;
    }
    return null;
  }
  private pointer(e: L.LeafletMouseEvent): void {
    if ((e.originalEvent as MouseEvent).buttons !== 0 || this.suspended) return;
    // the web view replays a touch as mouse moves: those are not hovers
    if (performance.now() - this.lastTouch < TOUCH_REPLAY_MS) return;
    const hit = this.pick(e.layerPoint, e.originalEvent.target);
    if ((hit?.item.key ?? null) === this.hoveredKey) return;
    const before = this.hoveredItem;
    if (before) before.layer.onLeave?.(before.item);
    this.hoveredItem = hit;
    this.hoveredKey = hit?.item.key ?? null;
    if (this.hoveredKey !== null) this.scaledKeys.add(this.hoveredKey);
    hit?.layer.onEnter?.(hit.item);
    const c = this.map.getContainer();
    c.classList.toggle("pm-pointer", !!hit && hit.item.clickable !== false);
    c.classList.toggle("pm-not-allowed", !!hit && hit.item.clickable === false);
    if (before && before.layer.plane !== hit?.layer.plane) this.plane(before.layer.plane).repaint(true);
    if (hit) this.plane(hit.layer.plane).repaint(true);
  }
  private clearHover(): void {
    if (this.hoveredItem) {
      this.hoveredItem.layer.onLeave?.(this.hoveredItem.item);
      this.map.getContainer().classList.remove("pm-pointer", "pm-not-allowed");
    }
    this.hoveredItem = null;
    this.hoveredKey = null;
  }
  /** The item the pointer is on (for the cell hover, which yields to interactive markers). */
  get hovered(): string | null {
    return this.hoveredKey;
  }
  private click(e: MouseEvent, kind: "click" | "contextmenu"): void {
    // not after a drag, nor during a flight, a passage or a zoom animation
    if (!(e.target instanceof Node) || !this.map.getContainer().contains(e.target)) return;
    if (this.suspended || this.dragged || !this.hoveredItem || (this.map as unknown as { _animatingZoom?: boolean })._animatingZoom) return;
    const { layer, item } = this.hoveredItem;
    const handler = kind === "click" ? layer.onClick : layer.onContextMenu;
    if (!handler || (kind === "click" && item.clickable === false)) return;
    e.stopPropagation();
    if (kind === "contextmenu") e.preventDefault();
    handler.call(layer, item, e);
  }
  dispose(): void {
    this.map.off("moveend zoomend viewreset resize", this.refresh);
    this.map.off("move", this.onPan);
    this.map.off("zoomanim", this.onZoomAnim);
    this.map.off("movestart", this.onMoveStart);
    this.map.off("mousemove", this.onMove);
    this.map.off("dragstart", this.onDragStart);
    this.map.getContainer().removeEventListener("mouseleave", this.onLeaveMap);
    this.parent.removeEventListener("click", this.onClickCapture, true);
    this.parent.removeEventListener("contextmenu", this.onMenuCapture, true);
    this.parent.removeEventListener("pointerdown", this.onDown, true);
    window.removeEventListener("pointerup", this.onUp, true);
    this.scaleQuery?.removeEventListener("change", this.onScale);
    for (const p of this.planes.values()) p.dispose();
    this.planes.clear();
    this.layers.clear();
  }
}
