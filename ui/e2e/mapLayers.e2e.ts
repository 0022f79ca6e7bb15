// The layers of the world map in the real application over the demo world: the two demo
// sequences sharing a start cell make one marker, the seasonal island and the unreleased place
// carry their badges, holding Ctrl or Shift reveals resources or fauna over the darkened map, and
// the player's figure stands on the cell of its position; circuits and dungeons show in their
// modes, and an open sequence carries its play button, map toggles and optimized path.
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, mapOfDemoWorld, pointCells, shot, welcomeRead, worldFacts } from "./harness";
import { bringIntoView, hoverCell, pointOf } from "./mapPointer";
import { gateRead, invoke, throughGate } from "./runs";

const facts = worldFacts;

/** Every argv the fake bot recorded in a record file (its one-shot computations keep theirs in the data root). */
const starts = (file: string): string[][] =>
  existsSync(file)
    ? readFileSync(file, "utf8").split("\n").filter(Boolean).flatMap((l) => {
        const fact = JSON.parse(l) as { argv?: string[] };
        return fact.argv ? [fact.argv] : [];
      })
    : [];

/** How many sequence markers the map draws. */
const markerCount = async (page: Page): Promise<number> => {
  const n = await page.locator("[data-sequence-markers]").first().getAttribute("data-sequence-markers");
  return n === null ? NaN : Number(n);
};

/** The demo bot's scenario with the path finder's answer added (the first scenario file found is the whole scenario). */
function answerPath(root: string, steps: unknown[]): void {
  const data = dataRootOf(root);
  const demo = (readdirSync(data, { recursive: true }) as string[]).find((f) => f.endsWith("demo-scenario.json"));
  const scenario = demo ? JSON.parse(readFileSync(join(data, demo), "utf8")) : {};
  scenario.oneshot = { ...(scenario.oneshot ?? {}), "compute-path": { stdout: JSON.stringify(steps) + "\n" } };
  writeFileSync(join(data, "fakebot-scenario.json"), JSON.stringify(scenario));
}

