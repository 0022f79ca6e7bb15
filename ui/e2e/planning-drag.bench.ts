// Dragging a slot over the planning calendar with 500 slots and with 10, alternating three times
// in one Chromium run: the figure is the mean frame time with 500 over the mean with 10 (the same
// drags, the same run).
//   cd ui && PELLMORA_APP=… PELLMORA_WORLD_DIR=… PELLMORA_INSTALLED_ROOT=… npx vitest run --config vitest.bench.config.ts planning-drag
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, SCREENS, WORLD, appSuite, returningUser, signInByQr, type Harness } from "./harness";
import { framesDuring, mean } from "./pan";
import { invoke, prepare } from "./runs";

const DRAG_MS = 4_000;
const ENTITIES = 10;
const fmt = (m: number) => `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;

/** `count` quarter-hour slots from 06:00 over the week, spread over ten circuits, and the dragged one at Monday 00:00. */
async function seed(h: Harness, count: number): Promise<void> {
  const slots: { id: string; day: number; start_time: string; end_time: string }[][] = Array.from({ length: ENTITIES }, () => []);
  for (let i = 0; i < count; i++) {
    const start = 6 * 60 + Math.floor(i / 7) * 15;
    slots[i % ENTITIES]!.push({ id: `slot_${i}`, day: i % 7, start_time: fmt(start), end_time: fmt(start + 15) });
  }
  slots[0]!.push({ id: "slot_drag", day: 0, start_time: "00:00", end_time: "01:00" });
  for (let e = 0; e < ENTITIES; e++)
    await invoke(h, "save_circuit_schedule", { schedule: { id: `sched_bench_${e}`, circuit_id: `bench_${e}`, enabled: true, entity_type: "circuit", days: null, slots: slots[e] } });
}

/** The dragged slot moved about the calendar's free morning hours, released where it started. */
async function drag(h: Harness): Promise<number[]> {
  const page = h.page;
  await page.getByTestId("planning-grid").evaluate((g) => (g.scrollTop = 0));
  const box = (await page.getByTestId("slot-slot_drag").locator("button").boundingBox())!;
  const [x, y] = [box.x + box.width / 2, box.y + 20];
  return framesDuring(h, async () => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    const start = Date.now();
    for (let i = 0; Date.now() - start < DRAG_MS; i++) {
      const a = (i / 40) * Math.PI;
      await page.mouse.move(x + box.width * 1.5 * Math.sin(a), y + 120 * Math.sin(2 * a) + 120);
    }
    await page.mouse.move(x, y, { steps: 4 });
    await page.mouse.up();
  });
}

describe.skipIf(!APP || !WORLD)("planning drag benchmark", () => {
  const app = appSuite({ beforeEach, afterEach }, () => {});

  it("drags a slot as fast over 500 slots as over 10", async () => {
    const { root, env } = await prepare([]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    const open = async (count: number) => {
      await seed(h, count);
      await h.page.getByTestId("nav-planning").click();
      await h.page.getByTestId("slot-slot_drag").waitFor();
      await h.page.locator(`[data-testid="slot-slot_${count - 1}"]`).waitFor({ state: "attached" });
    };
    const few: number[] = [];
    const many: number[] = [];
    for (let round = 0; round < 3; round++) {
      await open(10);
      few.push(...(await drag(h)));
      await h.page.getByTestId("planning-close").click();
      await open(500);
      many.push(...(await drag(h)));
      await h.page.getByTestId("planning-close").click();
    }
    const figures = { "ui:planning_slot_drag_500": { ours: { ns: mean(many) * 1e6 }, baseline: { ns: mean(few) * 1e6 } } };
    writeFileSync(join(SCREENS, "..", "planning-drag-bench.json"), JSON.stringify(figures, null, 2));
    console.log(
      `slot drag: 10 slots ${mean(few).toFixed(2)} ms (longest ${Math.max(...few).toFixed(1)} ms), 500 slots ${mean(many).toFixed(2)} ms (longest ${Math.max(...many).toFixed(1)} ms), ratio ${(mean(many) / mean(few)).toFixed(3)}`,
    );
    expect(many.length).toBeGreaterThan(0);
  }, 240_000);
});
