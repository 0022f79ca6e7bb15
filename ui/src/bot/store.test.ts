import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useJournalStore } from "../journal/store";
import { pauseBot, resumeBot } from "./commands";
import { effectiveRunMs } from "./execution";
import { familyOfLine, launchFromLines } from "./families";
import { coveredTitle, intakeHandlers, resync, type IntakeFlags } from "./intake";
import { autoPauseKind, inLaunchPhase, isStopHeld, now, resetBotStore, useBotStore, visibleLaunchSteps } from "./store";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answers: Record<string, unknown>;
let clock = 1_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  answers = {};
  clock = 1_000_000;
  now.ms = () => clock;
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    if (cmd in answers) {
      const a = answers[cmd];
      if (a instanceof Error) throw a;
      return a as never;
    }
    return null as never;
  });
  resetBotStore();
  useJournalStore.getState().clear();
});
afterEach(() => vi.useRealTimers());

const s = () => useBotStore.getState();
const flags = (): IntakeFlags => ({ stateSeen: false, livenessSeen: false });
const fronts = () => calls.filter((c) => c.cmd === "revenir_au_premier_plan").length;
const journalCodes = () => useJournalStore.getState().entries.map((e) => e.eventCode);

function running(h = intakeHandlers(flags())) {
  s().initExecution();
  h["bot:state-changed"]!("running");
  return h;
}

describe("state changes", () => {
  it("ignore a stopping after stopped, clear the marks and the interruption", () => {
    const h = intakeHandlers(flags());
    h["bot:state-changed"]!("stopping");
    expect(s().botState).toBe("stopped");
    s().set({ pauseCmdPending: "pause", launchPending: true, stopIntent: true });
    h["bot:interrupted"]!({ reason: "combat", blockIndex: 2 });
    h["bot:state-changed"]!("running");
    expect(s()).toMatchObject({ botState: "running", pauseCmdPending: null, launchPending: false, stopIntent: false, stopReason: null, interruptReason: null });
    h["bot:state-changed"]!("bogus");
    expect(s().botState).toBe("running");
  });

  it("record a pause of 12.34 s as 12.3 and count no pause before the first loop", () => {
    const h = running();
    h["bot:state-changed"]!("paused");
    clock += 5_000;
    h["bot:state-changed"]!("running"); // before the first loop: nothing counts
    expect(s().execution!.cumulatedPauseMs).toBe(0);
    h["bot:loop_start"]!({ loop: 1 });
    clock += 10_000;
    h["bot:state-changed"]!("paused");
    clock += 12_340;
    expect(effectiveRunMs(s().execution, clock)).toBe(10_000);
    h["bot:state-changed"]!("running");
    const e = s().execution!;
    expect(e.pauseEvents.at(-1)!.durationS).toBe(12.3);
    expect(e.cumulatedPauseMs).toBe(12_340);
    expect(s().activity).toEqual({ family: "reprise", since: clock });
  });

  it("bring the window to front when a run ends on its own, not after a stop", () => {
    const h = running();
    h["bot:state-changed"]!("stopped");
    expect(fronts()).toBe(1);
    running(h);
    s().set({ stopIntent: true });
    h["bot:state-changed"]!("stopped");
    expect(fronts()).toBe(1);
  });
});

describe("loops and blocks", () => {
  it("suspend a route block under an inserted depot and close it only when the next block starts", () => {
    const h = running();
    h["bot:loop_start"]!({ loop: 1 });
    h["bot:block_start"]!({ block_type: "sequence", block_index: 3, block_name: "Forêt" });
    clock += 1000;
    h["bot:block_start"]!({ block_type: "depot", block_index: -1 });
    expect(s().execution!.suspendedBlock!.blockIndex).toBe(3);
    expect(s().activity!.family).toBe("banque");
    h["bot:block_complete"]!({ block_index: -1, duration_s: 4, cost_kamas: 120 });
    expect(s().execution!.currentBlock!.blockIndex).toBe(3);
    expect(s().execution!.loops[0]!.blocks.map((b) => [b.blockIndex, b.costKamas])).toEqual([[-1, 120]]);
    h["bot:block_start"]!({ block_type: "sequence", block_index: 4 });
    expect(s().execution!.loops[0]!.blocks.map((b) => b.blockIndex)).toEqual([-1, 3]);
  });

  it("number the loops on after a full restart and after a continued run", () => {
    const h = running();
    for (const loop of [1, 2, 3, 4]) h["bot:loop_start"]!({ loop });
    h["bot:game_restart"]!({ reason: "full_restart", detail: null });
    h["bot:loop_start"]!({ loop: 1 });
    expect(s().execution!.currentLoop).toBe(5);
    h["bot:game_restart"]!({ reason: "frozen" }); // other reasons keep the numbering
    h["bot:loop_start"]!({ loop: 2 });
    expect(s().execution!.currentLoop).toBe(6);
    h["bot:interrupted"]!({ reason: "memoire_insuffisante", sessionId: "s1" });
    h["bot:state-changed"]!("stopped");
    expect(s().currentRun).toBeNull();
    clock += 60_000;
    h["bot:state-changed"]!("running");
    h["bot:loop_start"]!({ loop: 1 });
    expect(s().execution!.currentLoop).toBe(7);
    expect(s().execution!.interruptionSpans).toEqual([{ start: clock - 60_000, end: clock }]);
  });
});

