// Running the bot from the UI against the real backend: each test copies the data root the run
// installed from the demo world, whose bot component is the fake bot (tests/fakes/fakebot.py),
// started by bot_start; its steps come from the file named by FAKEBOT_SCRIPT_FILE and it records
// its argv and every stdin line.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, WORLD, appSuite, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, launch, launched, OWN_SEQUENCE, prepare, starts, stdin, until } from "./runs";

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
