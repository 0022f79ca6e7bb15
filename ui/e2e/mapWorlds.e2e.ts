// A loop through another world on the map of the real application over the demo world: the
// route leaves world 1 through its portal, walks world 2 on cells that world 1 has too, and comes
// back through world 2's portal west of its start. Opened on world 1, its trace leaves world 2's
// steps out, draws the way home from where it lands, and is closed with its arrival badge.
import type { Page } from "playwright-core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, mapOfDemoWorld, shot, worldFacts } from "./harness";
import { bringIntoView, hoverCell, pointOf } from "./mapPointer";
import { invoke } from "./runs";

interface SequenceFact { id: string; name: string; mapIds: number[]; worlds: number[] }
interface OpenState { trace?: { cells: [number, number][]; runs: [number, number][][]; closed: boolean }[]; clickable?: [number, number][] }

const openState = async (page: Page): Promise<OpenState> => JSON.parse((await page.locator("[data-open-sequence]").first().getAttribute("data-open-sequence")) ?? "{}");
const key = ([x, y]: readonly [number, number]) => `${x},${y}`;

describe.skipIf(!APP || !WORLD)("a loop through another world", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("is drawn on its own world with its return trip, the other world's steps left out", async () => {
    const h = await mapOfDemoWorld(app);
    const seq = (worldFacts().sequences as SequenceFact[]).find((q) => q.id === "demo-dimension")!;
    // the cells of its steps as the backend answers them, with the world of each map from the facts
    const cells = ((await invoke(h, "get_sequence_builder_steps", { id: seq.id })) as { mapId: number; posX: number; posY: number }[]).map((s) => ({ map: s.mapId, x: s.posX, y: s.posY }));
    expect(cells.map((c) => c.map)).toEqual(seq.mapIds);
    const here = cells.filter((_, i) => seq.worlds[i] === 1);
    const there = cells.filter((_, i) => seq.worlds[i] !== 1);
    expect(there.length).toBeGreaterThan(0);
    const start: [number, number] = [cells[0]!.x, cells[0]!.y];
    // the first world-1 step after the trip: where the way home starts
    const back = cells.findIndex((_, i) => i > 0 && seq.worlds[i] === 1 && seq.worlds[i - 1] !== 1);
    const landing: [number, number] = [cells[back]!.x, cells[back]!.y];

    // its marker on its start cell opens it
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, start[0], start[1]);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain(seq.name);
    // the hovered trace tints world 1's step cells only
    const hereCells = new Set(here.map((c) => key([c.x, c.y])));
    await expect.poll(async () => Number(await h.page.locator("[data-sequence-trace]").first().getAttribute("data-sequence-trace")), { timeout: 20_000 }).toBe(hereCells.size);
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const p = await pointOf(h, start[0], start[1]);
    await h.page.mouse.click(box.x + p.x, box.y + p.y);
    const view = h.page.getByTestId("entity-view");
    await view.waitFor({ timeout: 20_000 });
    expect(await view.getAttribute("aria-label")).toBe(seq.name);

    await expect.poll(async () => (await openState(h.page)).trace?.length ?? 0, { timeout: 20_000 }).toBe(1);
    const trace = (await openState(h.page)).trace![0]!;
    // only world 1's step cells are tinted, though world 2's lie on cells world 1 has too
    expect(new Set(trace.cells.map(key))).toEqual(new Set(here.map((c) => key([c.x, c.y]))));
    const hereKeys = new Set(here.map((c) => key([c.x, c.y])));
    // two stretches: out to the portal, and home from the landing to the start; no line crosses to world 2's cells
    expect(trace.runs.length).toBe(2);
    expect(trace.runs[0]![0]).toEqual(start);
    const home = trace.runs[1]!;
    expect(home[0]).toEqual(landing);
    expect(home[home.length - 1]).toEqual(start);
    expect(trace.closed).toBe(true);
    const corners = new Set(trace.runs.flat().map(key));
    for (const c of there) if (!hereKeys.has(key([c.x, c.y]))) expect(corners.has(key([c.x, c.y]))).toBe(false);
    // world 2's maps take no click on world 1
    const clickable = new Set(((await openState(h.page)).clickable ?? []).map(key));
    expect(clickable).toEqual(hereKeys);

    // the whole loop in view with the portals it takes (once the bot's verdict on the transports is in), the line grown
    await expect.poll(() => h.page.evaluate(() => localStorage.getItem("pellmora.usableTransports.v3.1")), { timeout: 30_000 }).not.toBeNull();
    const xs = here.map((c) => c.x), ys = here.map((c) => c.y);
    await bringIntoView(h, Math.round((Math.min(...xs) + Math.max(...xs)) / 2), Math.round((Math.min(...ys) + Math.max(...ys)) / 2));
    await h.page.mouse.move(5, 400);
    await h.page.waitForTimeout(1_000);
    await shot(h.page, "map-other-world");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
  }, 120_000);
});

