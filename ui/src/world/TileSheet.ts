// The world picture as one level of tiles: images in one container of the tile pane, moved and
// scaled during a zoom (no tile reloads), kept for the view enlarged by one view on every side.
// A tile that fails is hidden and retried after 1, 4 and 15 s, and again when the web view is
// back online.
import L from "leaflet";
import type { LeafletInternals } from "./engine";
import { tileBounds, type TileGrid, type WorldRecord } from "./geometry";

export const TILE_RETRY_MS = [1_000, 4_000, 15_000] as const;
/** The overview under the tiles: each tile 32 px wide, eight pictures at a time, 4 ms per frame. */
export const OVERVIEW = Object.freeze({ tilePx: 32, parallel: 8, sliceMs: 4 });
const overviews = new Map<number, HTMLCanvasElement>();
/** A world's finished overview (each tile 32 px), once it was shown this session. */
export const worldOverview = (world: number): HTMLCanvasElement | null => overviews.get(world) ?? null;
const ORIGIN = L.latLng(0, 0);

type Tile = { n: number; img: HTMLImageElement; bounds: L.LatLngBounds; failures: number; timer: ReturnType<typeof setTimeout> | null; failed: boolean };

export class TileSheet extends L.Layer {
  private container!: HTMLDivElement;
  private tiles = new Map<number, Tile>();
  private all: { n: number; bounds: L.LatLngBounds }[];
  private overview: HTMLCanvasElement;
  private overviewBounds: L.LatLngBounds;
  private stopOverview: () => void = () => {};
  private dimmed = 1;
  private readonly online = () => this.retryFailed();

  constructor(
    private readonly world: WorldRecord,
    private readonly grid: TileGrid,
    private readonly url: (n: number) => string,
  ) {
    super({ pane: "tilePane" });
    this.all = Array.from({ length: grid.count }, (_, i) => {
      const [sw, ne] = tileBounds(world, grid, i + 1);
      return { n: i + 1, bounds: L.latLngBounds(sw, ne) };
    });
    const first = this.all[0]!.bounds;
    const last = this.all[this.all.length - 1]!.bounds;
    this.overviewBounds = L.latLngBounds(last.getSouthEast(), first.getNorthWest());
    const known = overviews.get(world.id);
    this.overview = known ?? document.createElement("canvas");
    if (!known) {
      this.overview.width = grid.perRow * OVERVIEW.tilePx;
      this.overview.height = grid.perColumn * OVERVIEW.tilePx;
    }
  }

  /** Draws the overview in the background, once per world for the session. */
  private drawOverview(): void {
    if (overviews.has(this.world.id)) return;
    const ctx = this.overview.getContext("2d");
    if (!ctx) return;
    const queue = this.all.map((t) => t.n);
    const ready: { n: number; img: HTMLImageElement }[] = [];
    let loading = 0;
    let drawn = 0;
    let stopped = false;
    let raf = 0;
    const px = OVERVIEW.tilePx;
    const drain = () => {
      raf = 0;
      const start = performance.now();
      while (ready.length > 0 && performance.now() - start < OVERVIEW.sliceMs) {
        const { n, img } = ready.shift()!;
        const r = Math.floor((n - 1) / this.grid.perRow);
        const c = (n - 1) % this.grid.perRow;
        if (img.naturalWidth > 0) ctx.drawImage(img, c * px, r * px, px, px);
        drawn++;
      }
      if (ready.length > 0) raf = requestAnimationFrame(drain);
      if (drawn === this.all.length) overviews.set(this.world.id, this.overview);
    };
    const pump = () => {
      while (!stopped && loading < OVERVIEW.parallel && queue.length > 0) {
        const n = queue.shift()!;
        const img = new Image();
        (img as HTMLImageElement & { fetchPriority?: string }).fetchPriority = "low";
        loading++;
        img.onload = img.onerror = () => {
          loading--;
          if (stopped) return;
          ready.push({ n, img });
          if (!raf) raf = requestAnimationFrame(drain);
          pump();
        };
        img.src = this.url(n);
      }
    };
    pump();
    this.stopOverview = () => {
      stopped = true;
      cancelAnimationFrame(raf);
    };
  }

