// Programmatic camera moves: fly-to with generation numbers (a later request makes an earlier
// one's end a no-op), the flying mark layers read, the re-basing of a far pixel origin, and the
// calm and soon runners.
import L from "leaflet";

export const CAMERA = Object.freeze({ flyS: 0.4, rebasePx: 1_024, rebaseAfterMs: 300, calmFrames: 6, calmFloorMs: 22, calmMaxMs: 1_500, soonMs: 150, fadeBackMs: 500 });

/** Frame threshold of the calm runner: max(22 ms, 1.4 × the second-fastest of the first 4 frames). */
export function calmThreshold(firstFrames: readonly number[]): number {
  const sorted = [...firstFrames].sort((a, b) => a - b);
  const second = sorted[1] ?? sorted[0];
  return second === undefined ? CAMERA.calmFloorMs : Math.max(CAMERA.calmFloorMs, 1.4 * second);
}

/** Runs `fn` once 6 frames in a row were faster than the threshold, or after 1,500 ms at most. */
export function runWhenCalm(fn: () => void): () => void {
  let raf = 0;
  let last = performance.now();
  const first: number[] = [];
  let calm = 0;
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(bound);
    fn();
  };
  const bound = setTimeout(run, CAMERA.calmMaxMs);
  raf = requestAnimationFrame(function tick(t) {
    const dt = t - last;
    last = t;
    if (first.length < 4) first.push(dt);
    else calm = dt < calmThreshold(first) ? calm + 1 : 0;
    if (calm >= CAMERA.calmFrames) return run();
    raf = requestAnimationFrame(tick);
  });
  return () => {
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(bound);
  };
}
/** Runs `fn` 150 ms later, on the next animation frame. */
export function runSoon(fn: () => void): () => void {
  let raf = 0;
  const timer = setTimeout(() => (raf = requestAnimationFrame(fn)), CAMERA.soonMs);
  return () => (clearTimeout(timer), cancelAnimationFrame(raf));
}

export class Camera {
  private generation = 0;
  private rebaseTimer: ReturnType<typeof setTimeout> | null = null;
  flying = false;

  constructor(private readonly map: L.Map) {
    map.on("moveend", this.onMoveEnd);
    map.on("movestart zoomstart", this.cancelRebase);
  }

  /** Pans (same zoom) or flies to a target; an earlier flight's end becomes a no-op. */
  flyTo(center: L.LatLngExpression, zoom = this.map.getZoom(), options: { duration?: number; straight?: boolean } = {}): Promise<boolean> {
    const gen = ++this.generation;
    const duration = options.duration ?? CAMERA.flyS;
    const map = this.map;
    map.fire("pm:flighttarget", { center: L.latLng(center), zoom });
    this.flying = true;
    map.getContainer().classList.add("pm-flying");
    return new Promise((resolve) => {
      map.once("moveend", () => {
        if (gen !== this.generation) return resolve(false);
        this.flying = false;
        map.getContainer().classList.remove("pm-flying");
        // layers that waited for the flight get one more move end
        map.fire("moveend");
        resolve(true);
      });
      if (Math.abs(zoom - map.getZoom()) < 0.01) map.panTo(center, { animate: true, duration });
      else if (options.straight) map.setView(center, zoom, { animate: true });
      else map.flyTo(center, zoom, { duration });
    });
  }

  private readonly cancelRebase = () => {
    if (this.rebaseTimer) clearTimeout(this.rebaseTimer);
    this.rebaseTimer = null;
  };
  /** Far from the pixel origin precision suffers: the view is re-based on the same centre and zoom; the pane snaps to device pixels. */
  private readonly onMoveEnd = () => {
    if (this.flying) return;
    const map = this.map;
    const pane = map.getPane("mapPane")!;
    const pos = L.DomUtil.getPosition(pane);
    const dpr = window.devicePixelRatio || 1;
    const snapped = L.point(Math.round(pos.x * dpr) / dpr, Math.round(pos.y * dpr) / dpr);
    if (snapped.x !== pos.x || snapped.y !== pos.y) L.DomUtil.setPosition(pane, snapped);
    if (Math.max(Math.abs(pos.x), Math.abs(pos.y)) <= CAMERA.rebasePx) return;
    this.cancelRebase();
    this.rebaseTimer = setTimeout(() => {
      this.rebaseTimer = null;
      map.setView(map.getCenter(), map.getZoom(), { animate: false, reset: true } as L.ZoomPanOptions);
    }, CAMERA.rebaseAfterMs);
  };

  dispose(): void {
    this.generation++;
    this.cancelRebase();
    this.map.off("moveend", this.onMoveEnd);
    this.map.off("movestart zoomstart", this.cancelRebase);
  }
}