describe("batched intake", () => {
  it("runs bursts once per frame, ends the launch and feeds the figures", async () => {
    const h = running();
    h["bot:loop_start"]!({ loop: 1 });
    h["bot:harvest"]!({ resources: { ble: 2, orge: "x" }, map_coords: [3, 4], map_id: 88, exhausted: 1 });
    h["bot:harvest"]!({ resources: { ble: 1 }, map_coords: [3, 4], map_id: 88 });
    h["bot:session_stats"]!({ kamas_value: 50, combats: 2, combats_won: 1, combats_lost: 1, time_split: { harvest: 1, travel: 2, depot: 0, combat: "x", pause: 0 } });
    expect(s().execution!.harvestTotals).toEqual({});
    await vi.advanceTimersByTimeAsync(20);
    const e = s().execution!;
    expect(e.loops[0]!.harvests).toEqual({ ble: 3 }); // the totals are the bot's own (session_stats)
    expect(e.harvestTotals).toEqual({});
    expect(e.mapPressure["88"]).toMatchObject({ harvested: 3, exhausted: 1 });
    expect(e.combatEvents.map((c) => c.outcome)).toEqual(["victory", "defeat"]);
    expect(e.timeSplit).toBeNull(); // a split with a non-number is dropped
    expect(s().launchDone).toBe(true);
    const before = s().execution;
    h["bot:session_stats"]!({ kamas_value: 50, combats: 2, combats_won: 1, combats_lost: 1 });
    await vi.advanceTimersByTimeAsync(20);
    expect(s().execution).toBe(before); // nothing changed: the same record
  });

  it("keeps the last 5,000 log lines, classifies them and moves the launch forward", async () => {
    const h = running();
    for (let i = 1; i <= 5001; i++) h["bot:log"]!({ line: `ligne ${i}`, stream: "stderr" });
    h["bot:log"]!({ line: "\u001b[32m[GPS] Chemin fast\u001b[0m", stream: "stderr" });
    await vi.advanceTimersByTimeAsync(20);
    expect(s().logs.length).toBe(5000);
    expect(s().logs[0]!.line).toBe("ligne 3");
    expect(s().logs.at(-1)!.cleanLine).toBe("[GPS] Chemin fast");
    expect(s().activity!.family).toBe("itineraire");
    expect(visibleLaunchSteps(s())[s().launchStep === 6 ? 0 : 0]).toBe("launcher");
    expect(s().launchStep).toBe(6);
    h["bot:log"]!({ line: "Détection position", stream: "stderr" }); // never backwards
    h["bot:log"]!({ line: "[DEBUG] Arrivée confirmée", stream: "stderr" }); // a debug line ends nothing
    await vi.advanceTimersByTimeAsync(20);
    expect([s().launchStep, s().launchDone]).toEqual([6, false]);
    s().clearLogs();
    expect(s().logs).toEqual([]);
  });
});

describe("tables", () => {
  it.each([
    ["🔄 Reconnexion au serveur", "reprise"],
    ["⏸️ en attente", "pause"],
    ["[Chasse] indice 3", "hunt"],
    ["fin COMBAT détecté", "combat"],
    ["Inventaire plein", "banque"],
    ["Position inconnue", "reperage"],
    ["Zaap Astrub", "transport"],
    ["⏳ chargement", "chargement"],
    ["Réseau: 12 dispo, 3 ignorées", "reperage_ressources"],
    ["Ressources cliquées: 3", "recolte"],
    ["Ressources cliquées: 0", null],
    ["Camp : attente de la repousse", "attente"],
    ["Arrivée confirmée en 3,4", "deplacement"],
    ["Chemin economic", "itineraire"],
    ["Modèles chargés", "preparation"],
    ["[DEBUG] Victoire", null],
    ["[TransportGraph] Zaap", null],
    ["🔄 Boucle 3 — Dépôt", null],
  ])("family of %j is %j", (line, family) => expect(familyOfLine(line)).toBe(family));

  it.each([
    [["[GameSetup] prêt"], "jeu", false],
    [["Préchargement des modèles", "[GPS] x"], "itineraire", false],
    [["Téléportation vers Astrub"], "route", false],
    [["Position détectée: step 3"], "reperage", true],
    [["rien"], null, false],
  ])("launch lines %j reveal %j (done %j)", (lines, step, done) => expect(launchFromLines(lines)).toEqual({ step, done }));

  it("titles of covering windows lose control characters and are cut to 64", () => {
    expect(coveredTitle(` \u0007Discord${"x".repeat(80)} `)).toBe(`Discord${"x".repeat(57)}`);
    expect(coveredTitle("\u0001 ")).toBeNull();
    expect(coveredTitle(5)).toBeNull();
  });
});