describe.skipIf(!APP || !WORLD)("the map layers", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("draws one marker for the two sequences sharing a start cell, with both in its tooltip", async () => {
    const h = await mapOfDemoWorld(app);
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, 1, -1);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("2 séquences");
    const text = await tip.textContent();
    expect(text).toContain("Forêt du matin");
    expect(text).toContain("Filon du nord");
    // the door under the start of the sequence below ground is folded into that marker's stack
    const door = (facts().doors as { x: number; y: number; mapIds: number[] }[]).find((d) => d.mapIds.includes(facts().sequences.find((q: { id: string }) => q.id === "demo-grottes").startMapId))!;
    await expect.poll(async () => {
      await hoverCell(h, door.x, door.y);
      return h.page.getByTestId("stack-satellite").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    }, { timeout: 20_000 }).toContain("Entrée");
    // that door is traversed by a sequence's start: it takes the traversed look; the other doors keep theirs
    const looks = JSON.parse((await h.page.getByTestId("map-canvas").getAttribute("data-door-looks")) ?? "{}") as Record<string, string>;
    expect(looks[`${door.x},${door.y}`]).toBe("traversed");
    const other = (facts().doors as { x: number; y: number; level: number; conditioned: boolean; mapIds: number[] }[]).find((d) => d.level === 0 && d !== door && !d.conditioned && !(d.x === door.x && d.y === door.y));
    if (other) expect(looks[`${other.x},${other.y}`]).toBe("entrance");
    // hovering the marker draws the hovered sequences' trace
    await hoverCell(h, 1, -1);
    await expect.poll(async () => Number(await h.page.locator("[data-sequence-trace]").first().getAttribute("data-sequence-trace")), { timeout: 20_000 }).toBeGreaterThan(0);
    await shot(h.page, "map-markers");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
  });

  it("shows the seasonal island's badge and tooltip with the event's name", async () => {
    const h = await mapOfDemoWorld(app);
    const r = Number(facts().radius);
    const event = String(facts().seasonal[0].name);
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      for (const x of [r + 3, r + 4, r + 3.5]) {
        await hoverCell(h, x, 0);
        if ((await tip.count()) && (await tip.textContent())?.includes("Hors saison")) return await tip.textContent();
      }
      return "";
    }, { timeout: 20_000 }).toContain(`Cette île n'est ouverte que pendant l'événement ${event}.`);
    await shot(h.page, "map-seasonal");
  });

  // Not passing yet: the demo world's exterior doors are not drawn by the doors layer (under study).
  it.each([
    ["without", false],
    ["with", true],
  ])("door tooltips read Entrée or Accès conditionné, and an entrance click enters its level with its rooms' pictures served %s CORS", async (_name, cors) => {
    const h = await mapOfDemoWorld(app);
    await app.control("script", { mapPicturesCors: cors });
    // a door under a sequence's start lies beneath that sequence's marker
    const starts = new Set((facts().sequences as { startMapId: number }[]).map((q) => q.startMapId));
    const doors = (facts().doors as { x: number; y: number; conditioned: boolean; targetLevel: number; mapIds: number[] }[]).filter((d) => !d.mapIds.some((m) => starts.has(m)));
    const tip = h.page.getByTestId("layer-tooltip");
    const tipOf = async (d: { x: number; y: number }) => {
      await expect.poll(async () => {
        await hoverCell(h, d.x, d.y);
        return (await tip.count()) ? await tip.textContent() : "";
      }, { timeout: 20_000 }).toMatch(/Entrée|Accès conditionné|Sortie/);
      return (await tip.textContent()) ?? "";
    };
    const conditioned = doors.find((d) => d.conditioned);
    if (conditioned) {
      const text = await tipOf(conditioned);
      expect(text).toContain("Accès conditionné");
      expect(text).toContain("Le bot ne passe pas par ici");
    }
    const entrance = doors.find((d) => !d.conditioned)!;
    expect(await tipOf(entrance)).toContain("Entrée");
    // the tooltip previews the door's map from the game-database service
    expect(await h.page.getByTestId("door-preview").getAttribute("src")).toMatch(/\/img\/maps\/1\/\d+\.jpg$/);
    await bringIntoView(h, entrance.x, entrance.y);
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const p = await pointOf(h, entrance.x, entrance.y);
    await h.page.mouse.click(box.x + p.x, box.y + p.y);
    await expect.poll(() => h.page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level()), { timeout: 20_000 }).toBe(entrance.targetLevel);
    // each room's picture is asked for, drawn from the copy without crossOrigin whatever the server sends
    await expect.poll(async () => {
      const asked = new Set((await app.control("requests") as { path: string }[]).map((r) => r.path));
      return entrance.mapIds.every((id) => asked.has(`/gamedb/img/maps/1/${id}.jpg`));
    }, { timeout: 20_000 }).toBe(true);
    await h.page.waitForTimeout(1_500);
    await shot(h.page, cors ? "map-level" : "map-level-no-cors");
  }, 120_000);

  it("hovering an entrance readies the rooms behind it before any click", async () => {
    const h = await mapOfDemoWorld(app);
    const starts = new Set((facts().sequences as { startMapId: number }[]).map((q) => q.startMapId));
    const entrance = (facts().doors as { x: number; y: number; conditioned: boolean; targetLevel: number; mapIds: number[] }[]).find((d) => !d.conditioned && d.targetLevel !== 0 && !d.mapIds.some((m) => starts.has(m)))!;
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, entrance.x, entrance.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Entrée");
    await expect.poll(async () => {
      const asked = new Set((await app.control("requests") as { path: string }[]).map((r) => r.path));
      return entrance.mapIds.every((id) => asked.has(`/gamedb/img/maps/1/${id}.jpg`));
    }, { timeout: 20_000 }).toBe(true);
    // nothing was crossed: the map is still outside
    expect(await h.page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level())).toBe(0);
  }, 120_000);

  it("in mode circuits the demo circuit's node lists its members, and in mode dungeons a dungeon's tooltip lists its loot", async () => {
    const h = await mapOfDemoWorld(app);
    const tip = h.page.getByTestId("layer-tooltip");
    await h.page.getByTestId("nav-mode-circuits").click();
    // both members of the demo circuit start on the demo sequences' shared cell
    await expect.poll(async () => {
      await hoverCell(h, 1, -1);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Séquences exécutées");
    const text = (await tip.textContent()) ?? "";
    expect(text).toContain("2 séquences");
    expect(text).toContain("Forêt du matin");
    expect(text).toContain("Filon du nord");
    // the hovered circuit is reported to the screen, which dims the points of interest
    await expect.poll(() => h.page.locator("[data-hovered-entity^='circuit:']").count(), { timeout: 20_000 }).toBe(1);
    await shot(h.page, "map-circuits");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);

    await h.page.mouse.move(5, 400);
    await h.page.getByTestId("nav-mode-dungeons").click();
    const open = (facts().dungeons as { coords: [number, number]; locked: boolean }[]).find((d) => !d.locked)!;
    const loot = h.page.getByTestId("dungeon-tooltip-loot");
    await expect.poll(async () => {
      await hoverCell(h, open.coords[0], open.coords[1]);
      return loot.locator("li").count();
    }, { timeout: 30_000 }).toBeGreaterThan(0);
    expect(await h.page.getByTestId("dungeon-tooltip-dom").count()).toBe(1);
    // the loot's icons arrive through the icon cache, four at a time
    await expect.poll(() => loot.locator("img").count(), { timeout: 20_000 }).toBeGreaterThan(0);
    expect(await h.page.locator("[data-hovered-entity^='dungeon:']").count()).toBe(1);
    await shot(h.page, "map-dungeons");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);

    // a search of the catalogue that matches nothing fades every dungeon of the map; clearing it restores them
    const visible = () => h.page.evaluate(() => (window as unknown as { __pellmoraVisibleIds: () => { dungeon?: string[] | null } }).__pellmoraVisibleIds().dungeon ?? null);
    // leaving the map ends the hover, and the screen hears it
    await h.page.mouse.move(5, 400);
    await expect.poll(() => h.page.locator("[data-hovered-entity]").count(), { timeout: 20_000 }).toBe(0);
    await h.page.getByTestId("dungeon-search").fill("zzzz sans donjon");
    await expect.poll(visible, { timeout: 20_000 }).toEqual([]);
    await shot(h.page, "map-dungeons-search");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    await h.page.getByTestId("dungeon-search").fill("");
    await expect.poll(visible, { timeout: 20_000 }).toBeNull();
  }, 120_000);

  it("shows a pin's label as text in its popup, and darkens the hovered zone", async () => {
    const h = await mapOfDemoWorld(app);
    const label = "<img src=x onerror=alert(1)>";
    await h.page.evaluate((l) => (window as unknown as { __pellmoraPins: { set(list: unknown[]): void } }).__pellmoraPins.set([{ id: "p1", posX: 0, posY: 0, label: l }]), label);
    await bringIntoView(h, 0, 0);
    const pin = h.page.getByTestId("custom-pin");
    await pin.click();
    const popup = h.page.getByTestId("custom-pin-popup");
    await expect.poll(() => popup.textContent(), { timeout: 10_000 }).toBe(`${label}[0, 0]`);
    expect(await h.page.locator(".leaflet-popup img").count()).toBe(0);
    // the hovered zone is darkened on the veil plane
    const veil = () => h.page.evaluate(() => {
      const c = [...document.querySelectorAll<HTMLCanvasElement>('canvas[data-plane="veil"]')].find((e) => e.style.visibility !== "hidden");
      if (!c) return 0;
      const d = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4 * 97) if (d[i]! > 0) n++;
      return n;
    });
    await h.page.keyboard.press("Escape");
    await bringIntoView(h, -3, 3);
    await h.page.mouse.move(5, 400);
    await h.page.waitForTimeout(500);
    const bare = await veil();
    await hoverCell(h, -3, 3);
    await expect.poll(veil, { timeout: 10_000 }).toBeGreaterThan(bare);
  });

  it("hunt rooms show their name and cell; in the builder's zone mode the hovered zone shows what a click adds, hatched when the route cannot take it all", async () => {
    const h = await mapOfDemoWorld(app);
    const page = h.page;
    const tip = page.getByTestId("layer-tooltip");
    // the demo world does not reach the game's hunt maps: a hunt room is placed on a bare cell of it
    await page.evaluate(() => (window as unknown as { __pellmoraLayers: { huntRooms(list: unknown[]): void } }).__pellmoraLayers.huntRooms([{ mapId: 990_001, coords: [-4, 4], nameId: 990_002, worldMap: 1, pictoGfx: 444 }]));
    await expect.poll(async () => {
      await page.mouse.move(5, 400);
      await hoverCell(h, -4, 4);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Chasse au trésor quotidienne");
    expect(await tip.textContent()).toContain("[-4, 4]");
    // zone mode is the builder's first mode: a zone not yet chosen is painted as what a click adds
    await page.evaluate(() => (window as unknown as { __pellmoraRoutes: { startCreate(): void } }).__pellmoraRoutes.startCreate());
    await page.getByTestId("builder-panel").waitFor({ timeout: 20_000 });
    const veil = async () => JSON.parse((await page.getByTestId("map-canvas").getAttribute("data-zone-veil")) ?? "null") as { look: string; cells: number } | null;
    // in zone mode a drag over the map traces zones: the map is moved with Space held, which only pans
    await page.keyboard.down("Space");
    await bringIntoView(h, -3, 3);
    await page.keyboard.up("Space");
    const hoverZone = async () => {
      const box = (await page.getByTestId("map-canvas").boundingBox())!;
      const p = await pointOf(h, -3, 3);
      await page.mouse.move(5, 400);
      await page.mouse.move(box.x + p.x + 3, box.y + p.y + 3, { steps: 2 });
      await page.mouse.move(box.x + p.x, box.y + p.y, { steps: 2 });
    };
    await expect.poll(async () => {
      await hoverZone();
      return (await veil())?.look ?? null;
    }, { timeout: 20_000 }).toBe("add");
    expect((await page.evaluate(() => (window as unknown as { __pellmoraRoutes: { builder(): { selectedZones: unknown[] } } }).__pellmoraRoutes.builder().selectedZones)).length).toBe(0);
    const whole = (await veil())!.cells;
    expect(whole).toBeGreaterThan(1);
    await shot(page, "map-zone-veil-add");
    // a route too long for the whole zone: the zone is hatched in amber; the trace's own cell is left out
    const [zx, zy] = [-3, 3];
    const steps = Array.from({ length: 502 - whole }, (_, i) => ({ map_id: 980_000 + i, pos_x: i === 0 ? zx : 8, pos_y: i === 0 ? zy : -8, harvest: false, direction: null, zones: null, level: 0 }));
    await page.evaluate((list) => (window as unknown as { __pellmoraRoutes: { appendSteps(s: unknown[]): void } }).__pellmoraRoutes.appendSteps(list), steps);
    await expect.poll(async () => {
      await hoverZone();
      return await veil();
    }, { timeout: 20_000 }).toEqual({ look: "partial", cells: whole - 1 });
    // the hatch: amber on the veil plane where the zone lies
    const amber = await page.evaluate(() => {
      const c = [...document.querySelectorAll<HTMLCanvasElement>('canvas[data-plane="veil"]')].find((e) => e.style.visibility !== "hidden");
      if (!c) return 0;
      const d = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3]! > 0 && d[i]! > d[i + 2]! + 60 && d[i + 1]! > d[i + 2]!) n++;
      return n;
    });
    expect(amber).toBeGreaterThan(0);
    await shot(page, "map-zone-veil");
  }, 120_000);

  it("the unreleased place and the resources auction house say what they are; hovering the shared marker dims the others and Alt+click starts the bot on its first sequence", async () => {
    const h = await mapOfDemoWorld(app, welcomeRead, { FAKEBOT_RECORD: "<root>/record.jsonl" });
    const tip = h.page.getByTestId("layer-tooltip");
    const tipAround = async (cells: [number, number][], want: string) =>
      expect.poll(async () => {
        for (const [x, y] of cells) {
          await hoverCell(h, x, y);
          if ((await tip.count()) && (await tip.textContent())?.includes(want)) return await tip.textContent();
        }
        return "";
      }, { timeout: 20_000 }).toContain(want);
    // the unreleased sub-area's badge sits on one of its cells
    const unreleased = (facts().seasonal as { unreleased: boolean; mapIds: number[] }[]).find((c) => c.unreleased)!;
    const cellsOf = (ids: number[]) => ids.map((id) => [Math.round((id - 105050) / 100), ((id - 105050) % 100 + 150) % 100 - 50] as [number, number]);
    await tipAround(cellsOf(unreleased.mapIds), "Ce lieu n'est pas encore ouvert dans le jeu.");
    expect(await tip.textContent()).toContain("Pas encore ouvert");
    await shot(h.page, "map-unreleased");
    const house = (facts().auction_houses as { x: number; y: number; subtype: string }[]).find((a) => a.subtype === "resources")!;
    await tipAround([[house.x, house.y]], "Hôtel de vente des ressources");
    // the marker of the two sequences dims the other markers while hovered
    const container = h.page.locator(".leaflet-container").first();
    await tipAround([[1, -1]], "2 séquences");
    // its facts: the run count, the status icons and the launch hint
    const factsRow = h.page.getByTestId("sequence-tooltip-facts");
    expect(await factsRow.textContent()).toMatch(/\d+ exécution/);
    expect(await factsRow.locator("[data-status]").count()).toBe(4);
    expect(await factsRow.locator(".hint").textContent()).toBe("Lancer");
    await shot(h.page, "map-marker-facts");
    await expect.poll(() => container.evaluate((e) => e.classList.contains("pm-marker-dim")), { timeout: 10_000 }).toBe(true);
    // the launch modifier starts the first sequence of the marker
    await gateRead(h);
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const p = await pointOf(h, 1, -1);
    await h.page.keyboard.down("Alt");
    await h.page.mouse.click(box.x + p.x, box.y + p.y);
    await h.page.keyboard.up("Alt");
    await throughGate(h);
    await expect.poll(() => starts(join(h.root, "record.jsonl")).some((a) => a.includes("--sequence")), { timeout: 30_000 }).toBe(true);
  }, 120_000);

  it("holding Ctrl reveals resources and Shift the fauna, the other key blocked while the first is held", async () => {
    const h = await mapOfDemoWorld(app);
    const canvas = h.page.getByTestId("map-canvas");
    await h.page.keyboard.down("Control");
    await expect.poll(() => canvas.getAttribute("data-reveal"), { timeout: 10_000 }).toBe("res");
    await h.page.keyboard.down("Shift");
    expect(await canvas.getAttribute("data-reveal")).toBe("res");
    expect(await h.page.getByTestId("reveal-hint").textContent()).toBe("Ressources");
    await h.page.waitForTimeout(500);
    await shot(h.page, "map-reveal-resources");
    await h.page.keyboard.up("Control");
    await expect.poll(() => canvas.getAttribute("data-reveal"), { timeout: 10_000 }).toBe("fauna");
    expect(await h.page.getByTestId("reveal-hint").textContent()).toBe("Monstres");
    await h.page.waitForTimeout(500);
    await shot(h.page, "map-reveal-fauna");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    await h.page.keyboard.up("Shift");
    await expect.poll(() => canvas.getAttribute("data-reveal"), { timeout: 10_000 }).toBe(null);
  });

  it("a position puts the player's figure on its cell, with the tooltip Personnage, and only on its world and level", async () => {
    const h = await mapOfDemoWorld(app);
    const setPlayer = (world: number, level: number, x: number, y: number) =>
      h.page.evaluate(([w, l, cx, cy]) => (window as unknown as { __pellmoraMap: { setPlayer(...a: number[]): void } }).__pellmoraMap.setPlayer(w!, l!, cx!, cy!), [world, level, x, y]);
    // a cell that holds no point of the map, so the figure takes the pointer
    const taken = pointCells();
    taken.add("1,-1");
    const [x, y] = ([[-1, -2], [0, -2], [-2, -1], [2, -2], [-2, 0]] as const).find(([cx, cy]) => !taken.has(`${cx},${cy}`))!;
    const figure = h.page.getByTestId("player-figure");
    await setPlayer(1, 0, x, y);
    await figure.waitFor({ timeout: 10_000 });
    expect(await figure.count()).toBe(1);
    const fb = (await figure.boundingBox())!;
    expect([Math.round(fb.width), Math.round(fb.height)]).toEqual([31, 40]);
    await bringIntoView(h, x, y);
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      const b = (await figure.boundingBox())!;
      await h.page.mouse.move(b.x + b.width / 2 + 2, b.y + b.height / 2 + 2, { steps: 2 });
      await h.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 2 });
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Personnage");
    expect(await tip.textContent()).toContain(`[${x}, ${y}]`);
    // one tooltip at a time: the figure's, not the cell's under it
    expect(await h.page.getByTestId("tooltip-cell").count()).toBe(0);
    await shot(h.page, "map-player");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    // another level or another world: no figure on this map
    await setPlayer(1, -1, x, y);
    await figure.waitFor({ state: "detached", timeout: 10_000 });
    await setPlayer(1, 0, x, y);
    await figure.waitFor({ timeout: 10_000 });
    await setPlayer(2, 0, x, y);
    await figure.waitFor({ state: "detached", timeout: 10_000 });
  }, 120_000);

  it("an open sequence: a click leaves a map out, the optimized path avoids it behind the computing sheet, and its play button starts the bot", async () => {
    const h = await mapOfDemoWorld(app, welcomeRead, { FAKEBOT_RECORD: "<root>/record.jsonl" });
    const r = Number(facts().radius);
    // the marker of the two sequences sharing (1, -1) opens the first one
    await hoverCell(h, 1, -1);
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const at = async (x: number, y: number) => {
      await bringIntoView(h, x, y);
      const p = await pointOf(h, x, y);
      return { x: box.x + p.x, y: box.y + p.y };
    };
    const marker = await at(1, -1);
    await h.page.mouse.click(marker.x, marker.y);
    const view = h.page.getByTestId("entity-view");
    await view.waitFor({ timeout: 20_000 });
    const name = await view.getAttribute("aria-label");
    const seq = (facts().sequences as { id: string; name: string; mapIds: number[] }[]).find((q) => q.name === name)!;
    // both routes start on (1, -1): the forest's goes east along y = -1 and back along y = -2, the mine's north along x = 1
    const cells: [number, number][] = seq.id === "demo-foret"
      ? [...Array.from({ length: r - 1 }, (_, i) => [1 + i, -1] as [number, number]), ...Array.from({ length: r - 1 }, (_, i) => [r - 1 - i, -2] as [number, number])]
      : [[1, -1], ...Array.from({ length: r - 1 }, (_, i) => [1, -1 - (i + 1)] as [number, number])].slice(0, seq.mapIds.length) as [number, number][];
    const off = seq.mapIds[1]!;
    const [ox, oy] = cells[1]!;
    const state = async () => JSON.parse((await h.page.locator("[data-open-sequence]").first().getAttribute("data-open-sequence")) ?? "{}");
    await expect.poll(async () => (await state()).play, { timeout: 20_000 }).toEqual([1, -1]);
    // the open sequence's own marker stands alone: the markers of the world are off
    await expect.poll(() => markerCount(h.page), { timeout: 20_000 }).toBe(0);
    expect((await state()).marker).toEqual([1, -1]);
    answerPath(h.root, [
      ...seq.mapIds.flatMap((id, i) => (id === off ? [] : [{ id: String(id), direction: i ? "right" : null, transit: false, x: cells[i]![0], y: cells[i]![1] }])),
      { id: "999999", direction: "top", transit: true },
    ]);
    // the second map's tooltip tells its step and what a click does
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, ox, oy);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Désactiver cette map");
    expect(await tip.textContent()).toContain("Étape 2");
    // and what the map holds: its resources with their levels, its monsters
    await expect.poll(async () => {
      await h.page.mouse.move(5, 400);
      await hoverCell(h, ox, oy);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toMatch(/(Ressources : .*\(niv\. \d+\))|(Monstres : )/);
    // the panel names the route's resources, as the tooltip names the map's
    await view.getByTestId("activity-harvest").waitFor({ timeout: 20_000 });
    expect(await view.getByTestId("harvest-no-resource").count()).toBe(0);
    await shot(h.page, "map-open-sequence-cell");
    const cell = await at(ox, oy);
    await h.page.mouse.click(cell.x, cell.y);
    await expect.poll(async () => (await state()).disabled, { timeout: 20_000 }).toEqual([String(off)]);
    // the path finder is asked with the map left out (as text) while the sheet shows, then its path is drawn
    const sheet = h.page.getByTestId("computing-sheet");
    await sheet.waitFor({ timeout: 20_000 });
    expect(await sheet.textContent()).toContain("Calcul du chemin optimisé…");
    await expect.poll(async () => (await state()).optimized, { timeout: 30_000 }).toBe(true);
    expect(starts(join(dataRootOf(h.root), "oneshot.record.jsonl")).some((a) => a.includes("--compute-path") && a.includes(`--disabled-map-ids=${off}`))).toBe(true);
    await expect.poll(async () => {
      await hoverCell(h, ox, oy);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Activer cette map");
    expect(await tip.textContent()).toContain("Désactivée");
    await sheet.waitFor({ state: "detached", timeout: 20_000 });
    // the pointer has left the marker it clicked long ago: the world's markers stayed off
    expect(await markerCount(h.page)).toBe(0);
    await shot(h.page, "map-open-sequence");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
    // the play button on the first step starts the bot on the sequence
    await gateRead(h);
    const play = await at(1, -1);
    await h.page.mouse.click(play.x, play.y);
    await throughGate(h);
    await expect.poll(() => starts(join(h.root, "record.jsonl")).some((a) => a.includes("--sequence") && !a.includes("--compute-path")), { timeout: 30_000 }).toBe(true);
  }, 180_000);

  it("in the sequence builder a door with steps of the trace behind it previews its target cells with the trace", async () => {
    const h = await mapOfDemoWorld(app);
    const page = h.page;
    // an entrance under no sequence's start (a start's marker would cover it)
    type Door = { x: number; y: number; conditioned: boolean; targetLevel: number; mapIds: number[] };
    const starts = new Set((facts().sequences as { startMapId: number }[]).map((q) => q.startMapId));
    const door = (facts().doors as Door[]).find((d) => !d.conditioned && d.targetLevel !== 0 && !d.mapIds.some((m) => starts.has(m)))!;
    // a new route with a step on the first cell of the places behind it; the others stay bare
    const levels = (await invoke(h, "list_level_doors", { worldMap: 1 })) as { doors: { x: number; y: number; level: number; toGroups?: unknown[] }[]; groups: { id: unknown; level: number; cells: [number, number][] }[] };
    const entrance = levels.doors.find((d) => d.level === 0 && d.x === door.x && d.y === door.y)!;
    const behind = levels.groups.filter((g) => g.level === door.targetLevel && (entrance.toGroups ?? []).map(String).includes(String(g.id))).flatMap((g) => g.cells);
    expect(behind.length).toBeGreaterThan(1);
    const inside = behind.slice(0, 1).map(([x, y], i) => ({ map_id: 990_000 + i, pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level: door.targetLevel }));
    await page.evaluate(() => (window as unknown as { __pellmoraRoutes: { startCreate(): void } }).__pellmoraRoutes.startCreate());
    await page.getByTestId("builder-panel").waitFor({ timeout: 20_000 });
    // free mode: the door says what a click adds
    await page.getByTestId("sequence-vue-avancee").click();
    await page.evaluate((steps) => (window as unknown as { __pellmoraRoutes: { appendSteps(s: unknown[]): void } }).__pellmoraRoutes.appendSteps(steps), inside);
    const tip = page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await page.mouse.move(5, 400);
      await hoverCell(h, door.x, door.y);
      return page.getByTestId("door-trace-preview").count();
    }, { timeout: 20_000 }).toBe(1);
    const text = (await tip.textContent()) ?? "";
    expect(text).toMatch(/\d+ étapes? du tracé dans cette zone/);
    expect(text).toContain("Ajouter la porte et entrer");
    expect(await page.getByTestId("door-preview").count()).toBe(0);
    // the canvas shows the cells behind the door and, over them, the trace in green
    const painted = await page.getByTestId("door-trace-preview").evaluate((c: HTMLCanvasElement) => {
      const d = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let cells = 0, green = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3]! === 0) continue;
        if (d[i + 1]! > d[i]! + 40 && d[i + 1]! > d[i + 2]! + 40) green++;
        else cells++;
      }
      return { cells, green };
    });
    expect(painted.green).toBeGreaterThan(0);
    expect(painted.cells).toBeGreaterThan(0);
    await shot(page, "map-door-trace-preview");
  }, 120_000);

  it("a sequence that starts inside a level opens at its entrance: the place badge on the door, no play button outside", async () => {
    const h = await mapOfDemoWorld(app);
    const caves = (facts().sequences as { id: string; startMapId: number }[]).find((q) => q.id === "demo-grottes")!;
    const door = (facts().doors as { x: number; y: number; mapIds: number[] }[]).find((d) => d.mapIds.includes(caves.startMapId))!;
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, door.x, door.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Sous les collines");
    const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
    const p = await pointOf(h, door.x, door.y);
    await h.page.mouse.click(box.x + p.x, box.y + p.y);
    await h.page.getByTestId("entity-view").waitFor({ timeout: 20_000 });
    expect(await h.page.getByTestId("entity-view").getAttribute("aria-label")).toBe("Sous les collines");
    const state = async () => JSON.parse((await h.page.locator("[data-open-sequence]").first().getAttribute("data-open-sequence")) ?? "{}");
    await expect.poll(async () => (await state()).place, { timeout: 20_000 }).toEqual([door.x, door.y]);
    expect((await state()).play).toBeNull();
    // without a play button its marker stands on the door, the other markers off
    expect((await state()).marker).toEqual([door.x, door.y]);
    await expect.poll(() => markerCount(h.page), { timeout: 20_000 }).toBe(0);
    await shot(h.page, "map-open-sequence-inside");
    expect(await axeFindings(h.page, "[data-testid=main-screen]")).toEqual([]);
  }, 120_000);
});