  override onAdd(map: L.Map): this {
    this.container = L.DomUtil.create("div", "pm-tiles leaflet-zoom-animated", map.getPane("tilePane")) as HTMLDivElement;
    this.container.dataset.testid = "map-tiles";
    this.overview.className = "pm-overview";
    this.container.appendChild(this.overview);
    this.drawOverview();
    this.setOpacity(this.dimmed);
    window.addEventListener("online", this.online);
    this.update();
    return this;
  }
  override onRemove(): this {
    window.removeEventListener("online", this.online);
    this.stopOverview();
    for (const t of this.tiles.values()) if (t.timer) clearTimeout(t.timer);
    this.tiles.clear();
    this.container.remove();
    return this;
  }
  override getEvents() {
    return { zoomanim: this.animate, zoomend: this.update, viewreset: this.update, moveend: this.update, move: this.moving } as unknown as Record<string, L.LeafletEventHandlerFn>;
  }

  /** Tiles dimmed under an inside level (1: full). */
  setOpacity(opacity: number): void {
    this.dimmed = opacity;
    if (this.container) this.container.style.opacity = String(opacity);
  }

  private keptArea: L.Bounds | null = null;
  private readonly moving = () => {
    const map = this._map;
    if (!map || !this.keptArea) return;
    const b = map.getPixelBounds();
    const size = map.getSize().multiplyBy(0.5);
    const inner = L.bounds(this.keptArea.min!.add(size), this.keptArea.max!.subtract(size));
    if (!inner.contains(b)) this.update();
  };

  private readonly animate = (e: L.ZoomAnimEvent) => {
    const map = this._map;
    const offset = (map as unknown as LeafletInternals)._latLngToNewLayerPoint(ORIGIN, e.zoom, e.center);
    L.DomUtil.setTransform(this.container, offset, map.getZoomScale(e.zoom));
  };

  /** Places the kept tiles at the current zoom and drops those far out of view. */
  readonly update = () => {
    const map = this._map;
    if (!map) return;
    const view = map.getPixelBounds();
    const size = map.getSize();
    const kept = L.bounds(view.min!.subtract(size), view.max!.add(size));
    this.keptArea = kept;
    const zoom = map.getZoom();
    const origin = map.project(ORIGIN, zoom);
    L.DomUtil.setTransform(this.container, map.latLngToLayerPoint(ORIGIN), 1);
    const onw = map.project(this.overviewBounds.getNorthWest(), zoom).subtract(origin);
    const ose = map.project(this.overviewBounds.getSouthEast(), zoom).subtract(origin);
    Object.assign(this.overview.style, { left: `${onw.x}px`, top: `${onw.y}px`, width: `${ose.x - onw.x}px`, height: `${ose.y - onw.y}px` });
    for (const { n, bounds } of this.all) {
      const nw = map.project(bounds.getNorthWest(), zoom);
      const se = map.project(bounds.getSouthEast(), zoom);
      const box = L.bounds(nw, se);
      const tile = this.tiles.get(n);
      if (!kept.intersects(box)) {
        if (tile) {
          if (tile.timer) clearTimeout(tile.timer);
          tile.img.remove();
          this.tiles.delete(n);
        }
        continue;
      }
      const t = tile ?? this.create(n, bounds);
      const pos = nw.subtract(origin);
      t.img.style.left = `${pos.x}px`;
      t.img.style.top = `${pos.y}px`;
      t.img.style.width = `${se.x - nw.x}px`;
      t.img.style.height = `${se.y - nw.y}px`;
    }
  };

  private create(n: number, bounds: L.LatLngBounds): Tile {
    const img = L.DomUtil.create("img", "pm-tile", this.container) as HTMLImageElement;
    img.alt = "";
    img.decoding = "async";
    img.draggable = false;
    const tile: Tile = { n, img, bounds, failures: 0, timer: null, failed: false };
    img.onload = () => {
      tile.failed = false;
      img.style.visibility = "";
    };
    img.onerror = () => {
      img.style.visibility = "hidden";
      tile.failed = true;
      const wait = TILE_RETRY_MS[tile.failures++];
      if (wait !== undefined) tile.timer = setTimeout(() => this.reload(tile), wait);
    };
    img.src = this.url(n);
    this.tiles.set(n, tile);
    return tile;
  }
  private reload(tile: Tile): void {
    tile.timer = null;
    if (this.tiles.get(tile.n) !== tile) return;
    // setting the address again asks for the picture again
    tile.img.removeAttribute("src");
    tile.img.src = this.url(tile.n);
  }
  private retryFailed(): void {
    for (const t of this.tiles.values())
      if (t.failed) {
        t.failures = 0;
        this.reload(t);
      }
  }
}
