// The world map of the demo world in the real application: the loading veil, world 1 from the
// installed tiles, the camera kept within the bounds, the world panel, world 2 from the game
// database, the inside levels, the cell hover and a marker stack fanned out.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, mapOfDemoWorld, shot, type Harness } from "./harness";

type View = { zoom: number; min: number; max: number; centre: [number, number]; bounds: [[number, number], [number, number]] };
const view = (h: Harness) => h.page.evaluate(() => (window as unknown as { __pellmoraMap: { view(): View } }).__pellmoraMap.view());

/** The veil's texts, recorded from the first paint. */
const recordVeil = async (page: Harness["page"]): Promise<void> =>
  void (await page.addInitScript(() => {
    const seen: string[] = ((window as unknown as { __veilTexts: string[] }).__veilTexts = []);
    new MutationObserver(() => {
      const text = document.querySelector('[data-testid="map-veil"] .pm-veil-text')?.textContent ?? null;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
    localStorage.setItem("pellmora_welcome_v2_u-joueur", "1");
  }));

const tileSources = (h: Harness) => h.page.locator('[data-testid="map-tiles"] img').evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).src));
const loadedTiles = (h: Harness) => h.page.locator('[data-testid="map-tiles"] img').evaluateAll((imgs) => imgs.filter((i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth > 0).length);

describe.skipIf(!APP || !WORLD)("the world map", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("shows world 1 from the installed tiles behind the loading veil, keeps the camera within its bounds, and offers the other worlds in the panel", async () => {
    const h = await mapOfDemoWorld(app, recordVeil);
    expect(await h.page.evaluate(() => (window as unknown as { __veilTexts: string[] }).__veilTexts)).toContain("Chargement de la carte ...");
    const sources = await tileSources(h);
    expect(sources.length).toBeGreaterThan(0);
    expect(sources.every((s) => s.includes("/asset/") && decodeURIComponent(s).includes("/worlds/1/0.6/"))).toBe(true);
    expect(await loadedTiles(h)).toBe(sources.length);
    await shot(h.page, "map-world1");
    // the world chrome's hint: Shift shows the fauna, lit while the key is held
    const hint = h.page.getByTestId("key-hint").filter({ hasText: "Monstres" });
    await hint.waitFor({ timeout: 5_000 });
    expect(await hint.textContent()).toContain("Shift");
    await h.page.keyboard.down("Shift");
    await expect.poll(() => hint.getAttribute("class")).toContain("held");
    await h.page.keyboard.up("Shift");
    await expect.poll(() => hint.getAttribute("class")).not.toContain("held");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);

    // zoom stays within the floor and the maximum, and panning stops at the bounds
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 40; i++) await h.page.mouse.wheel(0, -50);
    await expect.poll(async () => (await view(h)).zoom, { timeout: 5_000 }).toBeCloseTo((await view(h)).max, 1);
    let v = await view(h);
    expect(v.zoom).toBeLessThanOrEqual(v.max + 1e-6);
    for (let i = 0; i < 60; i++) await h.page.mouse.wheel(0, 50);
    await expect.poll(async () => (await view(h)).zoom, { timeout: 5_000 }).toBeCloseTo(v.min, 1);
    v = await view(h);
    expect(v.zoom).toBeGreaterThanOrEqual(v.min - 1e-6);
    await h.page.mouse.down();
    for (let i = 1; i <= 20; i++) await h.page.mouse.move(box.x + box.width / 2 + i * 60, box.y + box.height / 2 + i * 40);
    await h.page.mouse.up();
    v = await view(h);
    const [[s, w], [n, e]] = v.bounds;
    expect(v.centre[0]).toBeGreaterThanOrEqual(s - 1);
    expect(v.centre[0]).toBeLessThanOrEqual(n + 1);
    expect(v.centre[1]).toBeGreaterThanOrEqual(w - 1);
    expect(v.centre[1]).toBeLessThanOrEqual(e + 1);

    // the world panel: world 1 first, the dimensions and zones, world 20 greyed and inert
    await h.page.getByTestId("world-button").click();
    const panel = h.page.getByTestId("world-panel");
    await panel.waitFor();
    expect(await panel.getByRole("heading", { name: "Choix du monde" }).count()).toBe(1);
    const rows = await panel.locator("[data-testid^=world-row-]").evaluateAll((els) => els.map((el) => el.getAttribute("data-testid")));
    expect(rows[0]).toBe("world-row-1");
    // the shown world's details: its description, its fauna and its route counts
    const detail = panel.getByTestId("world-detail");
    expect(await detail.getByTestId("world-desc").textContent()).toContain("Le monde principal");
    expect(await detail.getByTestId("world-picture").count()).toBe(1);
    await expect.poll(() => detail.getByTestId("world-detail-fauna").count(), { timeout: 5_000 }).toBe(1);
    expect(await detail.getByTestId("world-detail-fauna").textContent()).toMatch(/Bestiaire.*\d+ – \d+/);
    expect(await detail.getByTestId("world-detail-sequences").textContent()).toMatch(/^Séquences\d+$/);
    expect(await detail.getByTestId("world-detail-circuits").textContent()).toMatch(/^Circuits\d+$/);
    expect(await panel.getByText("Dimensions divines").count()).toBe(1);
    expect(await panel.getByText("Zones", { exact: true }).count()).toBe(1);
    const locked = panel.getByTestId("world-row-20");
    expect(await locked.getAttribute("aria-disabled")).toBe("true");
    expect(await locked.textContent()).toContain("Ce monde arrive dans une prochaine mise à jour");
    await locked.click({ force: true });
    expect(await panel.isVisible()).toBe(true);
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    await shot(h.page, "map-world-panel");

    // world 2 comes through the veil with its tiles from the game database
    await panel.getByTestId("world-row-2").click();
    await h.page.getByTestId("map-veil").waitFor({ timeout: 5_000 });
    await h.page.getByTestId("map-veil").waitFor({ state: "detached", timeout: 30_000 });
    const second = await tileSources(h);
    expect(second.length).toBeGreaterThan(0);
    expect(second.every((s) => new URL(s).pathname.startsWith("/gamedb/img/worlds/2/"))).toBe(true);
    await expect.poll(() => loadedTiles(h)).toBe(second.length);
    await shot(h.page, "map-world2");
  }, 240_000);

  it("enters a place of level −1 through the level selector, shows only its cells, hovers a cell with its zone and fans a stack", async () => {
    const h = await mapOfDemoWorld(app, recordVeil);
    const selector = h.page.getByTestId("level-selector");
    await selector.waitFor({ timeout: 15_000 });
    expect(await selector.getAttribute("aria-label")).toBe("Niveau de la carte");
    await h.page.getByTestId("level-menu").click();
    const menu = h.page.getByTestId("level-menu-list");
    await menu.waitFor();
    expect(await menu.getByTestId("level-section-zones").textContent()).toContain("Zones");
    expect(await menu.getByTestId("level-section-other").textContent()).toContain("Autres zones");
    // every line carries three tile slots
    const places = await menu.getByTestId("level-place").count();
    expect(places).toBeGreaterThan(0);
    expect(await menu.getByTestId("place-tiles").evaluateAll((els) => els.map((e) => e.children.length))).toEqual(Array(places).fill(3));
    await shot(h.page, "map-levels");
    await menu.getByTestId("level-section-zones").getByTestId("level-place").first().click();
    await expect.poll(() => h.page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level())).toBe(-1);
    await h.page.getByTestId("level-exterior").waitFor();
    await expect.poll(() => h.page.getByTestId("map-stage").evaluate((el) => `${el.className} ${el.dataset.phase} ${el.dataset.reset}`)).toBe("pm-map-stage idle undefined");
    await shot(h.page, "map-level-place");
    await h.page.getByTestId("level-exterior").click();
    await expect.poll(() => h.page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level())).toBe(0);
    await expect.poll(async () => (await h.page.getByTestId("level-menu").textContent()) ?? "").toContain("Extérieur");
    await expect.poll(() => h.page.getByTestId("map-stage").evaluate((el) => el.dataset.phase)).toBe("idle");

    // a hovered cell names its zone and its position
    const pointOf = (x: number, y: number) => h.page.evaluate(([cx, cy]) => (window as unknown as { __pellmoraMap: { cellPoint(x: number, y: number): { x: number; y: number } } }).__pellmoraMap.cellPoint(cx!, cy!), [x, y]);
    /** Where a cell's centre is once the view has come to rest. */
    const at = async (x: number, y: number) => {
      let before = await pointOf(x, y);
      for (;;) {
        await h.page.waitForTimeout(150);
        const now = await pointOf(x, y);
        if (Math.abs(now.x - before.x) < 0.5 && Math.abs(now.y - before.y) < 0.5) return now;
        before = now;
      }
    };
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const tip = h.page.getByTestId("tooltip-cell");
    // a cell under a marker shows the marker's tooltip instead: the first free cell of a zone is hovered
    const tipOver = async (x: number, y: number) => {
      const p = await at(x, y);
      await h.page.mouse.move(box.x + p.x, box.y + p.y);
      for (let i = 0; i < 20; i++) {
        await h.page.waitForTimeout(100);
        if ((await tip.count()) > 0 && ((await tip.textContent()) ?? "").includes(`[${x}, ${y}]`)) return true;
      }
      return false;
    };
    const candidates: [number, number][] = [[1, -1], [2, -1], [0, -1], [1, 0], [2, 0], [-1, -1], [1, -2], [2, -2], [-1, 0]];
    let hovered = false;
    for (const [x, y] of candidates) if ((hovered = await tipOver(x, y))) break;
    expect(hovered).toBe(true);
    expect(await tip.locator(".zone").count()).toBe(1);

    // three points on one cell: one head, two satellites fanned out
    await h.page.evaluate(() =>
      (window as unknown as { __pellmoraMap: { showPoints(p: unknown[]): void } }).__pellmoraMap.showPoints([
        { key: "sequence", x: 0, y: 0, rank: 0, icon: "S" },
        { key: "zaap", x: 0, y: 0, rank: 30, icon: "Z" },
        { key: "banque", x: 0, y: 0, rank: 30, icon: "B" },
      ]),
    );
    const q = await at(0, 0);
    await h.page.mouse.move(box.x + q.x, box.y + q.y);
    // the demo world's zaap on that cell joins the stack once the transports are known
    await expect.poll(() => h.page.getByTestId("stack-satellite").filter({ hasText: /^[BZ]$/ }).count()).toBe(2);
    await h.page.waitForTimeout(300);
    await shot(h.page, "map-stack");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);

    // at device scale 2 the planes are drawn with two device pixels per page pixel
    const cdp = await h.context.newCDPSession(h.page);
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 800, deviceScaleFactor: 2, mobile: false });
    // a turn of the wheel moves the view: the planes repaint at the new scale
    await h.page.mouse.wheel(0, -20);
    const sharpness = () =>
      h.page.locator("canvas.pm-plane").evaluateAll((cs) =>
        cs.filter((c) => (c as HTMLCanvasElement).style.visibility !== "hidden" && (c as HTMLCanvasElement).width > 0).map((c) => (c as HTMLCanvasElement).width / parseFloat((c as HTMLCanvasElement).style.width)),
      );
    await expect.poll(async () => (await sharpness()).length > 0 && (await sharpness()).every((r) => Math.abs(r - 2) < 0.01), { timeout: 5_000 }).toBe(true);
    await shot(h.page, "map-stack-scale2");
  }, 240_000);

  it("keeps the player's button at the map edge, pans to the player on a click, and pins it at the bottom-left for another world, whose click switches world", async () => {
    const h = await mapOfDemoWorld(app, recordVeil);
    type Range = { minX: number; maxX: number; minY: number; maxY: number };
    const hook = <T,>(fn: string, ...args: unknown[]) => h.page.evaluate(([f, a]) => (window as unknown as Record<string, Record<string, (...v: unknown[]) => unknown>>).__pellmoraMap[f as string]!(...(a as unknown[])), [fn, args] as const) as Promise<T>;
    // zoom in fully so that cells of the world lie outside the view
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 40; i++) await h.page.mouse.wheel(0, -50);
    await expect.poll(async () => (await view(h)).zoom, { timeout: 5_000 }).toBeCloseTo((await view(h)).max, 1);
    const { view: shown, bounds } = await hook<{ view: Range; bounds: Range }>("cells");
    const x = bounds.maxX > shown.maxX + 1 ? bounds.maxX - 1 : bounds.minX + 1;
    const y = Math.round((shown.minY + shown.maxY) / 2);
    expect(x > shown.maxX || x < shown.minX).toBe(true);
    await hook("setPlayer", 1, 0, x, y);

    const button = h.page.getByTestId("edge-player");
    await button.waitFor({ timeout: 5_000 });
    expect(await button.getAttribute("aria-label")).toBe("Recentrer sur ma position");
    expect(await button.getAttribute("data-pinned")).toBeNull();
    const b = (await button.boundingBox())!;
    // on the edge towards the player, 56 px in
    expect(Math.abs((x > shown.maxX ? box.x + box.width - 56 : box.x + 56) - (b.x + b.width / 2))).toBeLessThan(2);
    await button.hover();
    const tip = h.page.getByTestId("tooltip-edgeIndicator");
    await tip.waitFor();
    expect(await tip.textContent()).toContain("Aller sur le personnage");
    await shot(h.page, "map-edge-player");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    await button.click();
    await button.waitFor({ state: "detached", timeout: 5_000 });
    const after = await hook<{ view: Range }>("cells");
    expect(x >= after.view.minX && x <= after.view.maxX).toBe(true);

    // in another world: pinned at the bottom-left; a click switches to that world
    await hook("setPlayer", 2, 0, 0, 0);
    await expect.poll(() => button.getAttribute("data-pinned"), { timeout: 5_000 }).toBe("true");
    const p = (await button.boundingBox())!;
    expect(Math.abs(box.x + 56 - (p.x + p.width / 2))).toBeLessThan(2);
    expect(Math.abs(box.y + box.height - 56 - (p.y + p.height / 2))).toBeLessThan(2);
    await button.hover();
    expect(await tip.textContent()).toContain("Dans ");
    await shot(h.page, "map-edge-pinned");
    await button.click();
    await expect.poll(() => h.page.evaluate(() => (window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap !== undefined && document.querySelector('[data-testid="map-veil"]') !== null), { timeout: 10_000 }).toBe(true);
    await h.page.getByTestId("map-veil").waitFor({ state: "detached", timeout: 30_000 });
    expect(await h.page.locator("[data-testid=map-tiles] img").evaluateAll((imgs) => imgs.every((i) => new URL((i as HTMLImageElement).src).pathname.startsWith("/gamedb/img/worlds/2/")))).toBe(true);
  }, 240_000);
});
