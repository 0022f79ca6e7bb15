// Work cut into time slices over animation frames, so that no frame blocks for long.

export interface FrameSource {
  now(): number;
  frame(fn: () => void): unknown;
  cancel(handle: unknown): void;
}
export const browserFrames: FrameSource = {
  now: () => performance.now(),
  frame: (fn) => requestAnimationFrame(fn),
  cancel: (h) => cancelAnimationFrame(h as number),
};

const CLOCK_STRIDE = 32;

/**
 * Runs `step(i)` for i = 0 … count − 1, at most `budgetMs` per frame (at least one step each),
 * then `done`. The returned function cancels it.
 */
export function runSliced(count: number, step: (i: number) => void, done: () => void, budgetMs: number, frames: FrameSource = browserFrames): () => void {
  let i = 0;
  let handle: unknown = null;
  let cancelled = false;
  const slice = () => {
    handle = null;
    if (cancelled) return;
    const start = frames.now();
    // the clock is read every few steps: reading it costs more than a small step
    do {
      const stop = Math.min(count, i + CLOCK_STRIDE);
      while (i < stop) step(i++);
    } while (i < count && frames.now() - start < budgetMs);
    if (i < count) handle = frames.frame(slice);
    else done();
  };
  if (count === 0) done();
  else handle = frames.frame(slice);
  return () => {
    cancelled = true;
    if (handle !== null) frames.cancel(handle);
  };
}
