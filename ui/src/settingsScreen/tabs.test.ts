import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../stores/app";
import { openSettings, settingsTabRegistry, shownTab } from "./tabRegistry";

describe("the settings tabs", () => {
  beforeEach(() => useAppStore.getState().closeOverlay());

  it("are offered in their order, the remote-control tab waiting for its panel", () => {
    expect(settingsTabRegistry.entries().map((e) => [e.id, e.labelKey])).toEqual([
      ["general", "settings.tabs.general"],
      ["account", "settings.tabs.account"],
      ["notifications", "settings.tabs.notifications"],
      ["remote", "settings.tabs.remote"],
      ["usage", "settings.tabs.usage"],
      ["proxy", "settings.tabs.proxy"],
    ]);
  });

  it("a panel registered later fills its tab and tells the screen", () => {
    const before = settingsTabRegistry.version();
    let told = 0;
    const stop = settingsTabRegistry.subscribe(() => void told++);
    const Remote = () => null;
    settingsTabRegistry.register("remote", Remote);
    stop();
    expect(settingsTabRegistry.entries().find((e) => e.id === "remote")?.Panel).toBe(Remote);
    expect([told, settingsTabRegistry.version() > before]).toEqual([1, true]);
  });

  it.each([
    ["proxy", "proxy"],
    ["permissions", "general"],
    ["", "general"],
  ])("openSettings(%j) opens the screen on %s", (asked, tab) => {
    openSettings(asked);
    expect([useAppStore.getState().activeOverlay, useAppStore.getState().settingsTab, shownTab(asked)]).toEqual(["settings", tab, tab]);
  });
});
