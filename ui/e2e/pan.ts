// Frame times for the browser benchmarks, and a drag-pan of the map: 5 s of figure-eight moves
// with the button held.
import type { Harness } from "./harness";
const PAN_MS = 5_000;

/** The frame times the page sees while `act` runs. */
export async function framesDuring(h: Harness, act: () => Promise<void>): Promise<number[]> {
  await h.page.evaluate(() => {
    const w = window as unknown as { __frames: number[]; __framesOn: boolean };
    w.__frames = [];
    w.__framesOn = true;
    let last = performance.now();
    requestAnimationFrame(function tick(t) {
      w.__frames.push(t - last);
      last = t;
      if (w.__framesOn) requestAnimationFrame(tick);
    });
  });
  await act();
  return h.page.evaluate(() => {
    const w = window as unknown as { __frames: number[]; __framesOn: boolean };
    w.__framesOn = false;
    return w.__frames.slice(2);
  });
}

export async function pan(h: Harness): Promise<number[]> {
  const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  return framesDuring(h, async () => {
    await h.page.mouse.move(cx, cy);
    await h.page.mouse.down();
    const start = Date.now();
    for (let i = 0; Date.now() - start < PAN_MS; i++) {
      const a = (i / 60) * Math.PI;
      await h.page.mouse.move(cx + 260 * Math.sin(a), cy + 160 * Math.sin(2 * a));
    }
    await h.page.mouse.up();
  });
}
export const mean = (xs: number[]) => xs.reduce((s, x) => s + x, 0) / Math.max(1, xs.length);

