// The dungeon and treasure hunt screens against the real backend and the fake bot, on a copy of
// the data root the run installed from the demo world: a dungeon's launch stays "Bientôt
// disponible" while its switch is closed and starts nothing; with it open the run starts through
// the gate; the daily hunt starts and is followed step by step from the bot's states, its final
// fight drawn on the room's tactical map.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { APP, WORLD, appSuite, dataRootOf, passGate, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, prepare, starts } from "./runs";
import { nextHuntDay } from "../src/hunts/huntDay";

const HOSTILE = "<img src=x onerror=alert(1)>";
/** Every dungeon of the world's reference data named by this game text (French). */
function nameEveryDungeon(root: string, name: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nc.execute('UPDATE game_texts SET fr = ? WHERE text_id IN (SELECT name_id FROM combat_dungeons)', (sys.argv[2],))\nc.commit()";
  execFileSync("python3", ["-c", script, db, name]);
}

/** Our character and one monster, as the bot's fight journal names them. */
const FIGHTERS = [
  { rank: 0, us: true, summon: false, camp: "ally", monster: null, level: 50, breed: 8, name: "Héros" },
  { rank: 1, us: false, summon: false, camp: "enemy", monster: [101, 1], level: 60, name: HOSTILE },
];
const user = { id: "u1", email: "admin@example.com", name: "Admin", image: null, role: "user" };
const dismissTips = (h: Harness) =>
  h.page.evaluate(() =>
    ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
  );
