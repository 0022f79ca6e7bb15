// The earth bands that drift across the black stage of a level passage: three translucent layers
// drawn once per passage from seeded pseudo-random generators.

export const BAND_LAYERS = Object.freeze([
  { seed: 11, speed: 1.6, opacity: 0.9 },
  { seed: 23, speed: 1.15, opacity: 0.6 },
  { seed: 37, speed: 0.75, opacity: 0.35 },
]);
export const BAND_DRIFT_MS = 800;

/** A small seeded generator (mulberry32): the same seed always gives the same bands. */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Band {
  y: number;
  height: number;
  colour: string;
}
/** Bands of one layer over a height (twice the stage, so the layer can drift a full stage). */
export function bandsOf(seed: number, height: number): Band[] {
  const next = seeded(seed);
  const bands: Band[] = [];
  for (let y = 0; y < height; ) {
    const h = 12 + next() * 48;
    const tone = Math.round(40 + next() * 50);
    bands.push({ y, height: h, colour: `rgb(${tone + 30}, ${tone + 10}, ${tone - 10})` });
    y += h + next() * 30;
  }
  return bands;
}

/**
 * Draws the three layers on a canvas and drifts them for 800 ms in the direction of travel
 * (upwards going down); `paused` holds the drift while the new view is not painted yet.
 */
export function driftBands(canvas: HTMLCanvasElement, direction: "up" | "down", paused: () => boolean): () => void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return () => {};
  const w = (canvas.width = canvas.clientWidth || 1);
  const h = (canvas.height = canvas.clientHeight || 1);
  const layers = BAND_LAYERS.map((l) => ({ ...l, bands: bandsOf(l.seed, h * 2) }));
  let elapsed = 0;
  let last = performance.now();
  let raf = 0;
  const sign = direction === "down" ? -1 : 1;
  const frame = (t: number) => {
    if (!paused()) elapsed = Math.min(BAND_DRIFT_MS, elapsed + (t - last));
    last = t;
    ctx.clearRect(0, 0, w, h);
    for (const l of layers) {
      ctx.globalAlpha = l.opacity;
      const shift = ((elapsed / BAND_DRIFT_MS) * h * 0.5 * l.speed) % h;
      for (const b of l.bands) {
        const y = b.y - h / 2 + sign * shift;
        if (y + b.height < 0 || y > h) continue;
        ctx.fillStyle = b.colour;
        ctx.fillRect(0, y, w, b.height);
      }
    }
    if (elapsed < BAND_DRIFT_MS) raf = requestAnimationFrame(frame);
  };
  raf = requestAnimationFrame(frame);
  return () => {
    cancelAnimationFrame(raf);
    ctx.clearRect(0, 0, w, h);
  };
}
