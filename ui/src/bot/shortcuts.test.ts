import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { f8Binding, startShortcuts, type Registrar } from "./shortcuts";
import { resetBotStore, useBotStore } from "./store";
import { useStopDialogStore } from "./stop";

let calls: string[];
let registered: string[][];
let press: (p: { shortcut?: string; state?: string }) => void;
const fake: Registrar = {
  register: async (keys, onPress) => {
    registered.push(keys);
    press = onPress;
  },
  unregister: async (keys) => void registered.push(["-", ...keys]),
};

beforeEach(() => {
  calls = [];
  registered = [];
  setInvoke(async (cmd) => {
    calls.push(cmd);
    return null as never;
  });
  resetBotStore();
  useStopDialogStore.setState({ open: false, variant: null, pausedByFlow: false });
});
afterEach(() => {
  f8Binding.action = null;
});

describe("global shortcuts", () => {
  it("register F8 and F7, and their modified forms while running; act on key presses only", async () => {
    const stop = startShortcuts(fake);
    await vi.waitFor(() => expect(registered[0]).toEqual(["F8", "F7"]));
    const relaunches: number[] = [];
    f8Binding.action = () => relaunches.push(1);
    press({ shortcut: "F8", state: "Released" });
    press({ shortcut: "F8", state: "Pressed" });
    expect(relaunches).toEqual([1]); // stopped: the bound action
    useBotStore.getState().initExecution();
    useBotStore.getState().endLaunch();
    useBotStore.getState().setBotState("running");
    await vi.waitFor(() => expect(registered[1]).toEqual(["Shift+F8", "Shift+F7", "Control+F8", "Control+F7", "Alt+F8", "Alt+F7"]));
    press({ shortcut: "Control+F7", state: "Pressed" });
    expect(calls).toContain("bot_pause");
    useBotStore.getState().setBotState("paused");
    expect(registered[2]![0]).toBe("-");
    press({ shortcut: "F8", state: "Pressed" });
    expect(calls).toContain("bot_resume"); // paused, dialog closed: resume
    useBotStore.getState().setBotState("running");
    press({ shortcut: "Alt+F8", state: "Pressed" });
    expect(useStopDialogStore.getState().open).toBe(true); // running: asks for a stop
    useBotStore.getState().set({ stopRequested: true });
    useStopDialogStore.setState({ open: false });
    press({ shortcut: "F8", state: "Pressed" });
    expect(useStopDialogStore.getState().open).toBe(false); // a stop underway: nothing
    stop();
  });

  it("logs a failed registration", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const stop = startShortcuts({ register: async () => Promise.reject(new Error("no X11 grab")), unregister: async () => {} });
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("Failed to register F8:", expect.any(Error)));
    stop();
    warn.mockRestore();
  });
});
