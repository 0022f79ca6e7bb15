// Running the bot from the UI against the real backend: each test copies the data root the run
// installed from the demo world, whose bot component is the fake bot (tests/fakes/fakebot.py),
// started by bot_start; its steps come from the file named by FAKEBOT_SCRIPT_FILE and it records
// its argv and every stdin line.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, WORLD, appSuite, dataRootOf, installedCopy, returningUser, shot, signInByQr, type Harness } from "./harness";

type Fact = { argv?: string[]; stdin?: string };
const facts = (root: string): Fact[] =>
  existsSync(join(root, "record.jsonl")) ? readFileSync(join(root, "record.jsonl"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l) as Fact) : [];
const stdin = (root: string) => facts(root).flatMap((f) => (f.stdin !== undefined ? [f.stdin] : []));
const starts = (root: string) => facts(root).flatMap((f) => (f.argv ? [f.argv] : []));

/** The own sequence of a prepared library. */
const OWN_SEQUENCE = "user_e2e";

/** A copy of the run's installed data root, the bot scripted by the test. */
async function prepare(script: unknown[], options: { timings?: Record<string, number>; sessionsDb?: boolean; library?: boolean } = {}): Promise<{ root: string; env: Record<string, string> }> {
  const root = await installedCopy({ script: true });
  const data = dataRootOf(root);
  if (options.sessionsDb) {
    // the bot's database, which the application migrates at start (the journal lives there)
    mkdirSync(join(data, "sessions"), { recursive: true });
    const table = "CREATE TABLE sessions (id TEXT PRIMARY KEY, type, name, source_file, started_at, ended_at, duration_s, status, loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count, user_id)";
    execFileSync("python3", ["-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute(sys.argv[2]); c.commit(); c.close()", join(data, "sessions", "sessions.db"), table]);
  }
  if (options.library) {
    // the route tables and the few reference tables the library lists read, with one own sequence,
    // in place of the world's
    mkdirSync(join(data, "topology"), { recursive: true });
    rmSync(join(data, "topology", "topology.db"), { force: true });
    const sql = [
      "CREATE TABLE sequences (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence_id TEXT NOT NULL, name TEXT, description TEXT, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT, user_id TEXT DEFAULT NULL, cloud_pending INTEGER DEFAULT 1)",
      "CREATE TABLE sequence_steps (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence_id INTEGER NOT NULL, map_id INTEGER NOT NULL, step_order INTEGER NOT NULL, direction TEXT, actions TEXT)",
      "CREATE TABLE game_maps (map_id INTEGER PRIMARY KEY, pos_x INTEGER, pos_y INTEGER, world_map INTEGER, subarea_id INTEGER)",
      "CREATE TABLE subareas (subarea_id INTEGER PRIMARY KEY, name_id INTEGER, area_id INTEGER)",
      "CREATE TABLE harvest_resources (map_id INTEGER NOT NULL, cell_id INTEGER NOT NULL, resource_type TEXT NOT NULL, profession TEXT)",
      `INSERT INTO sequences (sequence_id, name, user_id, cloud_pending) VALUES ('${OWN_SEQUENCE}', 'Forêt d''Astrub', NULL, 0)`,
    ];
    execFileSync("python3", ["-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); [c.execute(q) for q in sys.argv[2:]]; c.commit(); c.close()", join(data, "topology", "topology.db"), ...sql]);
  }
  writeFileSync(join(root, "script.json"), JSON.stringify(script));
  writeFileSync(join(root, "timings.json"), JSON.stringify(options.timings ?? {}));
  return { root, env: { FAKEBOT_RECORD: join(root, "record.jsonl"), FAKEBOT_SCRIPT_FILE: join(root, "script.json"), PELLMORA_TIMINGS_FILE: join(root, "timings.json") } };
}

