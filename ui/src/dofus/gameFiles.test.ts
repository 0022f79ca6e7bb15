import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useJournalStore } from "../journal/store";
import { defaultAppSettings, keyboardModePreset } from "../settings/appSettings";
import { useAccountStore } from "../stores/account";
import { answerBotRequest, gameFiles, journalWrite, queueAutomatic } from "./gameFiles";
import { navigationBindings } from "./navigationBindings";

let calls: { cmd: string; args: Record<string, unknown> }[];
let answers: Record<string, unknown>;
beforeEach(() => {
  calls = [];
  localStorage.clear();
  gameFiles.firstLaunch = "idle";
  useJournalStore.getState().clear();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  answers = { load_app_settings: {}, dofus_profile_on_disk: "bot", get_dofus_state: { state: "offline" }, apply_recommended_settings: { success: true }, apply_recommended_interface: { success: true }, write_dofus_bindings: { success: true } };
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    const a = answers[cmd];
    if (a instanceof Error) throw a;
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
