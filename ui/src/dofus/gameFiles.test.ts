import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useJournalStore } from "../journal/store";
import { defaultAppSettings, keyboardModePreset } from "../settings/appSettings";
import { useAccountStore } from "../stores/account";
import { backendApi } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { answerBotRequest, gameFiles, installGameFiles, journalWrite, onAccountSignedIn, queueAutomatic, restartAtOpening } from "./gameFiles";
import { navigationBindings } from "./navigationBindings";

const shellEvents = vi.hoisted(() => new Map<string, (e: { payload: unknown }) => void>());
vi.mock("../shell", async (original) => ({
  ...(await original<typeof import("../shell")>()),
  listen: async (event: string, handler: (e: { payload: unknown }) => void) => (shellEvents.set(event, handler), () => {}),
}));

let calls: { cmd: string; args: Record<string, unknown> }[];
let answers: Record<string, unknown>;
beforeEach(() => {
  calls = [];
  localStorage.clear();
  gameFiles.firstLaunch = "idle";
  gameFiles.suppressedUntilLaunch = false;
  resetBotStore();
  useJournalStore.getState().clear();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  answers = { load_app_settings: {}, dofus_profile_on_disk: "bot", get_dofus_state: { state: "offline" }, apply_recommended_settings: { success: true }, apply_recommended_interface: { success: true }, write_dofus_bindings: { success: true } };
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    if (typeof a === "function") return a(args) as never;
    return (a ?? null) as never;
  });
});
afterEach(() => vi.useRealTimers());
const writes = () => calls.map((c) => c.cmd).filter((c) => /^(apply_|write_dofus)/.test(c));

describe("navigation bindings", () => {
  it("map the navigation keys to the game's bindings, leaving out keys that are not set", () => {
    const nav = { ...keyboardModePreset(), worldmapKey: null };
    const b = navigationBindings(nav);
    expect(b["Common/mapUp"]).toEqual({ code: "Digit9", modifiers: [], displayKey: "ç" });
    expect(b["Option/toggleDematerialization"]).toEqual({ code: "Digit5", modifiers: ["shift"], displayKey: "(" });
    expect(b["Menu/openWorldMap"]).toBeUndefined();
    expect(Object.keys(navigationBindings(defaultAppSettings().navigation))).toHaveLength(9);
  });
});

describe("automatic application", () => {
  it("with nothing accepted, no pending restart and the bot's profile on disk, writes nothing", async () => {
    expect(await queueAutomatic(false)).toBe("skipped-disabled");
    expect(writes()).toEqual([]);
  });

  it("applies what is accepted in order, and stops when the game runs", async () => {
    localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
    localStorage.setItem("pellmora_recommended_interface_applied_u1", "1");
    expect(await queueAutomatic(true)).toBe("applied");
    expect(writes()).toEqual(["apply_recommended_settings", "apply_recommended_interface", "write_dofus_bindings"]);
    calls = [];
    answers.get_dofus_state = { state: "running" };
    expect(await queueAutomatic(true)).toBe("skipped-running");
    answers.get_dofus_state = { state: "offline" };
    answers.apply_recommended_settings = { success: false, dofusRunning: true };
    expect(await queueAutomatic(false)).toBe("aborted-running");
    gameFiles.firstLaunch = "waiting";
    expect(await queueAutomatic(false)).toBe("skipped-first-launch");
  });

  it("answers the bot's request with its outcome; too late, or malformed, no answer", async () => {
    await answerBotRequest({ id: 7, wait_s: 5 });
    expect(calls.find((c) => c.cmd === "bot_dofus_settings_ready")!.args).toEqual({ id: 7, outcome: "skipped-disabled" });
    calls = [];
    for (const p of [{ id: 4_294_967_296, wait_s: 5 }, { id: -1, wait_s: 5 }, { id: 1.5, wait_s: 5 }, { id: 3, wait_s: 0 }, { id: "3", wait_s: 5 }]) await answerBotRequest(p);
    expect(calls).toEqual([]);
    vi.useFakeTimers();
    let release!: (v: unknown) => void;
    answers.dofus_profile_on_disk = new Promise((r) => (release = r));
    const first = queueAutomatic(false);
    const late = answerBotRequest({ id: 9, wait_s: 1 });
    await vi.advanceTimersByTimeAsync(2000);
    release("bot");
    await first;
    await late;
    expect(calls.filter((c) => c.cmd === "bot_dofus_settings_ready")).toEqual([]);
  });

  it("journals repaired files, and a blocked repair once per kind", () => {
    journalWrite({ success: true, repairedFiles: ["dofus.json", "preset.json"] });
    journalWrite({ success: false, repairBlocked: "inaccessible" });
    journalWrite({ success: false, repairBlocked: "inaccessible" });
    expect(useJournalStore.getState().entries.map((e) => [e.eventCode, e.detail])).toEqual([
      ["dofusFileRepaired", "dofus.json, preset.json"],
      ["dofusFileBlockedInaccessible", undefined],
    ]);
  });
});

