// Routes against the real backend: the library's deletions with their impact on circuits and
// schedules, names shown as text, the sequence builder's guard and its optimisation gauge during a
// run, the live view's leave question that pauses the fake bot and resumes it on cancel, and a zone
// tour drawn by a click on the map.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, returningUser, shot, signInByQr, pointCells, worldFacts, type Harness } from "./harness";
import { invoke, launch, launched, prepare, stdin, until } from "./runs";

const HOSTILE = "<img src=x onerror=alert(1)>";
const facts = worldFacts;

/** The library's rows in the world's route tables: three own sequences, a circuit of two sequences and one of a sequence and a dungeon. */
function seedLibrary(root: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
maps = [r[0] for r in c.execute("SELECT map_id FROM game_maps ORDER BY map_id LIMIT 3")] or [100, 101, 102]
while len(maps) < 3: maps.append(maps[-1] + 1)
for i, (sid, name) in enumerate([("user_forest", "Forêt d'Astrub"), ("user_mine", "Mine d'Amakna"), ("user_text", sys.argv[2])], start=1):
    c.execute("INSERT INTO sequences (id, sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (?, ?, ?, 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 0)", (100 + i, sid, name))
    for order, m in enumerate(maps, start=1):
        c.execute("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (?, ?, ?, ?)", (100 + i, m, order, "right" if order < 3 else None))
blocks_two = '[{"id":"b1","type":"sequence","source":"user_forest","repeat":1},{"id":"b2","type":"sequence","source":"user_mine","repeat":1}]'
blocks_dj = '[{"id":"b3","type":"sequence","source":"user_forest","repeat":1},{"id":"b4","type":"dungeon","dungeonId":42,"repeat":1}]'
c.execute("INSERT INTO circuits (circuit_id, name, bank_strategy, is_default, created_at, updated_at, loop_closed, user_id, blocks, cloud_pending) VALUES ('c_two', 'Mon circuit', 'nearest', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', 1, NULL, ?, 0)", (blocks_two,))
c.execute("INSERT INTO circuits (circuit_id, name, bank_strategy, is_default, created_at, updated_at, loop_closed, user_id, blocks, cloud_pending) VALUES ('c_dj', 'Seq et donjon', 'nearest', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', 0, NULL, ?, 0)", (blocks_dj,))
c.executemany("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES (?, ?, ?, 1)", [("c_two", "user_forest", 1), ("c_two", "user_mine", 2), ("c_dj", "user_forest", 1)])
c.commit()
`;
  execFileSync("python3", ["-c", script, db, HOSTILE]);
}

/** Two outdoor maps of the world and their cells. */
function outdoorMaps(root: string): { map_id: number; pos_x: number; pos_y: number }[] {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const out = execFileSync("python3", ["-c", "import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute('SELECT map_id, pos_x, pos_y FROM game_maps WHERE outdoor = 1 AND world_map = 1 ORDER BY map_id LIMIT 2').fetchall()))", db], { encoding: "utf8" });
  return (JSON.parse(out) as [number, number, number][]).map(([map_id, pos_x, pos_y]) => ({ map_id, pos_x, pos_y }));
}

/** Three outdoor maps of the world in a row of one sub-area, left to right. */
function zoneRow(root: string): { subarea: number; maps: { id: number; x: number; y: number }[] } {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = `
import sqlite3, sys, json
c = sqlite3.connect(sys.argv[1])
rows = c.execute("SELECT a.subarea_id, a.map_id, a.pos_x, a.pos_y, b.map_id, m.map_id FROM game_maps a JOIN game_maps b ON b.world_map = 1 AND b.outdoor = 1 AND b.subarea_id = a.subarea_id AND b.pos_y = a.pos_y AND b.pos_x = a.pos_x + 1 JOIN game_maps m ON m.world_map = 1 AND m.outdoor = 1 AND m.subarea_id = a.subarea_id AND m.pos_y = a.pos_y AND m.pos_x = a.pos_x + 2 WHERE a.world_map = 1 AND a.outdoor = 1 ORDER BY a.map_id LIMIT 1").fetchone()
print(json.dumps(rows))
`;
  const [subarea, m1, x, y, m2, m3] = JSON.parse(execFileSync("python3", ["-c", script, db], { encoding: "utf8" })) as number[];
  return { subarea: subarea!, maps: [m1!, m2!, m3!].map((id, i) => ({ id, x: x! + i, y: y! })) };
}

/** The worker's answers over a row of maps: its walk graph, verdicts that pass, the sub-area's maps and the tour over them. */
function writeZoneScenario(root: string, maps: { id: number; x: number; y: number }[]): void {
  const [a, b, c] = maps;
  const cells = maps.map((m) => [m.x, m.y, m.id]);
  const passages = [[a!.id, b!.id, []], [b!.id, a!.id, []], [b!.id, c!.id, []], [c!.id, b!.id, []]];
  const tour = maps.map((m, i) => ({ id: String(m.id), direction: i < 2 ? "right" : "left", transit: false, x: m.x, y: m.y }));
  writeFileSync(
    join(dataRootOf(root), "fakebot-scenario.json"),
    JSON.stringify({
      transport_worker: { ops: { editor_graph: { final: { cells, passages } }, judge_chain: { final: { zones: [], breaks: [], detail: null } } } },
      oneshot: {
        "list-subarea-resources": { stdout: JSON.stringify(maps.map((m) => ({ id: String(m.id), x: m.x, y: m.y, resourceTypes: [] }))) + "\n" },
        "compute-zone-tour": { stdout: JSON.stringify(tour) + "\n" },
      },
    }),
  );
}

type MapHooks = { centreOn: (x: number, y: number) => void; cellPoint: (x: number, y: number) => { x: number; y: number } };
/** Centres the map on a cell (unless null) and answers where the centres of the given cells lie on the page. */
async function cellPoints(h: Harness, centre: { x: number; y: number } | null, cells: { x: number; y: number }[]): Promise<{ x: number; y: number }[]> {
  if (centre) {
    await h.page.evaluate(([x, y]) => (window as unknown as { __pellmoraMap: MapHooks }).__pellmoraMap.centreOn(x!, y!), [centre.x, centre.y]);
    await h.page.waitForTimeout(300);
  }
  const origin = (await h.page.locator(".leaflet-container").first().boundingBox())!;
  const out: { x: number; y: number }[] = [];
  for (const c of cells) {
    const p = await h.page.evaluate(([x, y]) => (window as unknown as { __pellmoraMap: MapHooks }).__pellmoraMap.cellPoint(x!, y!), [c.x, c.y]);
    out.push({ x: origin.x + p.x, y: origin.y + p.y });
  }
  return out;
}

/**
 * Clicks a cell until the new route's first step stands there: on a loaded machine a click while
 * the map still settles can go to the map; clicking the first step again changes nothing.
 */
async function placeFirstStep(h: Harness, p: { x: number; y: number }): Promise<void> {
  // the fake worker takes requests first: on a loaded machine it may still be starting, and two
  // walk graphs asked of it too early leave the page without one for the session
  await expect.poll(async () => {
    const a = (await invoke(h, "sequence_editor_request", { request: { op: "editor_graph", world: 1 } }).catch(() => null)) as { cells?: unknown } | null;
    return Array.isArray(a?.cells);
  }, { timeout: 60_000, interval: 500 }).toBe(true);
  const count = () => h.page.evaluate(() => (window.__pellmoraRoutes!.builder() as { steps: unknown[] }).steps.length);
  await expect.poll(async () => {
    if ((await count()) === 0) await h.page.mouse.click(p.x, p.y);
    return count();
  }, { timeout: 20_000, interval: 1_000 }).toBe(1);
}

type ListedSequence = { id: string; name: string; created_at: number | null; map_count: number };
// The builder's save, until it is back in edit mode; the older sequence keeps its creation time.
async function saveKeepingOlderTimes(h: Harness): Promise<ListedSequence[]> {
  await h.page.getByTestId("builder-save").click();
  await expect.poll(() => h.page.evaluate(() => (window.__pellmoraRoutes!.builder() as { mode: string }).mode), { timeout: 15_000 }).toBe("edit");
  const after = (await invoke(h, "list_sequences")) as ListedSequence[];
  expect(after.find((s) => s.id === "user_mine")!.created_at).toBe(1714557600);
  return after;
}

/** What a helper of the fake bot recorded under the data root: the argv of each start, the lines it read. */
const helperRecord = (root: string, mode: string): { argv?: string[]; stdin?: string }[] => {
  const file = join(dataRootOf(root), `${mode}.record.jsonl`);
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l) as { argv?: string[]; stdin?: string }) : [];
};
const helperStarts = (root: string, mode: string): string[][] => helperRecord(root, mode).flatMap((f) => (f.argv ? [f.argv] : []));
const helperLines = (root: string, mode: string): string[] => helperRecord(root, mode).flatMap((f) => (f.stdin !== undefined ? [f.stdin] : []));

const slot = (circuitId: string) => ({ schedule: { id: `sch_${circuitId}`, circuit_id: circuitId, enabled: true, entity_type: "circuit", slots: [{ id: `sl_${circuitId}`, start_time: "08:00", end_time: "09:00", day: 1 }] } });

describe.skipIf(!APP || !WORLD)("routes", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  /** Signed in, the map shown, and a new sequence's builder open. */
  const openBuilderOnMap = async (root: string, env: Record<string, string>): Promise<Harness> => {
    const started = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(started);
    await started.page.waitForFunction(() => !!window.__pellmoraRoutes && !!(window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap);
    await started.page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    return started;
  };

  it("deleting a sequence shows the circuits it changes and removes; on confirm the lists, the schedules and the journal follow; names read as text", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await invoke(h, "save_circuit_schedule", slot("c_two"));
    await invoke(h, "save_circuit_schedule", slot("c_dj"));

    await page.getByTestId("nav-routes").click();
    await page.getByTestId("sequence-user_text").waitFor({ timeout: 15_000 });
    await page.getByTestId("circuit-c_dj").waitFor();
    // a hostile name is text, never markup
    expect(await page.locator('[data-testid="sequence-user_text"] .name').textContent()).toBe(HOSTILE);
    expect(await page.locator('[data-testid="routes-library"] img').count()).toBe(0);
    await shot(page, "routes-name-text");
    expect(await axeFindings(page)).toEqual([]);

    await page.getByTestId("delete-sequence-user_forest").click();
    const dialog = page.getByTestId("delete-sequence-dialog");
    await dialog.getByTestId("impact-deleted").waitFor();
    expect(await dialog.getByTestId("delete-sequence-lead").textContent()).toBe("Vous vous apprêtez à supprimer la séquence « Forêt d'Astrub », utilisée par 2 circuits.");
    expect(await dialog.getByTestId("impact-updated").innerText()).toMatch(/Mon circuit\s+2 → 1/);
    expect(await dialog.getByTestId("impact-deleted").innerText()).toContain("Seq et donjon");
    expect(await dialog.getByTestId("impact-updated").innerText()).not.toContain("Seq et donjon");
    await shot(page, "routes-delete-impact");
    expect(await axeFindings(page)).toEqual([]);

    await dialog.getByTestId("delete-sequence-confirm").click();
    await dialog.waitFor({ state: "detached" });
    // both lists refresh from the backend's events
    await page.getByTestId("sequence-user_forest").waitFor({ state: "detached", timeout: 10_000 });
    await page.getByTestId("circuit-c_dj").waitFor({ state: "detached", timeout: 10_000 });
    await page.getByTestId("circuit-c_two").waitFor();
    const schedules = (await invoke(h, "list_all_circuit_schedules")) as { circuit_id: string }[];
    expect(schedules.map((s) => s.circuit_id)).toEqual(["c_two"]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("pellmora.deletedSequenceIds") ?? "[]"))).toEqual(["user_forest"]);

    await page.getByTestId("nav-journal").click();
    const journal = page.getByTestId("journal-overlay");
    await journal.waitFor();
    await expect.poll(() => journal.innerText()).toContain("Séquence supprimée : « Forêt d'Astrub »");
    expect(await journal.innerText()).toContain("Circuit supprimé : « Seq et donjon »");
  });

  it("leaving a builder with a new step asks first, with the buttons reversed; an empty new sequence leaves without asking", async () => {
    const { root, env } = await prepare([]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.waitForFunction(() => !!window.__pellmoraRoutes);
    await page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    await page.getByTestId("builder-panel").waitFor();
    await page.getByTestId("builder-name").fill("Nom tapé");
    await page.evaluate(() => window.__pellmoraRoutes!.leaveBuilder());
    await page.getByTestId("builder-panel").waitFor({ state: "detached" });

    await page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    await page.evaluate(() => window.__pellmoraRoutes!.appendSteps([{ map_id: 100, pos_x: 1, pos_y: 1, harvest: true, direction: null, zones: null, level: 0 }]));
    await page.getByTestId("builder-length").waitFor();
    await page.getByTestId("builder-leave").click();
    const dialog = page.getByTestId("sequence-unsaved-dialog");
    await dialog.waitFor();
    expect(await dialog.getByRole("heading").or(dialog.locator("h2")).first().textContent()).toBe("Séquence non sauvegardée");
    expect(await dialog.locator(".actions button").allTextContents()).toEqual(["Abandonner les modifications", "Reprendre l'édition"]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("guard-cancel");
    await shot(page, "builder-unsaved");
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByTestId("builder-panel").waitFor();
    await page.getByTestId("builder-leave").click();
    await page.getByTestId("guard-confirm").click();
    await page.getByTestId("builder-panel").waitFor({ state: "detached" });
  });

  it("during a run the builder's gauge says it is unavailable; leaving the live view pauses the bot and Annuler resumes it", async () => {
    const { root, env } = await prepare([...launched("s_routes"), { sleep: 60 }], { library: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.waitForFunction(() => !!window.__pellmoraRoutes);
    await page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    await page.evaluate(() =>
      window.__pellmoraRoutes!.appendSteps([
        { map_id: 100, pos_x: 1, pos_y: 1, harvest: true, direction: null, zones: null, level: 0 },
        { map_id: 101, pos_x: 2, pos_y: 1, harvest: true, direction: null, zones: null, level: 0 },
      ], true),
    );
    expect(await page.getByTestId("builder-gauge-state").textContent()).toBe("");
    await launch(h);
    await expect.poll(() => page.getByTestId("builder-gauge-state").textContent(), { timeout: 10_000 }).toBe("Disponible quand aucune session ne tourne.");
    // a press on the gauge during the run sends nothing to the worker
    await page.getByTestId("tour-optimize").dispatchEvent("click");
    expect(helperLines(root, "transport-worker").filter((l) => l.includes("optimize_tour"))).toEqual([]);
    await page.getByTestId("live-view").getAttribute("data-bot-state");
    await expect.poll(() => page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 15_000 }).toBe("running");

    await page.getByTestId("run-back").click();
    const dialog = page.getByTestId("leave-dialog");
    // the run's question comes first, even with an unsaved sequence open
    await dialog.waitFor();
    await until(() => stdin(root).includes("pause"));
    await shot(page, "routes-leave-run");
    await dialog.getByTestId("guard-cancel").click();
    await dialog.waitFor({ state: "detached" });
    await until(() => stdin(root).join(",") === "pause,resume");
    await expect.poll(() => page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 10_000 }).toBe("running");
    expect(stdin(root)).not.toContain("stop");
  });

  it("saving a drawn sequence writes it through the sequences document, journals it, and older sequences keep their creation time", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    // the route worker's verdicts: every crossing passes
    writeFileSync(join(dataRootOf(root), "fakebot-scenario.json"), JSON.stringify({ transport_worker: { ops: { judge_chain: { final: { zones: [[1], [1]], breaks: [], detail: null } } } } }));
    const maps = outdoorMaps(root);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    const before = (await invoke(h, "list_sequences")) as { id: string; created_at: number | null }[];
    const mine = before.find((s) => s.id === "user_mine")!;
    expect(mine.created_at).toBe(1714557600);
    await page.waitForFunction(() => !!window.__pellmoraRoutes);
    await page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    await page.getByTestId("builder-name").fill("Route dessinée");
    await page.evaluate((m) => window.__pellmoraRoutes!.appendSteps(m.map((x) => ({ ...x, harvest: true, direction: null, zones: null, level: 0 })), true), maps);
    const after = await saveKeepingOlderTimes(h);
    expect(after.some((s) => s.name === "Route dessinée")).toBe(true);
    await page.getByTestId("builder-save-blocked").waitFor();
    await shot(page, "builder-saved");
    await page.getByTestId("nav-journal").click();
    await expect.poll(() => page.getByTestId("journal-overlay").innerText()).toContain("Séquence enregistrée : « Route dessinée »");
  });

  it("a zone click on the map builds the worker's tour, \"Relier automatiquement\" closes it again, and the save keeps older sequences' creation times", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    const zone = zoneRow(root);
    const [, b] = zone.maps;
    writeZoneScenario(root, zone.maps);
    h = app.h = await openBuilderOnMap(root, env);
    const page = h.page;
    await page.getByTestId("builder-panel").waitFor();
    await page.getByTestId("builder-name").fill("Tour de zone");
    expect(await page.getByTestId("sequence-vue-simplifiee").getAttribute("aria-pressed")).toBe("true");

    const [point] = await cellPoints(h, b!, [b!]);
    await page.mouse.click(point!.x, point!.y);

    const steps = () => page.evaluate(() => (window.__pellmoraRoutes!.builder() as { steps: { map_id: number }[]; loopClosed: boolean }));
    await expect.poll(async () => (await steps()).steps.map((s) => s.map_id), { timeout: 20_000 }).toEqual(zone.maps.map((m) => m.id));
    expect((await steps()).loopClosed).toBe(true);
    expect(await page.getByTestId("builder-length").textContent()).toBe("3 / 500 étapes");
    // reopened, then closed by the guide's action over the worker's walk graph
    const loop = page.getByTestId("builder-close-loop");
    expect(await loop.textContent()).toBe("Rouvrir la boucle");
    const drawn = () => page.evaluate(() => JSON.parse(document.querySelector<HTMLElement>("[data-builder-route]")?.dataset.builderRoute ?? "null") as { cells: number; arrival: boolean } | null);
    await expect.poll(async () => (await drawn())?.arrival, { timeout: 10_000 }).toBe(true);
    await loop.click();
    await expect.poll(() => loop.textContent()).toBe("Relier automatiquement");
    // reopened, the trace has no arrival
    await expect.poll(async () => (await drawn())?.arrival, { timeout: 10_000 }).toBe(false);
    await page.getByTestId("guide-close-blocking").waitFor();
    await loop.click();
    await expect.poll(async () => (await steps()).loopClosed, { timeout: 10_000 }).toBe(true);
    // the builder's own trace is drawn, its closed loop carrying the arrival badge
    await expect.poll(async () => (await drawn())?.arrival, { timeout: 10_000 }).toBe(true);
    expect((await drawn())!.cells).toBeGreaterThanOrEqual(3);
    await shot(page, "builder-zone-tour");
    expect(await axeFindings(page)).toEqual([]);

    const after = await saveKeepingOlderTimes(h);
    expect(after.find((s) => s.name === "Tour de zone")?.map_count).toBeGreaterThanOrEqual(3);
    await page.getByTestId("nav-journal").click();
    await expect.poll(() => page.getByTestId("journal-overlay").innerText()).toContain("Séquence enregistrée : « Tour de zone »");
  });

  it("(map) in free mode the demo world's walk graph leads the route to a door and through it, and the view enters the place", async () => {
    type Door = { x: number; y: number; conditioned: boolean; targetLevel: number; targetMapId: number; mapIds: number[] };
    // a door under a sequence's start lies beneath that sequence's marker: another one
    const starts = new Set((facts().sequences as { startMapId: number }[]).map((q) => q.startMapId));
    const door = (facts().doors as Door[]).find((d) => !d.conditioned && d.targetLevel !== 0 && !d.mapIds.some((m) => starts.has(m)))!;
    // the start: two cells beside the door on its row, on a cell without a point of the map
    const taken = pointCells();
    const start = [{ x: door.x - 2, y: door.y }, { x: door.x + 2, y: door.y }, { x: door.x, y: door.y - 2 }, { x: door.x, y: door.y + 2 }].find((c) => !taken.has(`${c.x},${c.y}`))!;
    // the fake bot's worker answers as the demo world's own scenario does: its walk graph, doors included
    const { root, env } = await prepare([]);
    const demo = JSON.parse(readFileSync(join(dataRootOf(root), "components", "bot-code-v2", "linux-x86_64", "bot", "demo-scenario.json"), "utf8"));
    writeFileSync(join(dataRootOf(root), "fakebot-scenario.json"), JSON.stringify({ transport_worker: demo.transport_worker, oneshot: demo.oneshot }));
    h = app.h = await openBuilderOnMap(root, env);
    const page = h.page;
    await page.getByTestId("sequence-vue-avancee").click();
    const steps = () => page.evaluate(() => (window.__pellmoraRoutes!.builder() as { steps: { map_id: number; pos_x: number; pos_y: number; level: number }[] }).steps);
    const [ps] = await cellPoints(h, door, [start]);
    await placeFirstStep(h, ps!);
    // the door's tooltip says what a click adds
    const tip = page.getByTestId("layer-tooltip");
    await expect.poll(async () => {
      const [pd] = await cellPoints(h!, null, [door]);
      await page.mouse.move(pd!.x + 3, pd!.y + 3, { steps: 2 });
      await page.mouse.move(pd!.x, pd!.y, { steps: 2 });
      return (await tip.count()) ? await tip.textContent() : "";
    }, { timeout: 20_000 }).toContain("Ajouter la porte et entrer");
    expect(await tip.textContent()).toContain("Voir sans ajouter");
    const [pd] = await cellPoints(h, null, [door]);
    await page.mouse.click(pd!.x, pd!.y);
    // walked to the door's map over the exterior graph, then the crossing onto the place's first map
    await expect.poll(async () => (await steps()).at(-1), { timeout: 20_000 }).toMatchObject({ map_id: door.targetMapId, level: door.targetLevel });
    const route = await steps();
    expect(route.slice(0, -1).every((s) => s.level === 0)).toBe(true);
    expect(route.at(-2)).toMatchObject({ pos_x: door.x, pos_y: door.y });
    expect(route).toHaveLength(4);
    await expect.poll(() => page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level()), { timeout: 20_000 }).toBe(door.targetLevel);
    // the passage into the place has ended
    await expect.poll(() => page.getByTestId("map-stage").getAttribute("data-phase"), { timeout: 20_000 }).toBe("idle");
    await shot(page, "builder-door");
    expect(await axeFindings(page)).toEqual([]);
  }, 120_000);

  it("(map) in zone mode a click inside a place takes the zone the place shows, given as its cells, and builds the worker's tour over their maps", async () => {
    type Door = { x: number; y: number; conditioned: boolean; targetLevel: number; mapIds: number[] };
    const starts_ = new Set((facts().sequences as { startMapId: number }[]).map((q) => q.startMapId));
    const door = (facts().doors as Door[]).find((d) => !d.conditioned && d.targetLevel !== 0 && d.mapIds.length >= 2 && !d.mapIds.some((m) => starts_.has(m)))!;
    const { root, env } = await prepare([]);
    const db = join(dataRootOf(root), "topology", "topology.db");
    const cells = JSON.parse(
      execFileSync("python3", ["-c", "import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); ids=json.loads(sys.argv[2]); print(json.dumps([list(c.execute('SELECT map_id, pos_x, pos_y FROM game_maps WHERE map_id = ?', (i,)).fetchone()) for i in ids]))", db, JSON.stringify(door.mapIds)], { encoding: "utf8" }),
    ) as [number, number, number][];
    // the worker's tour over the place's maps, as the fake bot prints it
    const tour = cells.map(([id, x, y], i) => ({ id: String(id), direction: i + 1 < cells.length ? "right" : "left", transit: false, x, y }));
    writeFileSync(
      join(dataRootOf(root), "fakebot-scenario.json"),
      JSON.stringify({ transport_worker: { ops: { judge_chain: { final: { zones: [], breaks: [], detail: null } } } }, oneshot: { "compute-zone-tour": { stdout: JSON.stringify(tour) + "\n" } } }),
    );
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.waitForFunction(() => !!window.__pellmoraRoutes && !!(window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap);
    // the plain map enters the place through its door, then the builder opens there
    const level = () => page.evaluate(() => (window as unknown as { __pellmoraMap: { level(): number } }).__pellmoraMap.level());
    await expect.poll(async () => {
      if ((await level()) === door.targetLevel) return true;
      const [pd] = await cellPoints(h!, door, [door]);
      await page.mouse.click(pd!.x, pd!.y);
      await page.waitForTimeout(500);
      return (await level()) === door.targetLevel;
    }, { timeout: 30_000, interval: 1_000 }).toBe(true);
    await expect.poll(() => page.getByTestId("map-stage").getAttribute("data-phase"), { timeout: 20_000 }).toBe("idle");
    await page.evaluate(() => window.__pellmoraRoutes!.startCreate());
    await page.getByTestId("builder-panel").waitFor();
    expect(await level()).toBe(door.targetLevel);
    // the filter asks the markers of every level; the place's maps all stay targets either way
    await page.getByTestId("builder-filter-minerais").click();
    expect(await page.getByTestId("builder-filter-minerais").getAttribute("aria-pressed")).toBe("true");
    type Built = { steps: { map_id: number; level: number }[]; selectedZones: unknown[]; loopClosed: boolean };
    const built = () => page.evaluate(() => window.__pellmoraRoutes!.builder() as Built);
    const last = cells[cells.length - 1]!;
    await expect.poll(async () => {
      if ((await built()).selectedZones.length === 0) {
        const [p] = await cellPoints(h!, null, [{ x: last[1], y: last[2] }]);
        await page.mouse.click(p!.x, p!.y);
      }
      return (await built()).steps.map((s) => s.map_id);
    }, { timeout: 30_000, interval: 1_500 }).toEqual(cells.map(([id]) => id));
    const state = await built();
    expect(state.loopClosed).toBe(true);
    expect(state.steps.every((s) => s.level === door.targetLevel)).toBe(true);
    expect(state.selectedZones).toEqual([expect.objectContaining({ level: door.targetLevel, cells: expect.arrayContaining(cells.map(([, x, y]) => [x, y])) })]);
    // the tour was asked over the maps of the place's cells, resolved by the backend at that level
    const asked = helperStarts(root, "oneshot").find((a) => a.includes("--compute-zone-tour"))!;
    const ids = asked[asked.indexOf("--map-ids") + 1]!.split("|").map(Number);
    expect([...ids].sort()).toEqual(cells.map(([id]) => id).sort());
    // and the tour went to the worker's judgement
    await expect.poll(() => helperLines(root, "transport-worker").some((l) => l.includes("judge_chain")), { timeout: 10_000 }).toBe(true);
    // the route is drawn over the place's cells: its cells tinted, its line in the builder's green on the lines plane
    await expect.poll(async () => JSON.parse((await page.getByTestId("map-canvas").getAttribute("data-builder-route")) ?? "null"), { timeout: 10_000 }).toEqual({ cells: cells.length, arrival: true });
    const green = () => page.evaluate(() => {
      let n = 0;
      for (const c of document.querySelectorAll<HTMLCanvasElement>('canvas[data-plane="lines"]')) {
        const d = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3]! > 120 && d[i + 1]! > d[i]! + 60 && d[i + 1]! > d[i + 2]! + 30) n++;
      }
      return n;
    });
    await expect.poll(green, { timeout: 10_000 }).toBeGreaterThan(0);
    await shot(page, "builder-zone-cells");
    expect(await axeFindings(page)).toEqual([]);
  }, 120_000);

  it("in free mode a drag over the map traces the cells it passes, and the map stays where it was", async () => {
    const { root, env } = await prepare([]);
    seedLibrary(root);
    const zone = zoneRow(root);
    const [a, b, c] = zone.maps;
    writeZoneScenario(root, zone.maps);
    h = app.h = await openBuilderOnMap(root, env);
    const page = h.page;
    await page.getByTestId("sequence-vue-avancee").click();
    const [pa, pb, pc] = await cellPoints(h, b!, [a!, b!, c!]);
    await placeFirstStep(h, pa!);
    const steps = () => page.evaluate(() => (window.__pellmoraRoutes!.builder() as { steps: { map_id: number }[] }).steps.map((s) => s.map_id));
    expect(await steps()).toEqual([a!.id]);
    await page.mouse.move(pa!.x, pa!.y);
    await page.mouse.down();
    await page.mouse.move(pb!.x, pb!.y, { steps: 6 });
    await page.mouse.move(pc!.x, pc!.y, { steps: 6 });
    await page.mouse.up();
    await expect.poll(steps, { timeout: 15_000 }).toEqual([a!.id, b!.id, c!.id]);
    // the press did not pan the map: the first cell is where it was
    const [again] = await cellPoints(h, null, [a!]);
    expect(Math.abs(again!.x - pa!.x) + Math.abs(again!.y - pa!.y)).toBeLessThan(2);
  });
});
