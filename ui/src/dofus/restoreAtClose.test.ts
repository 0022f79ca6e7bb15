import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore } from "../bot/store";
import { restoreAtClosing, useRestoreDialogStore } from "./restoreAtClose";

let calls: string[];
let answers: Record<string, unknown>;
beforeEach(() => {
  calls = [];
  resetBotStore();
  answers = { dofus_profile_on_disk: "bot", get_dofus_state: { state: "running" }, restore_player_dofus_settings: { outcome: "restored" }, close_dofus: true, load_app_settings: {}, "plugin:notification|is_permission_granted": true };
  setInvoke(async (cmd) => {
    calls.push(cmd);
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return (a ?? null) as never;
  });
});
afterEach(() => vi.useRealTimers());
const game = () => calls.filter((c) => /dofus/.test(c));

describe("restore at closing", () => {
  it("closes at once when the player's profile is on disk or the read fails", async () => {
    answers.dofus_profile_on_disk = "player";
    expect(await restoreAtClosing(false)).toBe(true);
    answers.dofus_profile_on_disk = new Error("locked");
    expect(await restoreAtClosing(false)).toBe(true);
    expect(game()).toEqual(["dofus_profile_on_disk", "dofus_profile_on_disk"]);
  });

  it("restores when the game is closed", async () => {
    answers.get_dofus_state = { state: "offline" };
    expect(await restoreAtClosing(false)).toBe(true);
    expect(game()).toEqual(["dofus_profile_on_disk", "get_dofus_state", "restore_player_dofus_settings"]);
  });

  it("with the stored choice quit closes at once without restoring; restart closes, restores and relaunches", async () => {
    answers.load_app_settings = { dofusRestore: { whenDofusOpen: "quit" } };
    expect(await restoreAtClosing(false)).toBe(true);
    expect(game()).toEqual(["dofus_profile_on_disk", "get_dofus_state"]);
    expect(calls).toContain("plugin:notification|notify");
    calls = [];
    answers.load_app_settings = { dofusRestore: { whenDofusOpen: "restart" } };
    expect(await restoreAtClosing(false)).toBe(true);
    expect(game()).toEqual(["dofus_profile_on_disk", "get_dofus_state", "close_dofus", "restore_player_dofus_settings", "launch_dofus"]);
  });

  it("asks when nothing is stored; dismissing keeps the window", async () => {
    const pending = restoreAtClosing(false);
    await vi.waitFor(() => expect(useRestoreDialogStore.getState().open).toBe(true));
    useRestoreDialogStore.getState().answer!(null);
    expect(await pending).toBe(false);
    const again = restoreAtClosing(true); // a maintenance shut-down quits without asking
    expect(await again).toBe(true);
    expect(useRestoreDialogStore.getState().open).toBe(false);
  });
});
