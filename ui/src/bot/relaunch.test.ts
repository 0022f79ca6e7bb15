import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { createI18n, setI18n, t } from "../i18n";
import { useAccountStore } from "../stores/account";
import { useRunViewStore, type ExecutionContext } from "./runView";
import { resetBotStore, useBotStore } from "./store";

vi.mock("../maintenance/status", () => ({ checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { launchHooks } = await import("./launch");
const { panelLaunchers, relaunch, relaunchHooks, resolveEntity } = await import("./relaunch");
const plannedHold = relaunchHooks.plannedRunHoldsBot;
const { continueRun } = await import("./endings");

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let lists: Record<string, unknown>;
const s = () => useBotStore.getState();
const starts = () => calls.filter((c) => c.cmd === "bot_start").map((c) => c.args);
const systemLines = () => {
  s().flushLogs();
  return s().logs.filter((l) => l.stream === "system").map((l) => l.line);
};

beforeEach(() => {
  setI18n(createI18n("fr"));
  calls = [];
  lists = {
    list_sequences: [
      { id: "user_a", name: "Forêt", filename: "foret.json" },
      { id: "user_b", name: "Plaine" },
      { id: "user_c", name: "Plaine" },
      { id: "user_d", name: "Île", seasonal_closed: true },
    ],
    list_circuits: [{ id: "circuit_1", name: "Tour" }],
    list_dungeons: [
      { id: 5, nameId: 50, locked: false },
      { id: 6, locked: true },
      { id: 7, seasonalClosed: true },
    ],
  };
  localStorage.clear();
  localStorage.setItem("pellmora_session_tips_dismissed_u1", "1");
  localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
  localStorage.setItem("pellmora_recommended_interface_applied_u1", "1");
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  resetBotStore();
  for (const k of Object.keys(panelLaunchers)) delete panelLaunchers[k as keyof typeof panelLaunchers];
  relaunchHooks.plannedRunHoldsBot = plannedHold;
  launchHooks.stopBeforeRelaunch = async () => s().botState === "stopped";
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    const answer = lists[cmd];
    if (answer instanceof Error) throw answer;
    if (cmd === "check_hdr_state") return { active: false } as never;
    return (answer ?? null) as never;
  });
});

const open = (context: ExecutionContext) => useRunViewStore.getState().show(context);
const seq = (id: string, name = "Forêt"): ExecutionContext => ({ name, mode: "sequence", id });

describe("finding the entity again", () => {
  it.each([
    { what: "by id", context: seq("user_a"), found: "user_a" },
    { what: "by file name", context: seq("foret.json"), found: "user_a" },
    { what: "by its name alone, one match", context: seq("", "Forêt"), found: "user_a" },
    { what: "by its name alone, two matches", context: seq("", "Plaine"), block: "unavailable" },
    { what: "by its name alone, no match", context: seq("", "Désert"), block: "unavailable" },
    { what: "deleted", context: seq("user_z"), block: "unavailable" },
    { what: "closed for the season", context: seq("user_d", "Île"), block: "seasonal" },
    { what: "a circuit", context: { name: "Tour", mode: "circuit" as const, id: "circuit_1" }, found: "circuit_1" },
  ])("a sequence or circuit $what", async ({ context, found, block }) => {
    const r = await resolveEntity(context);
    if (found) expect(r).toMatchObject({ context: { id: found }, panel: null });
    else expect(r).toEqual({ block });
  });

  it("a panel's entity: unavailable until its panel registers; the dungeon catalogue decides for dungeons", async () => {
    const dungeon = (id: string): ExecutionContext => ({ name: "D", mode: "dungeon", id });
    expect(await resolveEntity(dungeon("5"))).toEqual({ block: "unavailable" });
    panelLaunchers.dungeon = { start: async () => true };
    expect(await resolveEntity(dungeon("5"))).toMatchObject({ context: { id: "5" } });
    expect(await resolveEntity(dungeon("6"))).toEqual({ block: "notReady" });
    expect(await resolveEntity(dungeon("7"))).toEqual({ block: "seasonal" });
    expect(await resolveEntity(dungeon("8"))).toEqual({ block: "unavailable" });
    panelLaunchers.hunt = { availability: () => "comingSoon", start: async () => true };
    expect(await resolveEntity({ name: "H", mode: "hunt", id: "h" })).toEqual({ block: "comingSoon" });
  });

  it("a list that cannot be read is an error, not a deleted entity", async () => {
    lists.list_sequences = new Error("❌ Erreur lecture séquences: disque");
    await expect(resolveEntity(seq("user_a"))).rejects.toThrow("disque");
  });
});

describe("relaunch", () => {
  it.each([
    { what: "deleted", context: seq("user_z"), line: "execution.relaunchUnavailable" },
    { what: "seasonal", context: seq("user_d", "Île"), line: "execution.relaunchSeasonal" },
    { what: "coming soon", context: { name: "H", mode: "hunt" as const, id: "h" }, panel: "comingSoon" as const, line: "execution.relaunchComingSoon" },
    { what: "not ready", context: { name: "D", mode: "dungeon" as const, id: "6" }, panel: null, line: "execution.relaunchNotReady" },
    { what: "a panel not built yet", context: { name: "Z", mode: "zaapTour" as const, id: "perso" }, line: "execution.relaunchUnavailable" },
  ])("writes why it cannot start ($what) and starts nothing", async ({ context, panel, line }) => {
    if (panel !== undefined) panelLaunchers[context.mode as "hunt" | "dungeon"] = { ...(panel ? { availability: () => panel } : {}), start: async () => true };
    open(context);
    expect(await relaunch()).toBe(false);
    expect(systemLines()).toEqual([t(line)]);
    expect(useRunViewStore.getState().notice).toBe(line);
    expect(starts()).toEqual([]);
  });

  it("a route list that cannot be read (a data root without routes) says the route cannot start, and keeps the backend's words for the log", async () => {
    lists.list_sequences = new Error("❌ Échec pré-migration sequences.user_id: no such table: sequences");
    open(seq("user_a"));
    expect(await relaunch()).toBe(false);
    expect(useRunViewStore.getState().notice).toBe("execution.relaunchUnavailable");
    expect(systemLines()[0]).toContain("no such table");
    expect(starts()).toEqual([]);
  });

  it("starts a sequence found by name through the guarded start, with the resolved id", async () => {
    open(seq("", "Forêt"));
    expect(await relaunch()).toBe(true);
    expect(starts()).toMatchObject([{ mode: "sequence", configPath: "user_a" }]);
    expect(useRunViewStore.getState().context).toMatchObject({ id: "user_a", name: "Forêt" });
  });

  it("a panel's entity starts through its panel", async () => {
    const started: unknown[] = [];
    panelLaunchers.dungeon = { start: async (c, extra) => (started.push([c.id, extra]), true) };
    open({ name: "D", mode: "dungeon", id: "5" });
    expect(await relaunch()).toBe(true);
    expect(started).toEqual([["5", undefined]]);
  });

  it("does nothing while a planned run holds the bot; stops a running bot first, and stays put when it will not stop", async () => {
    let stopAsked = 0;
    launchHooks.stopBeforeRelaunch = async () => (stopAsked++, false);
    open({ ...seq("user_a"), planned: true });
    s().setBotState("running");
    expect(await relaunch()).toBe(false);
    expect(stopAsked).toBe(0);
    open(seq("user_a"));
    expect(await relaunch()).toBe(false);
    expect(stopAsked).toBe(1);
    expect(starts()).toEqual([]);
    launchHooks.stopBeforeRelaunch = async () => (s().setBotState("stopped"), true);
    expect(await relaunch()).toBe(true);
    expect(starts()).toHaveLength(1);
  });

  it("a list read failure is written as an error line", async () => {
    lists.list_circuits = new Error("base verrouillée");
    open({ name: "Tour", mode: "circuit", id: "circuit_1" });
    expect(await relaunch()).toBe(false);
    expect(systemLines()).toEqual([t("app.error", { error: "Error: base verrouillée" })]);
  });
});

describe("continue a stopped run", () => {
  const interrupt = (reason: string, blockIndex: number | null) =>
    s().setInterrupted({ reason, blockIndex, sessionId: "sess-9", blockName: null, inventory: { pods: null, podsMax: null, harvestedSinceDeposit: null }, dungeon: null, deadline: null, chests: [] });

  it("starts the same session again with the continue fields of its reason", async () => {
    open({ name: "Tour", mode: "circuit", id: "circuit_1" });
    interrupt("memoire_insuffisante", 3);
    await continueRun();
    expect(starts()).toHaveLength(1);
    expect(starts()[0]!.options).toMatchObject({ continueSession: "sess-9", skipTravel: false, startAtBlock: 3 });
    expect(systemLines()).toEqual([t("interrupt.resumeLine")]);
    expect(s().currentRun).toEqual({ kind: "circuit", entityId: "circuit_1" });
  });

  it("a sequence skips the trip back by its reason and has no block; a panel's run continues through its panel", async () => {
    open(seq("user_a"));
    interrupt("combat", null);
    await continueRun();
    const options = starts()[0]!.options as Record<string, unknown>;
    expect(options).toMatchObject({ continueSession: "sess-9", skipTravel: true });
    expect(options).not.toHaveProperty("startAtBlock");
    const started: unknown[] = [];
    panelLaunchers.hunt = { start: async (c, extra) => (started.push([c.id, extra]), true) };
    open({ name: "H", mode: "hunt", id: "h1" });
    interrupt("hunt_stuck", null);
    await continueRun();
    expect(started).toEqual([["h1", { continueSession: "sess-9", skipTravel: true }]]);
  });

  it("a second continue while the first is still finding its entity starts nothing", async () => {
    open({ name: "Tour", mode: "circuit", id: "circuit_1" });
    interrupt("memoire_insuffisante", 3);
    const first = continueRun();
    const second = continueRun();
    await Promise.all([first, second]);
    expect(starts()).toHaveLength(1);
    expect(systemLines()).toEqual([t("interrupt.resumeLine")]);
  });

  it("a relaunch while a continue is still finding its entity starts nothing more", async () => {
    open({ name: "Tour", mode: "circuit", id: "circuit_1" });
    interrupt("memoire_insuffisante", 3);
    const continued = continueRun();
    const relaunched = relaunch();
    await Promise.all([continued, relaunched]);
    expect(await relaunched).toBe(false);
    expect(starts()).toHaveLength(1);
    expect(starts()[0]!.options).toMatchObject({ continueSession: "sess-9" });
  });

  it("an entity that is gone writes its reason and starts nothing", async () => {
    open(seq("user_z"));
    interrupt("memoire_insuffisante", null);
    await continueRun();
    expect(starts()).toEqual([]);
    expect(systemLines()).toEqual([t("execution.relaunchUnavailable")]);
    expect(s().pauseCmdPending).toBeNull();
  });

  it("a refused start clears the run and writes the error", async () => {
    open(seq("user_a"));
    interrupt("memoire_insuffisante", null);
    lists.bot_start = new Error("Failed to spawn bot: python");
    await continueRun();
    expect(s().currentRun).toBeNull();
    expect(systemLines()).toEqual([t("interrupt.resumeLine"), t("app.error", { error: "Error: Failed to spawn bot: python" })]);
  });
});
