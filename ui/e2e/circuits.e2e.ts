// The circuit editor and the weekly planning against the real backend, the mock service and the
// fake bot: a circuit built block by block and saved, its legs streamed by the transport worker
// (one pair unreadable), the bot's proposed order, and a planned slot that is announced, launched
// with its end, shown on the badge and the calendar, then closed over with the question.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, launched, prepare, starts, until } from "./runs";

/** Three own sequences on the world's first maps and a saved circuit of two of them. */
function seedLibrary(root: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
# maps open all year: a seasonal one would lock the circuit
maps = [r[0] for r in c.execute("SELECT map_id FROM game_maps WHERE world_map = 1 AND map_id NOT IN (SELECT map_id FROM seasonal_closed_maps) ORDER BY map_id LIMIT 3")] or [100, 101, 102]
while len(maps) < 3: maps.append(maps[-1] + 1)
for i, (sid, name) in enumerate([("user_forest", "Forêt d'Astrub"), ("user_mine", "Mine d'Amakna"), ("user_plain", "Plaine des Scarafeuilles")], start=1):
    c.execute("INSERT INTO sequences (id, sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (?, ?, ?, 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 0)", (200 + i, sid, name))
    c.execute("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (?, ?, 1, NULL)", (200 + i, maps[i - 1]))
blocks = '[{"id":"b1","type":"sequence","source":"user_forest","repeat":1},{"id":"b2","type":"sequence","source":"user_mine","repeat":1},{"id":"b3","type":"sequence","source":"user_plain","repeat":1}]'
c.execute("INSERT INTO circuits (circuit_id, name, bank_strategy, is_default, created_at, updated_at, loop_closed, user_id, blocks, cloud_pending) VALUES ('c_tour', 'Tournée du matin', 'nearest', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', 1, NULL, ?, 0)", (blocks,))
c.executemany("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES ('c_tour', ?, ?, 1)", [("user_forest", 1), ("user_mine", 2), ("user_plain", 3)])
c.commit()
`;
  execFileSync("python3", ["-c", script, db]);
}

const step = (extra: Record<string, unknown> = {}) => ({ from: [0, 0], to: [3, 1], type: "walk", cost_kamas: 0, cost_time_s: 42, world_map: 1, to_world_map: 1, world_name: null, gate_name: null, waypoints: [], ...extra });
const connection = (steps: unknown[]) => ({ from: [0, 0], to: [3, 1], steps, total_time_s: 300, total_kamas: 120 });

/** The transport worker: the first leg of every batch comes without `cost_time_s`, the second one is answered; the order op's best candidate. */
function scriptWorker(root: string, best: number | null): void {
  const { cost_time_s: _gone, ...unreadable } = step();
  writeFileSync(
    join(dataRootOf(root), "fakebot-scenario.json"),
    JSON.stringify({
      transport_worker: {
        ops: {
          transport: { pairs: [{ pair: 1, connection: connection([step({ type: "zaap", cost_kamas: 120 })]) }, { pair: 0, connection: connection([unreadable]) }], final: { positions: 0 } },
          circuit_order: { final: { totals: [{ score: 10, time_s: 900, kamas: 0 }, { score: 5, time_s: 600, kamas: 0 }, { score: 8, time_s: 800, kamas: 0 }], best } },
        },
      },
    }),
  );
}

/**
 * The transport worker answers the seeded circuit's three legs at once: the first walks two cells,
 * takes a zaap for 120 kamas and walks back to the second member; the others walk. Answers the
 * members' start cells.
 */
function scriptLegs(root: string): [number, number][] {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const read = `
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
maps = [r[0] for r in c.execute("SELECT map_id FROM game_maps WHERE world_map = 1 AND map_id NOT IN (SELECT map_id FROM seasonal_closed_maps) ORDER BY map_id LIMIT 3")]
print(json.dumps([list(c.execute("SELECT pos_x, pos_y FROM game_maps WHERE map_id = ?", (m,)).fetchone()) for m in maps]))
`;
  const cells = JSON.parse(execFileSync("python3", ["-c", read, db]).toString()) as [number, number][];
  const [a, b, c] = cells as [[number, number], [number, number], [number, number]];
  const walk = (from: [number, number], to: [number, number]) => step({ from, to, type: "walk" });
  const nearA: [number, number] = [a[0] + 2, a[1]], nearB: [number, number] = [b[0] + 5, b[1] + 3];
  const leg = (from: [number, number], to: [number, number], steps: unknown[]) => ({ from, to, steps, total_time_s: 300, total_kamas: 0 });
  writeFileSync(
    join(dataRootOf(root), "fakebot-scenario.json"),
    JSON.stringify({
      transport_worker: {
        ops: {
          transport: {
            pairs: [
              { pair: 0, connection: leg(a, b, [walk(a, nearA), step({ from: nearA, to: nearB, type: "zaap", cost_kamas: 120 }), walk(nearB, b)]) },
              { pair: 1, connection: leg(b, c, [walk(b, c)]) },
              { pair: 2, connection: leg(c, a, [walk(c, a)]) },
            ],
            final: { positions: 0 },
          },
        },
      },
    }),
  );
  return cells;
}

type StoredSchedule = { circuit_id: string; slots: { id: string; day: number; start_time: string; end_time: string }[] };
/** Waits until the saved schedules, as `shown`, read `want`. */
async function schedulesBecome(h: Harness, shown: (list: StoredSchedule[]) => unknown, want: unknown): Promise<void> {
  const read = async () => shown((await invoke(h, "list_all_circuit_schedules")) as StoredSchedule[]);
  for (let end = Date.now() + 10_000; JSON.stringify(await read()) !== JSON.stringify(want); ) {
    if (Date.now() > end) throw new Error(`the schedules were not saved as ${JSON.stringify(want)}: ${JSON.stringify(await read())}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Clicks a point's cell on the map (a transport, a bank, a sequence marker), first dragging the map until the cell lies in the part the editor leaves free. */
async function clickCell(h: Harness, x: number, y: number): Promise<void> {
  const page = h.page;
  const { box, p } = await bringCell(h, x, y);
  // hover until the engine picks the transport (the layer shows them once the usable-transport verdict is in), then click
  for (let end = Date.now() + 20_000; ; ) {
    await page.mouse.move(box.x + p.x + 3, box.y + p.y + 3, { steps: 2 });
    await page.mouse.move(box.x + p.x, box.y + p.y, { steps: 2 });
    if (await page.getByTestId("layer-tooltip").isVisible()) break;
    if (Date.now() > end) throw new Error(`no transport to hover at [${x}, ${y}]`);
    await page.waitForTimeout(250);
  }
  await page.mouse.click(box.x + p.x, box.y + p.y);
}

/** Drags the map until a cell lies in the part the editor leaves free; its point on the map. */
async function bringCell(h: Harness, x: number, y: number): Promise<{ box: { x: number; y: number; width: number; height: number }; p: { x: number; y: number } }> {
  const page = h.page;
  const pointOf = () => page.evaluate(([cx, cy]) => (window as unknown as { __pellmoraMap: { cellPoint(x: number, y: number): { x: number; y: number } } }).__pellmoraMap.cellPoint(cx!, cy!), [x, y]);
  const box = (await page.getByTestId("map-canvas").boundingBox())!;
  const target = { x: box.width * 0.3, y: box.height / 2 };
  for (let i = 0; i < 6; i++) {
    const p = await pointOf();
    const dx = target.x - p.x, dy = target.y - p.y;
    if (Math.abs(dx) < 30 && Math.abs(dy) < 30) break;
    const step = (d: number, room: number) => Math.sign(d) * Math.min(Math.abs(d), room);
    const [mx, my] = [step(dx, box.width * 0.25), step(dy, box.height * 0.35)];
    const start = { x: box.x + target.x - mx / 2, y: box.y + target.y - my / 2 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + mx, start.y + my, { steps: 12 });
    await page.mouse.up();
    await page.waitForTimeout(300);
  }
  return { box, p: await pointOf() };
}

const tooltip = (h: Harness, kind: string) => h.page.getByTestId(`palette-${kind}-wrap`).getAttribute("title");

describe.skipIf(!APP || !WORLD)("circuits and planning", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  /** The seeded library, the scripted transport worker, signed in. */
  const signedInWithWorker = async (best: number | null): Promise<Harness> => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    scriptWorker(root, best);
    const started = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(started);
    return started;
  };

  it("builds a circuit of two sequences, a pause and a depot, closes it and saves it; its legs come from the worker", async () => {
    h = await signedInWithWorker(null);
    const page = h.page;
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("routes-new-circuit").click();
    const editor = page.getByTestId("circuit-editor");
    await editor.waitFor();
    expect(await page.getByTestId("circuit-name").inputValue()).toBe("Nouveau circuit");
    expect(await tooltip(h, "hunt")).toBe("Bientôt disponible");
    expect(await tooltip(h, "transport")).toBe("Désactivez les transports automatiques pour ajouter un transport vous-même.");
    expect(await page.getByTestId("circuit-save-blocked").getAttribute("data-reason")).toBe("noCompleteMember");

    for (const id of ["user_forest", "user_mine"]) {
      await page.getByTestId("palette-sequence").click();
      await page.getByTestId(`pick-sequence-${id}`).click();
      await page.getByTestId("circuit-deselect").click();
    }
    await page.getByTestId("palette-pause").click();
    await page.getByTestId("circuit-deselect").click();
    await page.getByTestId("palette-depot").click();
    await page.getByTestId("circuit-deselect").click();
    expect(await page.getByTestId("circuit-save-blocked").getAttribute("data-reason")).toBe("loopOpen");
    await page.getByTestId("circuit-close-loop").click();
    expect(await page.getByTestId("circuit-loop-state").textContent()).toBe("Boucle fermée");
    expect(await page.getByTestId("circuit-save-blocked").getAttribute("data-reason")).toBe("");

    // the return leg streamed by the worker; the member leg without its time is sent again twice, then not found
    await page.locator('[data-testid="circuit-leg"][data-leg-state="done"]').first().waitFor({ timeout: 20_000 });
    await page.locator('[data-testid="circuit-leg"][data-leg-state="notFound"]').first().waitFor({ timeout: 20_000 });
    expect(await page.locator('[data-testid="circuit-leg"]').allTextContents()).toEqual(["↓ Aucun trajet trouvé", "↓ Zaap — 5 min · 120 kamas (retour)"]);
    await page.locator('[data-testid="circuit-leg"]').last().scrollIntoViewIfNeeded();
    await shot(page, "circuit-legs");
    expect(await axeFindings(page, '[data-testid="circuit-editor"]')).toEqual([]);

    await page.getByTestId("circuit-save").click();
    await page.locator('[data-testid="circuit-save-blocked"][data-reason="unchanged"]').waitFor({ state: "attached" });
    const list = (await invoke(h, "list_circuits")) as { id: string; name: string }[];
    const saved = list.find((c) => c.name === "Nouveau circuit")!;
    expect(saved.id).toMatch(/^circuit_/);
    const record = (await invoke(h, "get_circuit", { id: saved.id })) as { blocks: string; loop_closed?: unknown };
    const blocks = JSON.parse(record.blocks) as Record<string, unknown>[];
    expect(blocks.map((b) => b.type)).toEqual(["sequence", "sequence", "pause", "depot"]);
    expect(blocks[2]).toMatchObject({ durationMinutes: 13, randomVariance: 60, durationRange: [5, 20], behavior: "moving" });

    // the saved circuit's settings are under its editor and save themselves
    const settings = page.getByTestId("circuit-settings");
    await settings.waitFor();
    await page.locator('[data-testid="circuit-settings"][aria-busy="false"]').waitFor();
    expect(await page.getByTestId("circuit-disconnect").getAttribute("aria-checked")).toBe("false");
    await page.getByTestId("circuit-disconnect").click();
    const stored = async () => (await invoke(h!, "load_settings", { resourceType: "circuit", resourceId: saved.id })) as { disconnectOnFinish?: unknown } | null;
    for (let end = Date.now() + 10_000; (await stored())?.disconnectOnFinish !== true; ) {
      if (Date.now() > end) throw new Error("the circuit's settings were not saved");
      await new Promise((r) => setTimeout(r, 100));
    }
    await settings.scrollIntoViewIfNeeded();
    await shot(page, "circuit-settings");
    expect(await axeFindings(page, '[data-testid="circuit-settings"]')).toEqual([]);
    await page.getByTestId("nav-journal").click();
    await page.getByText("Circuit enregistré : « Nouveau circuit »").first().waitFor();
    await page.keyboard.press("Escape");
    await shot(page, "circuit-diagram");
  });

  it("hands a hand-chosen transport to the map: a zaap clicked there is the departure, another zaap its destination", async () => {
    h = await signedInWithWorker(null);
    const page = h.page;
    type Point = { id: string; type: string; coords: [number, number] };
    const network = (await invoke(h, "get_transport_network", { worldMap: 1 })) as { items: Point[] };
    const [from, to] = network.items.filter((p) => p.type === "zaap");
    expect(to).toBeDefined();
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("edit-circuit-c_tour").click();
    await page.getByTestId("circuit-editor").waitFor();
    // automatic transports off, so that one can be added by hand
    await page.locator('[data-testid="circuit-settings"][aria-busy="false"]').waitFor();
    await page.getByTestId("circuit-optimized").click();
    await page.locator('[data-testid="palette-transport"]:not([aria-disabled])').waitFor();
    await page.getByTestId("palette-transport").click();
    await page.getByTestId("transport-departures").waitFor();

    await page.getByTestId("transport-select-from-map").click();
    const banner = page.getByTestId("map-pick-banner");
    expect(await banner.getAttribute("data-step")).toBe("departure");
    expect(await banner.textContent()).toContain("Cliquez sur un transport de la carte pour le sélectionner");
    await clickCell(h, from!.coords[0], from!.coords[1]);
    await page.locator('[data-testid="map-pick-banner"][data-step="destination"]').waitFor();
    expect(await page.getByTestId(`transport-departure-${from!.id}`).getAttribute("aria-pressed")).toBe("true");
    expect(await banner.textContent()).toContain("Départ");
    await shot(page, "circuit-map-pick");
    expect(await axeFindings(page, '[data-testid="map-pick-banner"]')).toEqual([]);
    // the departure itself is not a destination: a click on it changes nothing
    await clickCell(h, from!.coords[0], from!.coords[1]);
    expect(await banner.getAttribute("data-step")).toBe("destination");
    await clickCell(h, to!.coords[0], to!.coords[1]);
    await banner.waitFor({ state: "detached" });
    expect(await page.getByTestId(`transport-destination-${to!.id}`).getAttribute("aria-pressed")).toBe("true");

    // Escape ends a pick
    await page.getByTestId("transport-select-from-map").click();
    await banner.waitFor();
    await page.keyboard.press("Escape");
    await banner.waitFor({ state: "detached" });
    expect(await page.getByTestId(`transport-departure-${from!.id}`).getAttribute("aria-pressed")).toBe("true");
    // that Escape only ended the pick: the editor stays, without asking to leave it
    expect(await page.getByTestId("circuit-unsaved-dialog").count()).toBe(0);
    expect(await page.getByTestId("circuit-editor").isVisible()).toBe(true);

    // a transport folded into a marker stack still takes the pick: its satellite in the fan is clicked
    await page.getByTestId("transport-select-from-map").click();
    await banner.waitFor();
    await page.evaluate(([x, y]) => (window as unknown as { __pellmoraMap: { showPoints(p: unknown[]): void } }).__pellmoraMap.showPoints([{ key: "stacked", x, y, rank: 0, icon: "S" }]), from!.coords);
    const { box, p } = await bringCell(h, from!.coords[0], from!.coords[1]);
    const satellite = page.locator('[data-testid="stack-satellite"][data-key^="tr-"]');
    for (let end = Date.now() + 20_000, n = 0; !(await satellite.count()); n++) {
      if (Date.now() > end) throw new Error("the stack on the departure did not open");
      await page.mouse.move(box.x + p.x + (n % 2), box.y + p.y, { steps: 2 });
      await page.waitForTimeout(100);
    }
    expect(await satellite.getAttribute("role")).toBe("button");
    await shot(page, "circuit-stack-pick");
    expect(await axeFindings(page, '[data-testid="stack-fan"]')).toEqual([]);
    await satellite.click();
    await page.locator('[data-testid="map-pick-banner"][data-step="destination"]').waitFor();
    await page.keyboard.press("Escape");
  }, 120_000);

  it("hands a depot's bank and a sequence block's sequence to the map: one click on each chooses it", async () => {
    h = await signedInWithWorker(null);
    const page = h.page;
    const banks = (await invoke(h, "get_bank_pois", { worldMap: 1 })) as { coords: [number, number] }[];
    const sequences = (await invoke(h, "list_sequences")) as { id: string; start_coords?: [number, number] | null }[];
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("edit-circuit-c_tour").click();
    await page.getByTestId("circuit-editor").waitFor();

    // a manual depot starts on the nearest bank; another one is clicked on the map
    await page.getByTestId("palette-depot").click();
    await page.getByTestId("bank-manual").check();
    const chosen = await page.locator('[data-testid="bank-picker"] [aria-pressed="true"]').getAttribute("data-testid");
    const other = banks.find((b) => `bank-${b.coords.join(",")}` !== chosen)!;
    expect(other).toBeDefined();
    await page.getByTestId("bank-select-from-map").click();
    const banner = page.getByTestId("map-pick-banner");
    expect(await banner.getAttribute("data-step")).toBe("bank");
    expect(await banner.textContent()).toContain("Cliquez sur une banque de la carte pour la sélectionner");
    await shot(page, "circuit-bank-pick");
    expect(await axeFindings(page, '[data-testid="map-pick-banner"]')).toEqual([]);
    await clickCell(h, other.coords[0], other.coords[1]);
    await banner.waitFor({ state: "detached" });
    expect(await page.getByTestId(`bank-${other.coords.join(",")}`).getAttribute("aria-pressed")).toBe("true");
    await page.getByTestId("circuit-deselect").click();

    // a new sequence block takes the sequence whose marker is clicked
    const target = sequences.find((s) => s.id === "user_plain" && Array.isArray(s.start_coords));
    expect(target).toBeDefined();
    const atCell = sequences.filter((s) => s.start_coords?.join(",") === target!.start_coords!.join(",")).map((s) => `pick-sequence-${s.id}`);
    await page.getByTestId("palette-sequence").click();
    await page.getByTestId("sequence-select-from-map").click();
    expect(await banner.getAttribute("data-step")).toBe("sequence");
    expect(await banner.textContent()).toContain("Cliquez sur une séquence de la carte pour la sélectionner");
    await clickCell(h, target!.start_coords![0], target!.start_coords![1]);
    await banner.waitFor({ state: "detached" });
    expect(atCell).toContain(await page.locator('[data-testid="sequence-picker"] [aria-pressed="true"]').getAttribute("data-testid"));
    // Escape ends a pick without choosing
    await page.getByTestId("sequence-select-from-map").click();
    await banner.waitFor();
    await page.keyboard.press("Escape");
    await banner.waitFor({ state: "detached" });
    expect(await page.getByTestId("circuit-unsaved-dialog").count()).toBe(0);
  }, 90_000);

  it("takes the bot's best order: the run is reordered and the trips read from the start to now", async () => {
    h = await signedInWithWorker(1);
    const page = h.page;
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("edit-circuit-c_tour").click();
    await page.getByTestId("circuit-editor").waitFor();
    const names = () => page.locator('[data-testid^="circuit-block-"] .name').allTextContents();
    await until(() => true);
    await page.locator('[data-testid="circuit-block-2"]').waitFor();
    expect(await names()).toEqual(["Forêt d'Astrub", "Mine d'Amakna", "Plaine des Scarafeuilles"]);
    await page.getByTestId("circuit-order-gauge").click();
    await page.getByTestId("circuit-order-trips").waitFor({ timeout: 20_000 });
    // the first block stays; the best candidate swaps the two others
    expect(await names()).toEqual(["Forêt d'Astrub", "Plaine des Scarafeuilles", "Mine d'Amakna"]);
    expect(await page.getByTestId("circuit-order-trips").textContent()).toBe("Trajets : Au départ 15 min → Maintenant 10 min");
    await page.getByTestId("circuit-blocks").scrollIntoViewIfNeeded();
    await shot(page, "circuit-order");
  });

  it("shows an open circuit on the map: its members' order badges, the computed legs with their zaap, the loop back", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    const cells = scriptLegs(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("edit-circuit-c_tour").click();
    await page.getByTestId("circuit-editor").waitFor();
    await page.locator('[data-testid="circuit-leg"][data-leg-state="done"]').nth(2).waitFor({ timeout: 20_000 });
    const drawn = async () => JSON.parse((await page.locator("[data-circuit-overlay]").getAttribute("data-circuit-overlay")) ?? "null");
    const [a, b] = cells as [[number, number], [number, number]];
    const want = {
      badges: [1, 2, 3],
      legs: [
        { loop: false, answer: "steps", parts: ["walk", "transport", "walk"] },
        { loop: false, answer: "steps", parts: ["walk"] },
        { loop: true, answer: "steps", parts: ["walk"] },
      ],
      ways: [`zaap@${a[0] + 2},${a[1]}`, `zaap@${b[0] + 5},${b[1] + 3}`],
    };
    await expect.poll(drawn, { timeout: 10_000 }).toEqual(want);
    // the zaap the first leg takes says it is automatic and what it costs
    const { box, p } = await bringCell(h, a[0] + 2, a[1]);
    for (let end = Date.now() + 10_000; !(await page.getByTestId("circuit-block-tooltip").isVisible()); ) {
      if (Date.now() > end) throw new Error("the leg's zaap shows no tooltip");
      await page.mouse.move(box.x + p.x + 2, box.y + p.y + 2, { steps: 2 });
      await page.mouse.move(box.x + p.x, box.y + p.y, { steps: 2 });
      await page.waitForTimeout(200);
    }
    expect(await page.getByTestId("circuit-block-tooltip").textContent()).toContain("Automatique");
    expect(await page.getByTestId("circuit-block-tooltip").textContent()).toContain("120 kamas");
    // in the builder its leg has a node in the diagram: the shortcut line, and the node lit while hovered
    expect(await page.locator('[data-testid="circuit-block-tooltip"] .hint').textContent()).toBe("Transport");
    await page.locator('[data-testid="circuit-leg"].hovered').waitFor({ timeout: 5_000 });
    expect(await page.locator('[data-testid="circuit-leg"].hovered').textContent()).toContain("Zaap — 5 min");
    await shot(page, "circuit-overlay");
    // a click on it selects its node: the leg's read-only detail
    await page.mouse.click(box.x + p.x, box.y + p.y);
    await page.getByTestId("circuit-leg-panel").waitFor({ timeout: 5_000 });
    expect(await page.getByTestId("circuit-leg-panel").textContent()).toContain("Automatique");
    expect(await page.locator('[data-testid="circuit-leg"] .leg-main[aria-pressed="true"]').count()).toBe(1);
    // hovering a block of the diagram rings its member on the map
    const highlight = async () => JSON.parse((await page.locator("[data-circuit-overlay]").getAttribute("data-circuit-highlight")) ?? "[]");
    await page.getByTestId("circuit-block-1").hover();
    await expect.poll(highlight, { timeout: 5_000 }).toEqual(["cm-b2"]);
    // and hovering the zaap's leg rings both its ends
    await page.getByTestId("circuit-leg").first().hover();
    await expect.poll(highlight, { timeout: 5_000 }).toEqual([`cw-${a[0] + 2},${a[1]}`, `cw-${b[0] + 5},${b[1] + 3}`]);
    await shot(page, "circuit-overlay-diagram-hover");
  });

  it("announces a planned slot, launches it with its end, shows the badge and the journal names the slot", async () => {
    const { root, env } = await prepare(launched("s1"));
    seedLibrary(root);
    // the page's clock starts at the real time (the sign-in checks it) and is then moved to a minute before the slot
    const real = new Date();
    const startAt = new Date(Math.ceil((real.getTime() + 2 * 60_000) / 60_000) * 60_000);
    const midnight = new Date(startAt.getFullYear(), startAt.getMonth(), startAt.getDate() + 1);
    const endAt = new Date(Math.min(startAt.getTime() + 120 * 60_000, midnight.getTime()));
    const hm = (d: Date) => (d.getTime() === midnight.getTime() ? "24:00" : `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`);
    const day = (startAt.getDay() + 6) % 7;
    h = app.h = await app.start({
      root,
      env,
      init: async (p) => {
        await returningUser(p);
        await p.clock.install({ time: real });
        await p.addInitScript(() =>
          ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
        );
      },
    });
    await signInByQr(h);
    const page = h.page;
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sched_e2e", circuit_id: "c_tour", enabled: true, entity_type: "circuit", days: null, slots: [{ id: "slot_e2e", day, start_time: hm(startAt), end_time: hm(endAt) }] } });
    await page.getByTestId("nav-planning").click();
    await page.getByTestId("slot-slot_e2e").waitFor();
    await page.getByTestId("planning-master").check();
    await page.getByTestId("schedule-badge").waitFor();
    await shot(page, "planning-week");
    expect(await axeFindings(page, '[data-testid="planning-overlay"]')).toEqual([]);
    await page.getByTestId("planning-close").click();

    // the next tick (every 10 s) sees the slot less than a minute ahead
    const pageNow = async () => Number(await page.evaluate(() => Date.now()));
    await page.clock.fastForward(Math.max(0, startAt.getTime() - 65_000 - (await pageNow())));
    await page.clock.runFor(11_000);
    const alert = page.getByTestId("schedule-alert");
    await alert.waitFor({ timeout: 15_000 });
    expect(await alert.getByRole("heading").textContent()).toBe("Lancement planifié");
    expect(await alert.getByTestId("schedule-alert-countdown").textContent()).toContain("Lancement automatique");
    expect(await alert.getByTestId("schedule-alert-snooze").textContent()).toBe(endAt.getTime() - startAt.getTime() >= 120 * 60_000 ? "Reporter de 15 min" : expect.stringMatching(/^Reporter de/));
    expect(await axeFindings(page, '[data-testid="schedule-alert"]')).toEqual([]);
    await shot(page, "planning-alert");
    await page.clock.fastForward(Math.max(0, startAt.getTime() - (await pageNow())));
    for (let i = 0; i < 40 && !starts(root).some((argv) => argv.some((a) => a.startsWith("--session-until="))); i++) {
      await page.clock.runFor(1_000);
      // the launch's access steps are acknowledged (the gate has its own tests)
      const next = page.locator('[data-testid="gate-next"], [data-testid="gate-launch"]').first();
      if (await next.isVisible()) await next.click();
      await new Promise((r) => setTimeout(r, 250));
    }
    const argv = starts(root).find((a) => a.some((x) => x.startsWith("--session-until=")));
    if (!argv) await shot(page, "planning-launch-debug");
    expect(argv!.find((a) => a.startsWith("--session-until="))).toBe(`--session-until=${endAt.toISOString()}`);
    await page.clock.runFor(3_000);
    await page.getByTestId("schedule-badge").waitFor();
    await until(() => true);
    expect(await page.getByTestId("schedule-badge").locator(".badge-text").textContent()).toBe(`Fin à ${hm(endAt) === "24:00" ? "00:00" : hm(endAt)}`);
    await shot(page, "planning-running");

    // closing the window while the slot runs asks first
    const answer = page.evaluate(() => (window as unknown as { __pellmoraPlanning: { askClose(): Promise<boolean> } }).__pellmoraPlanning.askClose());
    const question = page.getByTestId("planning-close-dialog");
    await question.waitFor();
    expect(await question.getByRole("heading").textContent()).toBe("Planification en cours");
    expect(await question.locator("p").first().textContent()).toBe("Un ou plusieurs créneaux sont planifiés aujourd'hui. Si vous fermez l'application, ils ne pourront pas se lancer.");
    expect(await axeFindings(page, '[data-testid="planning-close-dialog"]')).toEqual([]);
    await question.getByTestId("planning-keep-open").click();
    expect(await answer).toBe(false);

    // the journal names the slot and its times (opening it during the run asks first, and stops the run)
    await page.getByTestId("nav-journal").click();
    await page.getByTestId("guard-confirm").click();
    await page.getByText(`Créneau planifié démarré : « Tournée du matin » (${hm(startAt)}–${hm(endAt)})`).first().waitFor();
  }, 120_000);
  it("moves a slot a day later and 30 minutes down by dragging it, refuses a drop onto another slot, and resizes it", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sched_drag", circuit_id: "c_tour", enabled: true, entity_type: "circuit", days: null, slots: [{ id: "slot_drag", day: 1, start_time: "09:00", end_time: "11:00" }] } });
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sched_other", circuit_id: "user_forest", enabled: true, entity_type: "sequence", days: null, slots: [{ id: "slot_other", day: 3, start_time: "10:00", end_time: "11:00" }] } });
    await page.getByTestId("nav-planning").click();
    const slot = page.getByTestId("slot-slot_drag");
    await slot.waitFor();
    await slot.scrollIntoViewIfNeeded();
    // the dragged slot by its id, a copy by its place
    const storedBecomes = (...want: string[]) =>
      schedulesBecome(h!, (list) => list.find((s) => s.circuit_id === "c_tour")?.slots.map((s) => `${s.id === "slot_drag" ? s.id : "copy"} ${s.day} ${s.start_time}-${s.end_time}`), want);
    const column = (await page.getByTestId("planning-day-1").boundingBox())!.width;
    const dragBy = async (dx: number, dy: number, beforeRelease?: () => Promise<void>) => {
      const box = (await slot.locator("button").boundingBox())!;
      const [x, y] = [box.x + box.width / 2, box.y + 20];
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy, { steps: 8 });
      await beforeRelease?.();
      await page.mouse.up();
    };

    // a day later and 30 minutes (35 px) down
    await dragBy(column, 35, async () => {
      const preview = page.getByTestId("slot-preview");
      expect(await preview.getAttribute("data-refused")).toBe("false");
      await shot(page, "planning-drag");
    });
    await page.getByTestId("planning-day-2").getByTestId("slot-slot_drag").waitFor();
    await storedBecomes("slot_drag 2 09:30-11:30");

    // onto the other entity's slot the next day: a red preview, and nothing written
    await dragBy(column, 0, async () => {
      expect(await page.getByTestId("slot-preview").getAttribute("data-refused")).toBe("true");
    });
    await page.waitForTimeout(1_200);
    await storedBecomes("slot_drag 2 09:30-11:30");

    // the bottom edge 30 minutes down; on a loaded machine the press may land while the refused
    // slot is still settling back, so the gesture is made again while the slot shows its old end
    const time = slot.locator(".time");
    for (let attempt = 0; attempt < 3 && (await time.textContent()) === "09:30–11:30"; attempt++) {
      // with room below it for the 35 px the edge moves
      await page.getByTestId("slot-resize-end-slot_drag").evaluate((e) => e.scrollIntoView({ block: "center" }));
      const handleBox = () => page.getByTestId("slot-resize-end-slot_drag").boundingBox();
      let handle = (await handleBox())!;
      for (let settled = false; !settled; ) {
        await page.waitForTimeout(100);
        const again = (await handleBox())!;
        settled = again.x === handle.x && again.y === handle.y;
        handle = again;
      }
      await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
      await page.mouse.down();
      await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 + 35, { steps: 6 });
      await page.mouse.up();
      await expect.poll(() => time.textContent(), { timeout: 5_000 }).not.toBe("09:30–11:30").catch(() => undefined);
    }
    await storedBecomes("slot_drag 2 09:30-12:00");
    expect(await slot.locator(".time").textContent()).toBe("09:30–12:00");

    // the arrow keys move the focused slot back a day; Alt copies it
    await slot.locator("button").focus();
    await page.keyboard.press("ArrowLeft");
    await storedBecomes("slot_drag 1 09:30-12:00");
    await page.keyboard.press("Alt+ArrowRight");
    await storedBecomes("slot_drag 1 09:30-12:00", "copy 2 09:30-12:00");
    await shot(page, "planning-resized");
    expect(await axeFindings(page, '[data-testid="planning-overlay"]')).toEqual([]);
  }, 90_000);

  it("drops a rail card on a day, selects slots with a rectangle and deletes them; opened from a circuit, only that circuit is editable", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sched_forest", circuit_id: "user_forest", enabled: true, entity_type: "sequence", days: null, slots: [{ id: "slot_forest", day: 3, start_time: "10:00", end_time: "11:00" }] } });
    const storedBecomes = (...want: string[]) => schedulesBecome(h!, (list) => list.flatMap((s) => s.slots.map((x) => `${s.circuit_id} ${x.day} ${x.start_time}-${x.end_time}`)).sort(), want);
    await page.getByTestId("nav-planning").click();
    const rail = page.getByTestId("planning-rail");
    await page.getByTestId("slot-slot_forest").waitFor();
    // the rail's sections: hunts first, then dungeons (when the world has some), circuits and sequences
    const sections = await rail.locator("section h3").allTextContents();
    expect(sections[0]).toBe("Chasses au trésor");
    expect(sections.slice(-2)).toEqual(["Circuits", "Séquences"]);
    // opened from the navigation, every planned entity is editable
    expect(await page.getByTestId("rail-pick-c_tour").getAttribute("aria-pressed")).toBe("false");

    // the circuit's card dragged onto Friday, 20 minutes into 14:00: a two-hour slot from 14:15
    const friday = page.getByTestId("planning-day-4");
    // 14:20 in the middle of the grid, away from the edges where a drag scrolls it
    await page.getByTestId("planning-grid").evaluate((g) => (g.scrollTop = 14 * 70 + 23 - g.clientHeight / 2));
    const card = (await page.getByTestId("rail-pick-c_tour").boundingBox())!;
    const column = (await friday.boundingBox())!;
    await page.mouse.move(card.x + card.width / 2, card.y + card.height / 2);
    await page.mouse.down();
    await page.mouse.move(card.x + card.width / 2 + 3, card.y + card.height / 2, { steps: 2 });
    const target = { x: column.x + column.width / 2, y: column.y + 14 * 70 + 23 };
    await page.mouse.move(target.x, target.y, { steps: 12 });
    await page.mouse.move(target.x, target.y + 0.5);
    await friday.and(page.locator(".drop-over")).waitFor();
    await page.mouse.up();
    await storedBecomes("c_tour 4 14:15-16:15", "user_forest 3 10:00-11:00");
    // the dropped circuit is picked: its new slot is editable
    expect(await page.locator('li.slot[data-entity="c_tour"]').getAttribute("data-editable")).toBe("true");
    await shot(page, "planning-rail-drop");

    // a rectangle from Thursday 09:30 to Friday 15:00 takes both slots; Delete removes them
    await page.getByTestId("planning-grid").evaluate((g) => (g.scrollTop = 9 * 70));
    const thursday = (await page.getByTestId("planning-day-3").boundingBox())!;
    const from = { x: thursday.x + 4, y: thursday.y + 9.5 * 70 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(column.x + column.width - 4, thursday.y + 15 * 70, { steps: 10 });
    await page.getByTestId("planning-band").waitFor();
    await page.mouse.up();
    const pressed = () => page.locator('li.slot > button[aria-pressed="true"]').count();
    for (let end = Date.now() + 5_000; (await pressed()) !== 2 && Date.now() < end; ) await page.waitForTimeout(50);
    expect(await pressed()).toBe(2);
    await shot(page, "planning-rectangle");
    await page.keyboard.press("Delete");
    await storedBecomes();

    // opened from the circuit's bar: that circuit alone is picked and the rail searches its name
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sched_forest", circuit_id: "user_forest", enabled: true, entity_type: "sequence", days: null, slots: [{ id: "slot_forest2", day: 2, start_time: "10:00", end_time: "11:00" }] } });
    await page.getByTestId("planning-close").click();
    await page.getByTestId("nav-routes").click();
    await page.getByTestId("edit-circuit-c_tour").click();
    await page.getByTestId("entity-planning").click();
    await page.getByTestId("slot-slot_forest2").waitFor();
    expect(await page.getByTestId("planning-search").inputValue()).toBe("Tournée du matin");
    expect(await page.getByTestId("rail-pick-c_tour").getAttribute("aria-pressed")).toBe("true");
    const other = page.getByTestId("slot-slot_forest2").locator("button");
    expect(await other.getAttribute("aria-disabled")).toBe("true");
    await other.click({ force: true });
    expect(await other.getAttribute("aria-pressed")).toBe("false");
    expect(await page.getByTestId("slot-resize-end-slot_forest2").count()).toBe(0);
    expect(await axeFindings(page, '[data-testid="planning-overlay"]')).toEqual([]);
  }, 120_000);

  it("filters the rail by a resource category: the entities without it leave, the reset brings them back", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    type Listed = { id: string; categories: string[]; resources: string[] };
    const sequences = (await invoke(h, "list_sequences")) as Listed[];
    await page.getByTestId("nav-planning").click();
    const rail = page.getByTestId("planning-rail");
    await rail.getByTestId("rail-pick-user_forest").waitFor();
    await page.getByTestId("planning-filters").locator("summary").click();
    const first = page.locator('[data-testid^="planning-filter-category-"]').first();
    await first.waitFor();
    const category = (await first.getAttribute("data-testid"))!.replace("planning-filter-category-", "");
    await first.click();
    expect(await first.getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByTestId("planning-filter-count").textContent()).toBe("1");
    // hunts carry no resources; a sequence listing the category stays
    await rail.locator("section h3", { hasText: "Chasses au trésor" }).waitFor({ state: "detached" });
    const listing = sequences.filter((s) => s.categories.includes(category));
    for (const s of listing) expect(await rail.getByTestId(`rail-${s.id}`).count()).toBe(1);
    const bare = sequences.find((s) => s.categories.length === 0 && s.resources.length === 0);
    if (bare) expect(await rail.getByTestId(`rail-${bare.id}`).count()).toBe(0);
    await shot(page, "planning-rail-filter");
    expect(await axeFindings(page, '[data-testid="planning-rail"]')).toEqual([]);
    await page.getByTestId("planning-filter-reset").click();
    await rail.locator("section h3", { hasText: "Chasses au trésor" }).waitFor();
    expect(await page.getByTestId("planning-filter-count").count()).toBe(0);
  }, 90_000);
});
