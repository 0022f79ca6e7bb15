import { describe, expect, it } from "vitest";
import { paintOrder } from "./engine";
import { runSliced, type FrameSource } from "./slices";

/** Frames run by hand; each step costs 0.1 ms of the fake clock. */
function fakeFrames() {
  let now = 0;
  let queued: (() => void) | null = null;
  const frames: FrameSource = { now: () => now, frame: (fn) => (queued = fn), cancel: () => (queued = null) };
  const tick = () => {
    const fn = queued;
    queued = null;
    fn?.();
    return fn !== null;
  };
  return { frames, tick, spend: (ms: number) => (now += ms), queued: () => queued !== null };
}

describe("sliced work", () => {
  it("spends at most the budget per frame (in strides of 32 steps), then finishes", () => {
    const f = fakeFrames();
    const perFrame: number[] = [];
    let steps = 0;
    let done = false;
    runSliced(1_000, () => (steps++, f.spend(0.1)), () => (done = true), 6, f.frames);
    while (f.tick()) perFrame.push(steps - perFrame.reduce((a, b) => a + b, 0));
    expect(done).toBe(true);
    expect(steps).toBe(1_000);
    // 6 ms at 0.1 ms a step is 60 steps, rounded up to whole strides of 32
    expect(perFrame.slice(0, -1).every((n) => n === 64)).toBe(true);
  });
  it("stops when cancelled and finishes at once with nothing to do", () => {
    const f = fakeFrames();
    let done = 0;
    const cancel = runSliced(100, () => {}, () => done++, 6, f.frames);
    cancel();
    expect(f.queued()).toBe(false);
    runSliced(0, () => {}, () => done++, 6, f.frames);
    expect(done).toBe(1);
  });
  it("paints by screen y, then layer order, then item index", () => {
    const order = paintOrder([
      { y: 5, layer: 1, index: 0, value: "c" },
      { y: 1, layer: 2, index: 0, value: "a" },
      { y: 5, layer: 0, index: 1, value: "b2" },
      { y: 5, layer: 0, index: 0, value: "b1" },
    ]);
    expect(order).toEqual(["a", "b1", "b2", "c"]);
  });
});

describe("passage bands", async () => {
  const { bandsOf, BAND_LAYERS } = await import("./bands");
  it("draws the same bands from the same seed, and other bands from the other seeds", () => {
    expect(BAND_LAYERS.map((l) => l.seed)).toEqual([11, 23, 37]);
    expect(bandsOf(11, 800)).toEqual(bandsOf(11, 800));
    expect(bandsOf(23, 800)).not.toEqual(bandsOf(11, 800));
    const bands = bandsOf(37, 800);
    expect(bands.at(-1)!.y).toBeLessThan(800);
    expect(bands.every((b) => b.height >= 12 && b.height <= 60)).toBe(true);
  });
});
