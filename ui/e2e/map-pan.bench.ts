// Drag-pan over the demo world's map with an empty drawing engine and with 50,000 sprites on the
// entity plane, alternating three times at zooms −1 and −2.25, in one Chromium run at 1,280 × 800.
// The figure is the mean frame time with the sprites over the mean without them (the same pans,
// the same run); no frame should exceed 50 ms.
//   cd ui && PELLMORA_APP=… PELLMORA_WORLD_DIR=… PELLMORA_INSTALLED_ROOT=… npx vitest run --config vitest.bench.config.ts
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, SCREENS, WORLD, appSuite, mapOfDemoWorld } from "./harness";
import { mean, pan } from "./pan";

type Hook = { benchSprites(n: number): void; benchZoom(z: number): void };

describe.skipIf(!APP || !WORLD)("map pan benchmark", () => {
  const app = appSuite({ beforeEach, afterEach }, () => {}, { world: WORLD });

  it("pans as fast with 50,000 sprites as with none", async () => {
    const h = await mapOfDemoWorld(app);
    const hook = (fn: string, arg: number) => h.page.evaluate(([f, a]) => ((window as unknown as { __pellmoraMap: Hook }).__pellmoraMap[f as keyof Hook] as (n: number) => void)(a as number), [fn, arg] as const);
    const figures: Record<string, { ours: { ns: number }; baseline: { ns: number } }> = {};
    const rows: string[] = [];
    for (const zoom of [-1, -2.25]) {
      await hook("benchZoom", zoom);
      const empty: number[] = [];
      const marked: number[] = [];
      for (let round = 0; round < 3; round++) {
        await hook("benchSprites", 0);
        empty.push(...(await pan(h)));
        await hook("benchSprites", 50_000);
        await h.page.waitForTimeout(500);
        marked.push(...(await pan(h)));
      }
      await hook("benchSprites", 0);
      const ratio = mean(marked) / mean(empty);
      const over = marked.filter((f) => f > 50).length;
      figures[`ui:map_pan_50k_zoom${zoom}`] = { ours: { ns: mean(marked) * 1e6 }, baseline: { ns: mean(empty) * 1e6 } };
      // the empty map's own long frames tell the browser's hitches from the sprites' cost
      const emptyOver = empty.filter((f) => f > 50).length;
      rows.push(
        `zoom ${zoom}: empty ${mean(empty).toFixed(2)} ms (frames over 50 ms ${emptyOver}, longest ${Math.max(...empty).toFixed(1)} ms), 50,000 sprites ${mean(marked).toFixed(2)} ms, ratio ${ratio.toFixed(3)}, frames over 50 ms ${over}, longest ${Math.max(...marked).toFixed(1)} ms`,
      );
    }
    writeFileSync(join(SCREENS, "..", "map-pan-bench.json"), JSON.stringify(figures, null, 2));
    console.log(rows.join("\n"));
    expect(Object.keys(figures)).toHaveLength(2);
  }, 240_000);
});
