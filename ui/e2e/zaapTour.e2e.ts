// The zaap tour against the real backend, the mock service and the fake bot: the character sync
// starts the bot with --sync-character and its snapshot is stored; the transport worker's tour
// reply shows as an itinerary from "Départ"; a dragged stop makes the tour "Tour modifié" and
// sends the request again with the order; a reply whose orders skip one is refused whole; the
// tour launched from the place bar is followed on the live map card, a leg into another world is
// marked where it leaves the shown one, and a stop inside a place has its door marked.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, passGate, returningUser, shot, signInByQr, type Harness } from "./harness";
import { hoverCell } from "./mapPointer";
import { prepare, starts } from "./runs";

const user = { id: "u1", email: "admin@example.com", name: "Admin", image: null, role: "user" };
const CHARACTER = { characterId: 77, name: "Ella", serverId: 50, level: 80, breed: 1, subscribed: true, kamas: 12000, mapId: 4242, coords: [3, -2], zaapMapIds: [400] };
// the demo world's zaaps of world 1: three outside (the tour starts on the first and walks to the
// others) and one inside a place, behind that place's door
type Zaap = { mapId: number; x: number; y: number; level?: number; subareaId?: number; name?: string };
type Door = { x: number; y: number; targetLevel: number; subareaId: number; conditioned: boolean };
const FACTS = WORLD ? JSON.parse(readFileSync(join(WORLD, "manifest.json"), "utf8")).facts : {};
const ZAAPS: Zaap[] = (FACTS.zaaps ?? []).filter((z: Zaap) => !z.level);
const [A, B, C] = ZAAPS.length >= 3 ? ZAAPS : [{ mapId: 100, x: 0, y: 0 }, { mapId: 200, x: 1, y: 1 }, { mapId: 300, x: 2, y: 2 }];
const PLACE_ZAAP: Zaap | undefined = (FACTS.zaaps ?? []).find((z: Zaap) => !!z.level);
const leg = (steps: unknown[]) => ({ from: [0, 0], to: [1, 1], steps, total_kamas: 0, total_time_s: 60, unreachable: false });
const walk = (from: Zaap, to: Zaap) => [{ type: "autopilot", from: [from.x, from.y], to: [to.x, to.y], cost_time_s: 60, cost_kamas: 0, world_map: 1, to_world_map: 1 }];
const reply = (third: number) => ({
  zaaps: [
    { map: A!.mapId, status: "to_discover", order: 1, requirements: [], kamas: 0, dangerous: false },
    { map: B!.mapId, status: "to_discover", order: 2, requirements: [], kamas: 0, dangerous: false },
    { map: C!.mapId, status: "to_discover", order: third, requirements: [], kamas: 0, dangerous: false },
    { map: 400, status: "known", requirements: [], kamas: 0, dangerous: false },
  ],
  legs: [leg([]), leg(walk(A!, B!)), leg(walk(B!, C!))],
  total_time_s: 120,
  total_kamas: 0,
  danger_known: true,
  purse_known: true,
});
// a fourth zaap in world 2: its leg walks one map east of the third zaap and crosses there
const OTHER_WORLD_ZAAP = 990001;
const crossingReply = () => {
  const r = reply(3);
  r.zaaps.push({ map: OTHER_WORLD_ZAAP, status: "to_discover", order: 4, requirements: [], kamas: 0, dangerous: false });
  r.legs.push(
    leg([
      { type: "autopilot", from: [C!.x, C!.y], to: [C!.x + 1, C!.y], cost_time_s: 30, cost_kamas: 0, world_map: 1, to_world_map: 1 },
      { type: "world_crossing", from: [C!.x + 1, C!.y], to: [0, 0], cost_time_s: 30, cost_kamas: 0, world_map: 1, to_world_map: 2 },
      { type: "autopilot", from: [0, 0], to: [1, 0], cost_time_s: 30, cost_kamas: 0, world_map: 2, to_world_map: 2 },
    ]),
  );
  return r;
};
// a tour from the first zaap to the one inside a place
const placeReply = () => ({
  zaaps: [
    { map: A!.mapId, status: "to_discover", order: 1, requirements: [], kamas: 0, dangerous: false },
    { map: PLACE_ZAAP!.mapId, status: "to_discover", order: 2, requirements: [], kamas: 0, dangerous: false },
  ],
  legs: [leg([]), leg(walk(A!, PLACE_ZAAP!))],
  total_time_s: 60,
  total_kamas: 0,
  danger_known: true,
  purse_known: true,
});
const dismissTips = (h: Harness) =>
  h.page.evaluate(() =>
    ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
  );