/** The steps of a launch that the bot reports done at once, then a first loop with figures. */
const launched = (session: string) => [
  { heartbeat: { every: 0.1, session_id: session } },
  { ipc: { type: "launch_step", step: "route", done: true } },
  { ipc: { type: "loop_start", loop: 1 } },
  { ipc: { type: "block_start", block_type: "sequence", block_index: 1, block_name: "Forêt" } },
];

async function until(what: () => boolean, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function launch(h: Harness, id = "12") {
  await h.page.waitForFunction(() => !!window.__pellmoraRun);
  // the session tips were read and the recommended configuration accepted before (the gate has its own tests)
  await h.page.evaluate(() =>
    ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
  );
  await h.page.evaluate((entity) => void window.__pellmoraRun!.start({ name: "Forêt d'Astrub", mode: "sequence", id: entity }), id);
  // zones with access conditions on the way are acknowledged
  const gate = h.page.getByTestId("gate-dialog");
  await h.page.locator('[data-testid="live-view"], [data-testid="gate-dialog"]').first().waitFor();
  while (await gate.isVisible()) await h.page.locator('[data-testid="gate-next"], [data-testid="gate-launch"]').first().click();
  await h.page.getByTestId("live-view").waitFor();
}

const invoke = (h: Harness, cmd: string, args: Record<string, unknown> = {}) =>
  h.page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); return s.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}); })()`);

describe.skipIf(!APP || !WORLD)("running the bot", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("a sequence run shows its checklist, then its figures; its log is text; pause, resume and a stop that closes the game", async () => {
    await app.control("script", { user: { id: "u1", email: "admin@example.com", name: "Admin", image: null, role: "admin" } });
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1, session_id: "s_run1" } },
      { ipc: { type: "launch_step", step: "jeu" } },
      { err: "[GameSetup] prêt" },
      { err: "<img src=x onerror=alert(1)>" },
      { sleep: 3 },
      { ipc: { type: "launch_step", step: "route", done: true } },
      { ipc: { type: "loop_start", loop: 1 } },
      { ipc: { type: "block_start", block_type: "sequence", block_index: 1, block_name: "Forêt" } },
      { ipc: { type: "harvest", resources: { ble: 3 }, map_coords: [1, 2], map_id: 100 } },
      { ipc: { type: "session_stats", kamas_value: 1200, combats: 1, combats_won: 1 } },
      { ipc: { type: "stats", coords: [1, 2], maps_visited: 3, harvest_count: 2, combat_count: 1 } },
      { ipc: { type: "perf_sample", t: 1, bot_ram_mb: 290, bot_cpu: 8, dofus_ram_mb: 1650, dofus_cpu: 31 } },
      { ipc: { type: "perf_sample", t: 2, bot_ram_mb: 305, bot_cpu: 14, dofus_ram_mb: 1700, dofus_cpu: 38 } },
      { ipc: { type: "perf_sample", t: 3, bot_ram_mb: 312, bot_cpu: 11, dofus_ram_mb: 1690, dofus_cpu: 35 } },
    ], { library: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await h.page.evaluate(() => localStorage.setItem("pellmora_stop_close_game", "true"));
    await launch(h);
    await h.page.getByTestId("launch-checklist").waitFor();
    await expect.poll(() => h!.page.locator('[data-testid="launch-checklist"] li[data-state="active"]').textContent(), { timeout: 10_000 }).toBe("Ouverture du jeu");
    await shot(h.page, "run-checklist");
    await h.page.getByTestId("run-figures").waitFor({ timeout: 15_000 });
    await expect.poll(() => h!.page.getByTestId("fig-kamas").textContent()).toContain("1");
    await shot(h.page, "run-figures");
    const argv = starts(root)[0]!;
    expect(argv.slice(argv.indexOf("--sequence"), argv.indexOf("--sequence") + 2)).toEqual(["--sequence", "12"]);
    expect(argv).toEqual(expect.arrayContaining(["--combat-mode", "--inventory-mode", "--user-id", "u1"]));

    // the bot's line is shown as text, never as markup
    const line = h.page.getByTestId("run-log-line").filter({ hasText: "onerror" });
    await expect.poll(() => line.textContent()).toBe("<img src=x onerror=alert(1)>");
    expect(await h.page.locator('[data-testid="run-logs"] img').count()).toBe(0);
    await shot(h.page, "run-log-as-text");
    // the administrator's monitoring charts, drawn from the bot's samples
    await expect.poll(() => h!.page.locator('[data-testid="monitoring-dofusCpu"] figcaption').textContent(), { timeout: 10_000 }).toBe("Processeur35.0 %");
    expect(await h.page.locator('[data-testid="run-monitoring"] .recharts-area').count()).toBe(4);
    await shot(h.page, "run-monitoring");

    await h.page.getByTestId("run-pause").click();
    await h.page.getByTestId("run-resume").waitFor();
    await h.page.getByTestId("run-resume").click();
    await h.page.getByTestId("run-pause").waitFor();
    await h.page.getByTestId("run-stop").click();
    await h.page.getByTestId("stop-dialog").waitFor();
    await h.page.getByTestId("stop-confirm").click();
    await until(() => stdin(root).includes("stop"), 30_000).catch((e) => {
      throw new Error(`${e} — stdin ${JSON.stringify(stdin(root))}`);
    });
    expect(stdin(root)).toEqual(["pause", "resume", "pause", "close_game", "stop"]);
    await expect.poll(() => h!.page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 15_000 }).toBe("stopped");
    await h.page.getByTestId("run-relaunch").waitFor();
    // the run's sequence is not in the library: the relaunch says so and starts nothing
    await h.page.getByTestId("run-relaunch").click();
    await h.page.getByTestId("run-log-line").filter({ hasText: "Relance impossible" }).waitFor();
    expect(starts(root).filter((argv) => argv.includes("--sequence"))).toHaveLength(1);
  });

  it("a member's run shrinks the window, which gets its size back when the run stops", async () => {
    const { root, env } = await prepare(launched("s_win1"));
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const size = () => invoke(h!, "plugin:window|inner_size", { label: "main" }) as Promise<{ width: number; height: number }>;
    const before = await size();
    expect(before.width).toBeGreaterThan(1280);
    await launch(h);
    await expect.poll(size, { timeout: 15_000 }).toEqual({ width: 1280, height: Math.min(1024, before.height) });
    await h.page.getByTestId("run-header").waitFor({ timeout: 15_000 });
    await h.page.getByTestId("run-stop").click();
    await h.page.getByTestId("stop-confirm").click();
    await expect.poll(() => h!.page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 15_000 }).toBe("stopped");
    await expect.poll(size, { timeout: 10_000 }).toEqual(before);
  });

  it("a bot that never confirms the game close is stopped after the bound", async () => {
    // the UI's bound and the backend's (a stop deferred while the game closes), both scaled
    const { root, env } = await prepare([{ silent: ["close_game"] }, ...launched("s_run2")], { timings: { bot_close_game_wait: 2000 } });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await h.page.evaluate(() => {
      localStorage.setItem("pellmora_stop_close_game", "true");
      localStorage.setItem("pellmora.test.runTimings", JSON.stringify({ stopCloseGameWaitMs: 2000, stopCountdownS: 1 }));
    });
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor({ timeout: 20_000 });
    await launch(h);
    await h.page.getByTestId("run-header").waitFor({ timeout: 15_000 });
    await h.page.getByTestId("run-stop").click();
    await until(() => stdin(root).includes("close_game")).catch((e) => {
      throw new Error(`${e} — stdin ${JSON.stringify(stdin(root))}`);
    });
    const asked = Date.now();
    await until(() => stdin(root).includes("stop"));
    expect(Date.now() - asked).toBeGreaterThanOrEqual(1500);
    expect(stdin(root)).toEqual(["pause", "close_game", "stop"]);
  });

  it("a silent heartbeat reads as not responding", async () => {
    const { root, env } = await prepare([...launched("s_run3"), { sleep: 0.5 }, { silence: null }], { timings: { bot_heartbeat_silence: 1500 } });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await expect.poll(() => h!.page.getByTestId("run-activity").textContent(), { timeout: 15_000 }).toContain("Ne répond plus");
  });

  it("a full inventory with failed chests shows their facts; Continuer resumes the bot", async () => {
    const { root, env } = await prepare([
      ...launched("s_inv1"),
      { ipc: { type: "paused", source: "interruption" } },
      { ipc: { type: "interrupted", reason: "inventaire_plein", block_index: 1, session_id: "s_inv1", chests: [{ chest: "bank", state: "refused" }, { chest: "havenbag", state: "disabled" }] } },
    ]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("interrupt-dialog").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("interrupt-title").textContent()).toBe("Dépôt automatique impossible");
    expect(await h.page.getByTestId("interrupt-facts").textContent()).toContain("Aucun banquier n'a ouvert son coffre");
    await shot(h.page, "run-inventory-chests");
    await h.page.getByTestId("interrupt-continue").click();
    await until(() => stdin(root).includes("resume"));
    await h.page.getByTestId("interrupt-dialog").waitFor({ state: "detached" });
  });

  it("a run stopped for memory continues its session in a new bot", async () => {
    const { root, env } = await prepare([
      ...launched("s_mem1"),
      { ipc: { type: "interrupted", reason: "memoire_insuffisante", session_id: "s_mem1", memory_total: 8000000000, memory_available: 300000000 } },
      { ipc: { type: "exiting" } },
      { sleep: 0.2 },
      { exit: 0 },
    ], { library: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h, OWN_SEQUENCE);
    await h.page.getByTestId("interrupt-dialog").waitFor({ timeout: 15_000 });
    await expect.poll(() => h!.page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 15_000 }).toBe("stopped");
    await h.page.getByTestId("interrupt-continue").click();
    await until(() => starts(root).length === 2).catch(async (e) => {
      throw new Error(`${e} — starts ${JSON.stringify(starts(root))} — log ${JSON.stringify(await h!.page.getByTestId("run-log-line").allTextContents())}`);
    });
    const argv = starts(root)[1]!;
    expect(argv.slice(argv.indexOf("--continue-session"), argv.indexOf("--continue-session") + 2)).toEqual(["--continue-session", "s_mem1"]);
  });

  it("a bot killed by SIGSEGV shows that it stopped; Annuler clears the end", async () => {
    const { root, env } = await prepare([...launched("s_seg1"), { sleep: 0.3 }, { signal: "SEGV" }]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("launch-error-dialog").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("launch-error-title").textContent()).toBe("Le bot s'est arrêté");
    expect(await h.page.getByTestId("launch-error-text").textContent()).toBe("Le bot a planté (erreur système SIGSEGV).");
    expect(((await invoke(h, "bot_status")) as { lastEnd: unknown }).lastEnd).not.toBeNull();
    await h.page.getByTestId("launch-error-cancel").click();
    await h.page.getByTestId("launch-error-dialog").waitFor({ state: "detached" });
    await expect.poll(async () => ((await invoke(h!, "bot_status")) as { lastEnd: unknown }).lastEnd).toBeNull();
  });

  it("a reload during an interruption reopens the view and the dialog without a second journal entry", async () => {
    const { root, env } = await prepare([...launched("s_rel1"), { ipc: { type: "paused", source: "interruption" } }, { ipc: { type: "interrupted", reason: "combat", block_index: 1, session_id: "s_rel1" } }], { sessionsDb: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("interrupt-dialog").waitFor({ timeout: 15_000 });
    const combatEntries = async () => ((await invoke(h!, "get_journal_entries", { limit: 500 })) as { eventCode: string | null }[]).filter((e) => e.eventCode === "combatInterrupted").length;
    await expect.poll(combatEntries).toBe(1);
    await h.page.reload();
    await h.page.getByTestId("live-view").waitFor({ timeout: 20_000 });
    await h.page.getByTestId("interrupt-dialog").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("interrupt-title").textContent()).toBe("Combat détecté");
    await h.page.waitForTimeout(1000);
    expect(await combatEntries()).toBe(1);
  });

  it("the journal tells the run's end and reads again in English", async () => {
    const { root, env } = await prepare([...launched("s_jrn1"), { sleep: 0.3 }, { signal: "SEGV" }], { sessionsDb: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("launch-error-dialog").waitFor({ timeout: 15_000 });
    await h.page.getByTestId("launch-error-cancel").click();
    await h.page.getByTestId("nav-journal").click();
    const died = h.page.locator('[data-testid="journal-entry"][data-code="botDied"]');
    await expect.poll(() => died.textContent(), { timeout: 10_000 }).toContain("Arrêt inattendu du bot : le bot a planté");
    await h.page.getByTestId("language-menu").selectOption("en");
    await expect.poll(() => died.textContent()).toContain("the bot crashed");
    expect(await h.page.locator('[data-testid="journal-entry"][data-code="botStartedSimple"]').count()).toBeGreaterThan(0);
    await shot(h.page, "journal-english");
  });

  it("a stopped run's recap reaches the web service in five languages with the device id", async () => {
    const { root, env } = await prepare(
      [
        ...launched("s_rec1"),
        {
          sql: "INSERT INTO sessions (id, type, name, source_file, started_at, ended_at, duration_s, status, loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count, user_id) VALUES ('s_rec1', 'sequence', 'Forêt', '12.json', datetime('now'), datetime('now', '+5 seconds'), 1800, 'completed', 2, 3, 1, 40, 12, 0, 'u-joueur')",
        },
      ],
      { sessionsDb: true },
    );
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("run-header").waitFor({ timeout: 15_000 });
    await h.page.getByTestId("run-stop").click();
    await h.page.getByTestId("stop-confirm").click();
    await expect.poll(async () => (await app.control("notifications")).length, { timeout: 20_000 }).toBe(1);
    const [posted] = await app.control("notifications");
    expect(posted.headers.deviceId).toBeTruthy();
    expect(posted.body).toMatchObject({ kind: "sessionRecap", channel: "email" });
    expect(posted.body.key).toMatch(/^recap:s_rec1:\d+$/);
    expect(Object.keys(posted.body.message.header.title)).toEqual(["fr", "en", "es", "de", "pt"]);
    expect(posted.body.message.header.route).toMatchObject({ fr: "Séquence Forêt", pt: "Sequência Forêt" });
  });

  it("the bot's request for the game's files is answered on its standard input", async () => {
    const { root, env } = await prepare([...launched("s_dof1"), { ipc: { type: "dofus_settings_request", id: 7, wait_s: 30 } }, { ipc: { type: "dofus_settings_request", id: 4294967296, wait_s: 30 } }]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await until(() => stdin(root).some((l) => l.startsWith("dofus_settings_ready:")));
    await new Promise((r) => setTimeout(r, 500));
    expect(stdin(root).filter((l) => l.startsWith("dofus_settings_ready:"))).toEqual([expect.stringMatching(/^dofus_settings_ready:7:(applied|write-failed|skipped-disabled|skipped-running|aborted-running)$/)]);
  });

  it("no character in game reads as its launch error", async () => {
    const { root, env } = await prepare([
      { heartbeat: { every: 0.1 } },
      { ipc: { type: "error", category: "game_not_running", code: "startupGameNotRunning", message: "no game" } },
      { ipc: { type: "exiting" } },
      { exit: 0 },
    ]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("launch-error-dialog").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("launch-error-title").textContent()).toBe("Aucun personnage en jeu");
    await expect.poll(() => h!.page.getByTestId("live-view").getAttribute("data-bot-state"), { timeout: 15_000 }).toBe("stopped");
    expect(await h.page.getByTestId("launch-error-title").textContent()).toBe("Aucun personnage en jeu");
  });
});
