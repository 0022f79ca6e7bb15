// The layers of the world map in the real application over the demo world: the two demo
// sequences sharing a start cell make one marker, the seasonal island and the unreleased place
// carry their badges, holding Ctrl or Shift reveals resources or fauna over the darkened map, and
// the player's figure stands on the cell of its position.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, mapOfDemoWorld, pointCells, shot, worldFacts } from "./harness";
import { bringIntoView, hoverCell, pointOf } from "./mapPointer";

const facts = worldFacts;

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
});