describe("launch progress", () => {
  it("starts at the game's state and shows relaunch only when the bot reports it", () => {
    s().set({ gameStatus: { state: "in_game" } });
    s().initExecution();
    expect(s().launchStep).toBe(4);
    expect(visibleLaunchSteps(s())).toEqual(["preparation", "reperage", "itineraire", "route"]);
    s().applyLaunchStep({ step: "jeu", skipped: ["parametres", "launcher", "bogus"] });
    s().applyLaunchStep({ step: "relance", waiting: "game_update" });
    expect(s().launchStep).toBe(3);
    expect(s().launchBot!.waiting).toBe("game_update");
    expect(visibleLaunchSteps(s())).toEqual(["jeu", "relance", "preparation", "reperage", "itineraire", "route"]);
    expect(inLaunchPhase({ ...s(), botState: "starting" })).toBe(true);
    s().applyLaunchStep({ step: "route", done: true });
    expect(s().launchDone).toBe(true);
  });
});

describe("interruptions and pauses", () => {
  it("stores an interruption once, keeps only known chests and reads the deadline", () => {
    const h = running();
    const event = { reason: "inventaire_plein", blockIndex: 3, chests: [{ chest: "bank", state: "refused" }, { chest: "bank", state: "odd" }, { chest: "safe", state: "full" }], deadlineAt: 99, onSilence: "resume" };
    h["bot:interrupted"]!(event);
    h["bot:interrupted"]!(event);
    expect(fronts()).toBe(1);
    expect(s().interruptChests).toEqual([{ chest: "bank", state: "refused" }]);
    expect(s().interruptDeadline).toEqual({ at: 99, stops: false, resumes: true });
    h["bot:interrupted"]!({ reason: "combat", deadlineAt: "soon", onSilence: "stop", dungeonId: "7" });
    expect([s().interruptDeadline, s().interruptDungeon]).toEqual([null, null]);
  });

  it("turns an auto-focus pause into a session-locked pause after the state arrives", () => {
    const h = running();
    h["session-lock"]!({ held: true });
    h["bot:paused"]!({ source: "auto_focus", covered_by: "" });
    expect(autoPauseKind(s())).toBeNull(); // the state is not "paused" yet
    h["bot:state-changed"]!("paused");
    expect(autoPauseKind(s())).toBe("session_locked");
    expect(journalCodes()).toEqual(["sessionLockedPause"]);
  });

  it("forget a pending pause after 8 s; a second command waits for the first", async () => {
    running();
    answers.bot_pause = new Promise(() => {});
    void pauseBot();
    void resumeBot();
    expect(calls.filter((c) => c.cmd.startsWith("bot_")).map((c) => c.cmd)).toEqual(["bot_pause"]);
    expect(isStopHeld({ ...s(), launchDone: true })).toBe(true);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(s().pauseCmdPending).toBeNull();
    answers.bot_resume = new Error("Bot is not paused (state: running)");
    await resumeBot();
    expect(s().pauseCmdPending).toBeNull();
  });
});

describe("reload resynchronisation", () => {
  it("a state change that arrives before the answer wins; otherwise the backend's state and sync run apply", async () => {
    const f = flags();
    const h = intakeHandlers(f);
    let release!: (v: unknown) => void;
    answers.bot_status = new Promise((r) => (release = r));
    const done = resync(f);
    h["bot:state-changed"]!("paused");
    release({ state: "running", responsive: false, lastAliveAt: 5, lastEnd: null });
    await done;
    expect([s().botState, s().botResponsive]).toEqual(["paused", false]);

    resetBotStore();
    answers.bot_status = { state: "running", responsive: true, lastAliveAt: null, lastEnd: null };
    answers.bot_current_run = { mode: "sync", entityId: "character" };
    await resync(flags());
    expect([s().botState, s().currentRun]).toEqual(["running", { kind: "sync", entityId: "character" }]);

    resetBotStore();
    answers.bot_status = new Error("down");
    await resync(flags());
    expect(s().botState).toBe("stopped");
  });
});
