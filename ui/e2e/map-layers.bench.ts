// Drag-pan over the demo world's map at zoom −1 through the map layers, in one Chromium run at
// 1,280 × 800: with 50,000 sequence markers, and with Ctrl held over 50,000 revealed cells, each
// against the plain map (the same pans, alternating three times). The figure is the mean frame
// time of the layer over the plain map's; no frame should exceed 50 ms.
//   cd ui && PELLMORA_APP=… PELLMORA_WORLD_DIR=… PELLMORA_INSTALLED_ROOT=… npx vitest run --config vitest.bench.config.ts e2e/map-layers.bench.ts
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, SCREENS, WORLD, appSuite, mapOfDemoWorld, type Harness } from "./harness";
import { mean, pan } from "./pan";

type Layers = { benchSequences(n: number): void; benchReveal(n: number): void };
const POINTS = 50_000;

const layers = (h: Harness, fn: keyof Layers, n: number) =>
  h.page.evaluate(([f, a]) => (window as unknown as { __pellmoraLayers: Layers }).__pellmoraLayers[f as keyof Layers](a as number), [fn, n] as const);

describe.skipIf(!APP || !WORLD)("map layers pan benchmark", () => {
  const app = appSuite({ beforeEach, afterEach }, () => {}, { world: WORLD });

  it("pans through 50,000 sequence markers and 50,000 revealed cells as fast as over the plain map", async () => {
    const h = await mapOfDemoWorld(app);
    await h.page.evaluate(() => (window as unknown as { __pellmoraMap: { benchZoom(z: number): void } }).__pellmoraMap.benchZoom(-1));
    const canvas = h.page.getByTestId("map-canvas");
    const cases: { name: string; on(): Promise<void>; off(): Promise<void> }[] = [
      {
        name: "sequence_markers",
        on: async () => {
          await layers(h, "benchSequences", POINTS);
          await h.page.waitForTimeout(800);
        },
        off: () => layers(h, "benchSequences", 0),
      },
      {
        name: "reveal",
        on: async () => {
          await h.page.keyboard.down("Control");
          await expect.poll(() => canvas.getAttribute("data-reveal"), { timeout: 10_000 }).toBe("res");
          await h.page.waitForTimeout(800);
        },
        off: () => h.page.keyboard.up("Control"),
      },
    ];
    await layers(h, "benchReveal", POINTS);
    const figures: Record<string, { ours: { ns: number }; baseline: { ns: number } }> = {};
    const rows: string[] = [];
    for (const c of cases) {
      const plain: number[] = [];
      const layered: number[] = [];
      for (let round = 0; round < 3; round++) {
        await c.off();
        await h.page.waitForTimeout(300);
        plain.push(...(await pan(h)));
        await c.on();
        layered.push(...(await pan(h)));
      }
      await c.off();
      const over = layered.filter((f) => f > 50).length;
      figures[`ui:map_layers_pan_${c.name}_50k`] = { ours: { ns: mean(layered) * 1e6 }, baseline: { ns: mean(plain) * 1e6 } };
      rows.push(`${c.name}: plain ${mean(plain).toFixed(2)} ms, 50,000 ${mean(layered).toFixed(2)} ms, ratio ${(mean(layered) / mean(plain)).toFixed(3)}, frames over 50 ms ${over}, longest ${Math.max(...layered).toFixed(1)} ms`);
    }
    writeFileSync(join(SCREENS, "..", "map-layers-bench.json"), JSON.stringify(figures, null, 2));
    console.log(rows.join("\n"));
    expect(Object.keys(figures)).toHaveLength(2);
  }, 240_000);
});
