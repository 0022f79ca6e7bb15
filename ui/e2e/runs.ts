// Runs of the fake bot (tests/fakes/fakebot.py) installed as the bot's component: the data root
// it needs, what it recorded (argv, stdin lines) and the launch from the UI.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { dataRootOf, installedCopy, type Harness } from "./harness";

export type Fact = { argv?: string[]; stdin?: string };
export const facts = (root: string): Fact[] =>
  existsSync(join(root, "record.jsonl")) ? readFileSync(join(root, "record.jsonl"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l) as Fact) : [];
export const stdin = (root: string) => facts(root).flatMap((f) => (f.stdin !== undefined ? [f.stdin] : []));
export const starts = (root: string) => facts(root).flatMap((f) => (f.argv ? [f.argv] : []));

/** The own sequence of a prepared library. */
export const OWN_SEQUENCE = "user_e2e";

/** A copy of the run's installed data root, the bot scripted by the test. */
export async function prepare(script: unknown[], options: { timings?: Record<string, number>; sessionsDb?: boolean; library?: boolean } = {}): Promise<{ root: string; env: Record<string, string> }> {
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
export const launched = (session: string) => [
  { heartbeat: { every: 0.1, session_id: session } },
  { ipc: { type: "launch_step", step: "route", done: true } },
  { ipc: { type: "loop_start", loop: 1 } },
  { ipc: { type: "block_start", block_type: "sequence", block_index: 1, block_name: "Forêt" } },
];

export async function until(what: () => boolean, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The session tips were read and the recommended configuration accepted before (the gate has its own tests). */
export const gateRead = (h: Harness) =>
  h.page.evaluate(() =>
    ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
  );

export async function launch(h: Harness, id = "12") {
  await h.page.waitForFunction(() => !!window.__pellmoraRun);
  await gateRead(h);
  await h.page.evaluate((entity) => void window.__pellmoraRun!.start({ name: "Forêt d'Astrub", mode: "sequence", id: entity }), id);
  await throughGate(h);
}

/** A start under way goes through the gate to the live view: zones with access conditions on the way are acknowledged. */
export async function throughGate(h: Harness) {
  const gate = h.page.getByTestId("gate-dialog");
  await h.page.locator('[data-testid="live-view"], [data-testid="gate-dialog"]').first().waitFor();
  while (await gate.isVisible()) await h.page.locator('[data-testid="gate-next"], [data-testid="gate-launch"]').first().click();
  await h.page.getByTestId("live-view").waitFor();
}

export const invoke = (h: Harness, cmd: string, args: Record<string, unknown> = {}) =>
  h.page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); return s.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}); })()`);