describe.skipIf(!APP || !WORLD)("dungeons and treasure hunts", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  async function openFirstDungeon(switches: Record<string, boolean> | null, script: unknown[] = [{ heartbeat: { every: 0.1, session_id: "s_dj" } }, { sleep: 5 }], dungeonNames?: string) {
    await app.control("script", { user, featureSwitches: switches });
    const { root, env } = await prepare(script);
    if (dungeonNames !== undefined) nameEveryDungeon(root, dungeonNames);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    await dismissTips(h);
    // the bot's readiness output names a fight sheet's mechanic for every dungeon of the world
    const ids = ((await invoke(h, "list_dungeons")) as { id: number }[]).map((d) => d.id);
    const dungeons = Object.fromEntries(ids.map((id) => [String(id), { mechanics: ["rat-noir.out_of_reach"], advised: [] }]));
    writeFileSync(join(dataRootOf(root), "fakebot-scenario.json"), JSON.stringify({ oneshot: { "compute-dungeon-readiness": { stdout: JSON.stringify({ dungeons }) + "\n" } } }));
    await h.page.getByTestId("nav-mode-dungeons").click();
    await h.page.getByTestId("dungeon-row").first().waitFor({ timeout: 30_000 });
    await h.page.locator('[data-testid="dungeon-row"] .dungeon-open').first().click();
    await h.page.getByTestId("dungeon-panel").waitFor();
    return { h, root };
  }

  it("with the switches at their defaults a dungeon's launch reads « Bientôt disponible » and starts nothing", async () => {
    const { h, root } = await openFirstDungeon(null, undefined, HOSTILE);
    // the game's name of the dungeon is text, never markup
    await expect.poll(() => h.page.getByTestId("dungeon-name").textContent(), { timeout: 30_000 }).toBe(HOSTILE);
    expect(await h.page.locator('img[src="x"]').count()).toBe(0);
    // the place bar's pill is the one launch: blocked, with the reason as its tooltip and in the panel
    const launch = h.page.getByTestId("launch-pill");
    expect(await launch.getAttribute("aria-disabled")).toBe("true");
    expect(await launch.getAttribute("title")).toBe("Bientôt disponible");
    expect(await h.page.getByTestId("dungeon-lock").textContent()).toBe("🔒 Bientôt disponible");
    expect(await h.page.getByTestId("dungeon-launch").count()).toBe(0);
    await launch.click({ force: true });
    await new Promise((r) => setTimeout(r, 500));
    expect(starts(root)).toEqual([]);
    expect(await axeFindings(h.page, '[data-testid="dungeons-panel"]')).toEqual([]);
    await shot(h.page, "dungeon-not-open");
  }, 120_000);

  it("with « dungeons » open the gate shows the keys and the mechanics, the run starts with its rules and its rooms follow the bot", async () => {
    const room = (map_id: number, state: string) => ({ map_id, state, duration_s: state === "done" ? 42 : null, defeats: 0, group: [] });
    const { h, root } = await openFirstDungeon({ dungeons: true }, [
      { heartbeat: { every: 0.1, session_id: "s_dj" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "dungeon_state", dungeon_id: 1, index: 1, total: 2, rooms: [room(11, "done"), room(12, "current"), room(13, "pending")] } },
      { ipc: { type: "fight_journal", run: "r_dj", generation: 1, start: 0, room_map_id: 12, format: 1, combat_map_id: 12, partial: false, truncated: false, fighters: FIGHTERS, moments: [[0, [["values", 0, { cell: 300, life: 420, max_life: 500 }], ["values", 1, { cell: 320, life: 80, max_life: 80 }]]], [3000, [["turn", { who: 0, round: 1 }]]]] } },
      { sleep: 1 },
      { ipc: { type: "dungeon_state", dungeon_id: 1, index: 2, total: 2, rooms: [room(11, "boom")] } },
      { sleep: 20 },
    ]);
    await h.page.getByTestId("launch-pill").click();
    const gate = h.page.getByTestId("gate-dialog");
    await gate.waitFor();
    while (!(await h.page.getByTestId("dungeon-access").isVisible())) await h.page.locator('[data-testid="gate-next"]').click();
    const step = h.page.getByTestId("dungeon-access");
    const text = await step.textContent();
    expect(text).toContain("Le portier demande une clé à chaque entrée.");
    expect(text).toContain("Mécaniques imposées par le combat");
    expect(text).toContain("Rester hors de portée du Rat Noir");
    expect(await gate.textContent()).toMatch(/Accès aux? donjons?/);
    await passGate(h);
    await expect.poll(() => starts(root).length, { timeout: 30_000 }).toBe(1);
    const argv = starts(root)[0]!;
    expect(argv).toEqual(expect.arrayContaining(["--dungeon", "--dungeon-on-defeat"]));
    await expect.poll(() => h.page.getByTestId("dungeon-live-stage").textContent().catch(() => ""), { timeout: 30_000 }).toBe("Donjon 1 sur 2");
    // the line with a room state outside its list came a second later and changed nothing
    await new Promise((r) => setTimeout(r, 3000));
    expect(await h.page.getByTestId("dungeon-live-stage").textContent()).toBe("Donjon 1 sur 2");
    const tiles = h.page.getByTestId("dungeon-room-tile");
    expect(await tiles.evaluateAll((list) => list.map((t) => (t as HTMLElement).dataset.state))).toEqual(["done", "current", "pending"]);
    expect(await tiles.nth(1).textContent()).toContain("En cours");
    // the room's fight under way, above the tiles
    expect(await h.page.getByTestId("dungeon-live-fight-standing").textContent()).toBe("1 monstre");
    expect(await h.page.getByTestId("dungeon-live-fight-life").textContent()).toBe("♥ 420 / 500");
    await shot(h.page, "dungeon-live");
  }, 150_000);

  it("the daily hunt starts and is followed step by step", async () => {
    await app.control("script", { user });
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1, session_id: "s_hunt" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "hunt_state", huntId: 1000, step: 1, stepCount: 3, clueCount: 2, clues: [{ status: "current", x: 1, y: 2, poiId: null }] } },
      { sleep: 20 },
    ]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await launchDailyHunt(h, root);
    await expect.poll(() => h.page.getByTestId("hunt-stage").textContent().catch(() => ""), { timeout: 30_000 }).toBe("Étape 1 sur 3");
    await shot(h.page, "hunt-live");
  }, 120_000);

  it("the hunt's live card draws the step's map and lists the chest's items", async () => {
    await app.control("script", { user });
    const huntId = Date.now() - 90_000;
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1, session_id: "s_hunt_map" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "hunt_state", huntId, step: 1, stepCount: 3, clueCount: 3, startX: -25, startY: -36, clues: [{ status: "found", x: -25, y: -33, poiId: 5 }, { status: "current", x: -21, y: -33, poiId: 6 }] } },
      { ipc: { type: "hunt_walked", walked: [{ mapId: 128452097, x: -25, y: -36 }, { mapId: 1, x: -25, y: -35 }] } },
      { ipc: { type: "hunt_reward", opened: true, items: [1, 2, 3, 4, 5].map((i) => ({ itemId: 987650 + i, quantity: i })) } },
      { sleep: 20 },
    ]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await launchDailyHunt(h, root);
    const leg = h.page.getByTestId("hunt-map-leg");
    await leg.waitFor({ timeout: 30_000 });
    expect(await leg.getAttribute("data-rank")).toBe("2");
    await expect.poll(() => h.page.getByTestId("hunt-map-walked").count(), { timeout: 30_000 }).toBe(2);
    await expect.poll(() => h.page.getByTestId("hunt-reward-item").count(), { timeout: 30_000 }).toBe(4);
    expect(await h.page.getByTestId("hunt-reward-item").first().textContent()).toBe("Objet n°987651 × 1");
    expect(await h.page.getByTestId("hunt-reward-more").textContent()).toBe("+1");
    expect(await axeFindings(h.page, '[data-testid="hunt-live-card"]')).toEqual([]);
    await shot(h.page, "hunt-live-map");
  }, 120_000);

  it("in the final fight the hunt card gives way to the fight's tactical map", async () => {
    await app.control("script", { user });
    const huntId = Date.now() - 120_000;
    const fighters = [FIGHTERS[0], { ...FIGHTERS[1], monster: [7024, 1] }];
    const journal = (start: number, moments: unknown[]) => ({ type: "fight_journal", run: "r_hunt", generation: 1, start, room_map_id: 128452097, format: 1, combat_map_id: 128452097, partial: false, truncated: false, fighters, moments });
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1, session_id: "s_hunt_fight" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "hunt_state", huntId, step: 3, stepCount: 3, clueCount: 0, startX: -25, startY: -36, clues: [], final: true } },
      { ipc: journal(0, [[0, [["values", 0, { cell: 300, life: 500, max_life: 500 }], ["values", 1, { cell: 320, life: 80, max_life: 80 }]]], [3000, [["turn", { who: 0, round: 1 }]]]]) },
      { sleep: 3 },
      { ipc: journal(2, [[4000, [["hit", { target: 1, amount: 80 }], ["death", { who: 1 }]]]]) },
      { sleep: 20 },
    ]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await launchDailyHunt(h, root);
    const fight = h.page.getByTestId("hunt-live-fight");
    await fight.waitFor({ timeout: 30_000 });
    expect(await h.page.getByTestId("hunt-live-map").count()).toBe(0);
    expect(await h.page.getByTestId("hunt-live-fight-life").textContent()).toBe("♥ 500 / 500");
    await expect.poll(() => h.page.getByTestId("hunt-live-fight-standing").textContent(), { timeout: 30_000 }).toBe("0 monstre");
    expect(await axeFindings(h.page, '[data-testid="hunt-live-card"]')).toEqual([]);
    await shot(h.page, "hunt-final-fight");
  }, 120_000);

  it("a won hunt marks the day « Déjà faite » until the next 07:00 in Paris", async () => {
    await app.control("script", { user });
    const at = Date.now();
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1, session_id: "s_hunt_done" } },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "hunt_state", huntId: at - 60_000, step: 3, stepCount: 3, clueCount: 0, clues: [], final: true } },
      { ipc: { type: "hunt_day_done", won: true, at } },
      { sleep: 20 },
    ]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await launchDailyHunt(h, root);
    const done = h.page.getByTestId("hunt-done");
    await done.waitFor({ state: "attached", timeout: 30_000 });
    expect(await done.textContent()).toMatch(/^Déjà faite · Disponible dans \d+ h \d\d$/);
    // the page's clock moved to the next hunt day: the mark goes at the panel's next tick
    await h.page.clock.setSystemTime(new Date(nextHuntDay(at) + 1000));
    await expect.poll(() => done.count(), { timeout: 45_000 }).toBe(0);
  }, 150_000);
});

// Signed in, the daily hunt opened from the hunt catalogue and launched from the place bar's pill.
async function launchDailyHunt(h: Harness, root: string): Promise<void> {
  await signInByQr(h);
  await dismissTips(h);
  await h.page.getByTestId("nav-mode-hunts").click();
  await h.page.locator(`[data-hunt-id="treasure-chest"] [data-testid="hunt-open"]`).click();
  await h.page.getByTestId("hunt-panel").waitFor();
  expect(await h.page.locator("#hunt-title").textContent()).toBeTruthy();
  await h.page.getByTestId("launch-pill").click();
  await passGate(h);
  await expect.poll(() => starts(root).length, { timeout: 30_000 }).toBe(1);
}