/** The worker's tour requests, as the fake worker recorded its standard input. */
const tourRequests = (root: string): Record<string, unknown>[] => {
  const path = join(dataRootOf(root), "transport-worker.record.jsonl");
  if (!existsSync(path)) return [];
  return readFileSync(path, "utf8").split("\n").filter(Boolean).flatMap((l) => {
    const fact = JSON.parse(l) as { stdin?: string };
    if (!fact.stdin?.includes('"zaap_tour"')) return [];
    return [JSON.parse(fact.stdin) as Record<string, unknown>];
  });
};

describe.skipIf(!APP || !WORLD)("the zaap tour", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  async function openTour(tour: unknown) {
    await app.control("script", { user, featureSwitches: { "zaap-tour": true } });
    const { root, env } = await prepare([{ ipc: { type: "character_snapshot", character: CHARACTER } }, { exit: 0 }]);
    writeFileSync(join(dataRootOf(root), "fakebot-scenario.json"), JSON.stringify({ transport_worker: { ops: { zaap_tour: { final: tour } } } }));
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    await dismissTips(h);
    await h.page.getByTestId("nav-annex").locator("button").first().click();
    await h.page.getByTestId("nav-annex-zaap-tour").click();
    await h.page.getByTestId("zaap-tour-panel").waitFor();
    await h.page.getByTestId("zaap-tour-sync").click();
    await expect.poll(() => starts(root).some((argv) => argv.includes("--sync-character")), { timeout: 30_000 }).toBe(true);
    await h.page.getByTestId("zaap-tour-character").waitFor({ timeout: 30_000 });
    return { h, root };
  }

  it("syncs the character, shows the tour from « Départ », and a dragged stop resends the request with its order", async () => {
    const { h, root } = await openTour(reply(3));
    await h.page.getByTestId("zaap-tour-start").waitFor({ timeout: 30_000 });
    expect(await h.page.getByTestId("zaap-tour-start").textContent()).toContain("Départ");
    expect(await h.page.getByTestId("zaap-tour-character").textContent()).toContain("Ella");
    const stops = h.page.getByTestId("zaap-tour-stop");
    expect(await stops.evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.map))).toEqual([String(B!.mapId), String(C!.mapId)]);
    expect(tourRequests(root)[0]).toMatchObject({ op: "zaap_tour", start: 4242, level: 80, discovered: [400], order: null });
    // the second stop is dragged above the first by its handle
    const from = await stops.nth(1).locator(".drag").boundingBox();
    const to = await stops.nth(0).boundingBox();
    await h.page.mouse.move(from!.x + from!.width / 2, from!.y + from!.height / 2);
    await h.page.mouse.down();
    await h.page.mouse.move(from!.x + 5, from!.y - 5, { steps: 3 });
    await h.page.mouse.move(to!.x + 10, to!.y + 2, { steps: 8 });
    await h.page.mouse.up();
    await h.page.getByTestId("zaap-tour-edited").waitFor();
    expect(await h.page.getByTestId("zaap-tour-edited").textContent()).toBe("Tour modifié");
    await expect.poll(() => tourRequests(root).at(-1)?.order, { timeout: 30_000 }).toEqual([C!.mapId, B!.mapId]);
    // the map numbers the tour's zaaps: the start is step 1 and « Départ du tour »
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(() => h.page.getByTestId("map-canvas").evaluate((el) => el.closest<HTMLElement>("[data-zaap-tour-marks]")?.dataset.zaapTourMarks ?? el.querySelector<HTMLElement>("[data-zaap-tour-marks]")?.dataset.zaapTourMarks ?? "none"), { timeout: 30_000 }).toBe("3");
    await expect.poll(async () => {
      await hoverCell(h, A!.x, A!.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 30_000 }).toContain("Départ du tour");
    expect(await tip.textContent()).toContain("Étape 1");
    // clicking a stop on the map takes it out of the tour
    await expect.poll(async () => {
      await hoverCell(h, C!.x, C!.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 30_000 }).toContain("Retirer du tour");
    await h.page.mouse.down();
    await h.page.mouse.up();
    await expect.poll(() => stops.evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.map)), { timeout: 30_000 }).toEqual([String(B!.mapId)]);
    expect(await axeFindings(h.page, '[data-testid="zaap-tour-panel"]')).toEqual([]);
    await shot(h.page, "zaap-tour");
  }, 180_000);

  it("a reply whose orders read 1, 2, 4 for three legs shows « Le calcul du tour n'a pas abouti »", async () => {
    const { h } = await openTour(reply(4));
    await h.page.getByTestId("zaap-tour-error").waitFor({ timeout: 30_000 });
    expect(await h.page.getByTestId("zaap-tour-error").textContent()).toContain("Le calcul du tour n'a pas abouti");
    expect(await h.page.getByTestId("zaap-tour-launch").count()).toBe(0);
  }, 180_000);

  it("a stop inside a place shows the place's door « Porte vers le zaap » with the zaap's name and the door's cell", async () => {
    expect(PLACE_ZAAP).toBeDefined();
    const door = (FACTS.doors as Door[]).find((d) => d.subareaId === PLACE_ZAAP!.subareaId && d.targetLevel === PLACE_ZAAP!.level)!;
    const { h } = await openTour(placeReply());
    await h.page.getByTestId("zaap-tour-start").waitFor({ timeout: 30_000 });
    const dataset = (key: "zaapTourMarks" | "zaapTourDoors") =>
      h.page.getByTestId("map-canvas").evaluate((el, k) => el.closest<HTMLElement>("[data-zaap-tour-marks]")?.dataset[k] ?? el.querySelector<HTMLElement>("[data-zaap-tour-marks]")?.dataset[k] ?? "none", key);
    await expect.poll(() => dataset("zaapTourMarks"), { timeout: 30_000 }).toBe("2");
    await expect.poll(() => dataset("zaapTourDoors"), { timeout: 30_000 }).toBe("1");
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, door.x, door.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 30_000 }).toContain("Porte vers le zaap");
    const text = (await tip.textContent()) ?? "";
    expect(text).toContain(PLACE_ZAAP!.name);
    expect(text).toContain(`[${door.x}, ${door.y}]`);
    expect(text.includes("Porte soumise à une condition")).toBe(door.conditioned);
    expect(await axeFindings(h.page, '[data-testid="zaap-tour-panel"]')).toEqual([]);
    await shot(h.page, "zaap-tour-place-door");
  }, 180_000);

  it("a leg into another world is marked « Vers … » with its zaaps; the tour launched from the place bar is followed on the live map card", async () => {
    const { h, root } = await openTour(crossingReply());
    await h.page.getByTestId("zaap-tour-start").waitFor({ timeout: 30_000 });
    // where the tour leaves world 1: the marker names the zaap to discover over there
    const tip = h.page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      await hoverCell(h, C!.x + 1, C!.y);
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 30_000 }).toContain("Zaaps à découvrir");
    expect(await tip.textContent()).toContain("Vers ");
    // the run: the first zaap reached, the second aimed at
    writeFileSync(join(root, "script.json"), JSON.stringify([
      { heartbeat: { every: 0.1, session_id: "s_zaap" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "zaap_tour_state", targets: [{ map: A!.mapId, state: "reached" }, { map: B!.mapId, state: "current" }, { map: C!.mapId, state: "pending" }, { map: OTHER_WORLD_ZAAP, state: "pending" }], discovered: [400, A!.mapId] } },
      { sleep: 30 },
    ]));
    await h.page.getByTestId("launch-pill").click();
    await passGate(h);
    await expect.poll(() => starts(root).length, { timeout: 30_000 }).toBe(2);
    const card = h.page.getByTestId("zaap-live-map");
    await card.waitFor({ timeout: 30_000 });
    const looks = () => h.page.getByTestId("zaap-live-mark").evaluateAll((marks) => Object.fromEntries(marks.map((m) => [(m as SVGElement).dataset.map, (m as SVGElement).dataset.look])));
    await expect.poll(looks, { timeout: 30_000 }).toEqual({ [A!.mapId]: "known", [B!.mapId]: "stop", [C!.mapId]: "stop" });
    // the legs ahead: into the zaap aimed at, then on to the third
    expect(await h.page.getByTestId("zaap-live-leg").count()).toBeGreaterThanOrEqual(2);
    expect(await axeFindings(h.page, '[data-testid="zaap-live-map"]')).toEqual([]);
    await shot(h.page, "zaap-tour-live");
  }, 180_000);
});
