// The world picture as one level of tiles: images in one container of the tile pane, moved and
// scaled during a zoom (no tile reloads), kept for the view enlarged by one view on every side.
// A tile that fails is hidden and retried after 1, 4 and 15 s, and again when the web view is
// back online.
import L from "leaflet";
import type { LeafletInternals } from "./engine";
import { tileBounds, type TileGrid, type WorldRecord } from "./geometry";

export const TILE_RETRY_MS = [1_000, 4_000, 15_000] as const;
const ORIGIN = L.latLng(0, 0);

type Tile = { n: number; img: HTMLImageElement; bounds: L.LatLngBounds; failures: number; timer: ReturnType<typeof setTimeout> | null; failed: boolean };

export class TileSheet extends L.Layer {
  private container!: HTMLDivElement;
  private tiles = new Map<number, Tile>();
  private all: { n: number; bounds: L.LatLngBounds }[];
  private dimmed = 1;
  private readonly online = () => this.retryFailed();

  constructor(
    world: WorldRecord,
    grid: TileGrid,
    private readonly url: (n: number) => string,
  ) {
    super({ pane: "tilePane" });
    this.all = Array.from({ length: grid.count }, (_, i) => {
      const [sw, ne] = tileBounds(world, grid, i + 1);
      return { n: i + 1, bounds: L.latLngBounds(sw, ne) };
    });
  }

  override onAdd(map: L.Map): this {
    this.container = L.DomUtil.create("div", "pm-tiles leaflet-zoom-animated", map.getPane("tilePane")) as HTMLDivElement;
    this.container.dataset.testid = "map-tiles";
    this.setOpacity(this.dimmed);
    window.addEventListener("online", this.online);
    this.update();
    return this;
  }
  override onRemove(): this {
    window.removeEventListener("online", this.online);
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