describe("restart of an open game at opening", () => {
  const openGame = (over: Record<string, unknown> = {}) => {
    Object.assign(answers, {
      load_app_settings: { dofusRestore: { whenDofusOpen: "ask", whenDofusOpenAtStart: "restart" }, dofusSync: { pendingRestart: true } },
      get_dofus_state: () => (calls.some((c) => c.cmd === "close_dofus") ? { state: "not_running", instances: 0 } : { state: "running", instances: 1 }),
      close_dofus: true,
      launch_dofus: true,
      "plugin:notification|is_permission_granted": true,
      ...over,
    });
  };
  const notified = () => calls.filter((c) => c.cmd === "plugin:notification|notify").map((c) => (c.args.options as { title: string }).title);

  it.each([
    { what: "the choice is to wait", over: { load_app_settings: { dofusRestore: { whenDofusOpenAtStart: "later" }, dofusSync: { pendingRestart: true } } } },
    { what: "the game is closed", over: { get_dofus_state: { state: "not_running", instances: 0 } } },
    { what: "two games are open", over: { get_dofus_state: { state: "running", instances: 2 } } },
    { what: "no restart is pending", over: { load_app_settings: { dofusRestore: { whenDofusOpenAtStart: "restart" }, dofusSync: { pendingRestart: false } } } },
    { what: "the game refuses to close", over: { close_dofus: false } },
  ])("leaves the game alone when $what", async ({ over }) => {
    openGame(over);
    expect(await restartAtOpening()).toBe(false);
    expect(calls.map((c) => c.cmd)).not.toContain("launch_dofus");
    expect(notified()).toEqual([]);
  });

  it("leaves the game alone while a session runs", async () => {
    openGame();
    useBotStore.getState().setBotState("running");
    expect(await restartAtOpening()).toBe(false);
    expect(calls.map((c) => c.cmd)).not.toContain("close_dofus");
  });

  it("closes the game, applies the settings and starts it again, once per application start", async () => {
    openGame({ dofus_profile_on_disk: "player" });
    await onAccountSignedIn();
    const cmds = calls.map((c) => c.cmd);
    expect(cmds.indexOf("close_dofus")).toBeGreaterThan(-1);
    expect(cmds.indexOf("write_dofus_bindings")).toBeGreaterThan(cmds.indexOf("close_dofus"));
    expect(cmds.indexOf("launch_dofus")).toBeGreaterThan(cmds.indexOf("write_dofus_bindings"));
    await vi.waitFor(() => expect(notified()).toEqual(["Dofus a redémarré avec les paramètres d'Pellmora"]));
    calls = [];
    answers.get_dofus_state = { state: "running", instances: 1 };
    await onAccountSignedIn(); // a second sign-in: only the automatic application, which waits for the game to close
    expect(calls.map((c) => c.cmd)).not.toContain("close_dofus");
  });

  it("tells when the game could not be started again", async () => {
    openGame({ launch_dofus: false });
    expect(await restartAtOpening()).toBe(true);
    await vi.waitFor(() => expect(notified()).toEqual(["Dofus n'a pas pu être relancé"]));
  });
});

describe("first start of the game", () => {
  it("a state that cannot be read when the game closes lets the applications go on", async () => {
    installGameFiles();
    gameFiles.firstLaunch = "waiting";
    answers.get_dofus_state = new Error("lecture impossible");
    shellEvents.get("dofus:closed")!({ payload: null });
    await vi.waitFor(() => expect(gameFiles.firstLaunch).toBe("idle"));
    localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
    answers.get_dofus_state = { state: "offline" };
    expect(await queueAutomatic(false)).toBe("applied");
  });
});

describe("restart reminder", () => {
  it("is removed at every start, per account", async () => {
    installGameFiles();
    localStorage.setItem("pellmora_recommended_restart_u1", "1");
    localStorage.setItem("pellmora_recommended_restart_anonymous", "1");
    await backendApi.botStart("sequence", "s", {});
    expect(localStorage.getItem("pellmora_recommended_restart_u1")).toBeNull();
    expect(localStorage.getItem("pellmora_recommended_restart_anonymous")).toBe("1");
    useAccountStore.getState().setUser(null);
    await backendApi.botStartSync();
    expect(localStorage.getItem("pellmora_recommended_restart_anonymous")).toBeNull();
  });

  it("is set when the recommended interface is written while the game runs", async () => {
    vi.useFakeTimers();
    answers.apply_recommended_interface = { success: true, dofusRunning: true };
    const { applyRecommendedInterface } = await import("./gameFiles");
    const done = applyRecommendedInterface();
    await vi.advanceTimersByTimeAsync(1500);
    expect((await done).gameRunning).toBe(true);
    expect(localStorage.getItem("pellmora_recommended_restart_u1")).toBe("1");
  });
});
