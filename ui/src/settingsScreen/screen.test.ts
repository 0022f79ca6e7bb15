// The settings screen's saves and pushes over the settings double, the Discord texts and link,
// and the notification choices against a stand-in of the maker's service.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUpSettingsModel } from "../settings/testing/modelSetup";
import type { SettingsDouble } from "../settings/testing/settingsDouble";
import { settingsTimings } from "../settings/timings";
import { useSettingsSavedStore } from "../settings/writeStatus";
import { setToken } from "../service/http";
import { useAccountStore } from "../stores/account";
import { cutText, linkAddress, presenceTexts } from "./discord";
import { mayResize, parseDisplayChoices, pushBindings, resizeStatus, WindowResizer, type BindingsDeps } from "./generalActions";
import { withSlotKey } from "./keyCapture";
import { acceptServiceChoices, choiceTimings, cleanChoices, resetNotificationChoicesForTests, saveNotificationChoice, shownChannel, shownPrivate } from "./notificationChoices";
import { editSettings, openScreenSettings, useScreenSettings } from "./screenState";

let double: SettingsDouble;
const appSaves = () => double.calls.filter((c) => c.cmd === "save_app_settings");

describe("the screen's saves", () => {
  beforeEach(async () => {
    ({ double } = setUpSettingsModel());
    await openScreenSettings();
  });
  afterEach(() => vi.useRealTimers());

  it("a cleared inventory key never saves; setting it again saves the whole record, other writers' fields kept", async () => {
    editSettings((s) => ({ ...s, navigation: withSlotKey(s.navigation, "inventoryKey", null) }));
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs * 4);
    expect(appSaves()).toEqual([]);
    editSettings((s) => ({ ...s, display: { ...s.display, windowPlacement: "bottom-right" } }));
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs * 4);
    expect(appSaves()).toEqual([]);
    editSettings((s) => ({ ...s, navigation: withSlotKey(s.navigation, "inventoryKey", { modifiers: [], code: "KeyI", displayKey: "i" }) }));
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs - 1);
    expect(appSaves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs);
    expect(appSaves()).toHaveLength(1);
    const saved = (appSaves()[0]!.args as { settings: Record<string, any> }).settings;
    expect(saved.navigation.inventoryKey).toEqual({ modifiers: [], code: "KeyI", displayKey: "i" });
    expect(saved.display.windowPlacement).toBe("bottom-right");
    expect(useSettingsSavedStore.getState().lastSavedAt).not.toBeNull();
  });

  it("never writes the game-sync mark nor the language that another writer stored meanwhile", async () => {
    await double.invoke("save_app_settings", { settings: { ...useScreenSettings.getState().settings, dofusSync: { pendingRestart: true }, locale: "de" } });
    editSettings((s) => ({ ...s, display: { ...s.display, resolution: "1280x720" } }));
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs * 2);
    const saved = (appSaves().at(-1)!.args as { settings: Record<string, any> }).settings;
    expect(saved).toMatchObject({ dofusSync: { pendingRestart: true }, locale: "de", display: { resolution: "1280x720" } });
  });
});

describe("the general tab's pushes", () => {
  const deps = (answer: unknown, running: boolean) => {
    const d: BindingsDeps & { saved: number; restart: number } = {
      saved: 0,
      restart: 0,
      write: async () => answer,
      gameRunning: async () => running,
      markSaved: () => void d.saved++,
      setPendingRestart: async () => void d.restart++,
    };
    return d;
  };
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));

  it.each([
    ["a success with the game running", { success: true }, true, true, 1, 1],
    ["a success with the game closed", { success: true }, false, true, 1, 0],
    ["a refusal answered as a value", { success: false, modifiedFiles: [], dofusRunning: false, error: "Shared/dofus.json introuvable" }, true, false, 0, 0],
    ["a malformed answer", null, true, false, 0, 0],
  ])("%s", async (_name, answer, running, ok, saved, restart) => {
    const d = deps(answer, running);
    const nav = (await import("../settings/appSettings")).defaultAppSettings().navigation;
    expect(await pushBindings(nav, d)).toBe(ok);
    expect([d.saved, d.restart]).toEqual([saved, restart]);
  });

  it("a refused push logs its reason", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const nav = (await import("../settings/appSettings")).defaultAppSettings().navigation;
    await pushBindings(nav, deps({ success: false, error: "Shared/dofus.json introuvable" }, false));
    expect(warn).toHaveBeenCalledWith("⚠️ Auto-push navigation → Dofus échoué :", "Shared/dofus.json introuvable");
  });

  it.each([
    ["stopped, nothing pending, game running", "stopped", false, true, true],
    ["a run is active", "running", false, true, false],
    ["a launch is pending", "stopped", true, true, false],
    ["the game is closed", "stopped", false, false, false],
  ])("the game window is resized when %s: %s", (_name, bot, pending, game, expected) => {
    expect(mayResize(bot as string, pending as boolean, game as boolean)).toBe(expected);
  });

  it("resizes one at a time; asks meanwhile collapse into one with the latest resolution and the largest wait", async () => {
    const calls: [string, number | null][] = [];
    let release!: () => void;
    const resizer = new WindowResizer((r, w) => {
      calls.push([r, w]);
      return calls.length === 1 ? new Promise((ok) => (release = () => ok({ status: "resized" }))) : Promise.resolve({ status: "resized" });
    });
    const first = resizer.request("1280x720", null);
    void resizer.request("1600x900", 5);
    void resizer.request("1920x1080", 2);
    release();
    await first;
    expect(calls).toEqual([["1280x720", null], ["1920x1080", 5]]);
  });

  it("reads the resolution choices and the resize status strictly", () => {
    expect(parseDisplayChoices({ recommended: { width: 1280, height: 720 }, choices: [{ width: 1920, height: 1080, ratio: "16:9" }, { width: -1, height: 3 }], savedTooBig: true })).toEqual({
      recommended: { width: 1280, height: 720 },
      choices: [{ width: 1920, height: 1080, ratio: "16:9" }],
      savedTooBig: true,
      noSizeFits: false,
    });
    expect(parseDisplayChoices({ choices: "none" })).toBeNull();
    expect(["resized", "unchanged", "noWindow", "exploded", undefined].map((status) => resizeStatus({ status }))).toEqual(["resized", "unchanged", "noWindow", "failed", "failed"]);
  });
});

describe("Discord", () => {
  it.each([
    ["40 characters for a limit of 32", "a".repeat(40), 32, `${"a".repeat(31)}…`],
    ["exactly at the limit", "b".repeat(32), 32, "b".repeat(32)],
    ["emoji count as one character and are never split", `${"😀".repeat(33)}`, 32, `${"😀".repeat(31)}…`],
  ])("a presence text: %s", (_name, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });

  it("hands the five texts in their limits", () => {
    const texts = presenceTexts((k) => (k.endsWith("joinDiscord") ? "j".repeat(40) : "t".repeat(200)));
    expect(Object.fromEntries(Object.entries(texts).map(([k, v]) => [k, [...v].length]))).toEqual({ harvesting: 128, paused: 128, tagline: 128, joinDiscord: 32, visitSite: 32 });
  });

  it("links through the site page with the code and the interface language", () => {
    const url = new URL(linkAddress("c0de&x", "fr"));
    expect([url.pathname, url.searchParams.get("code"), url.searchParams.get("locale")]).toEqual(["/auth/link-discord-app", "c0de&x", "fr"]);
  });
});

describe("the notification choices", () => {
  const puts: unknown[] = [];
  let answers: (() => Response)[] = [];
  beforeEach(() => {
    resetNotificationChoicesForTests();
    localStorage.clear();
    puts.length = 0;
    answers = [];
    useAccountStore.getState().setUser({ id: "u1", email: "u1@example.com", role: "user" });
    useAccountStore.getState().setDiscordLinked(true);
    useAccountStore.getState().setNotificationChoices({ sessionRecap: "email" });
    setToken("t");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      puts.push({ method: init.method, body: JSON.parse(String(init.body)) });
      return answers.shift()!();
    });
  });
  afterEach(() => vi.unstubAllGlobals());
  const ok = (choices: unknown) => () => new Response(JSON.stringify({ choices }), { status: 200 });
  const fail = () => new Response(JSON.stringify({ error: "boom" }), { status: 500 });

  it.each([
    ["a stored choice", "sessionRecap", { sessionRecap: "email" }, true, "email"],
    ["Discord while unlinked falls back to e-mail", "sessionRecap", { sessionRecap: "discord" }, false, "email"],
    ["no choice, Discord linked", "sessionWaiting", {}, true, "discord"],
    ["no choice, Discord unlinked", "sessionWaiting", {}, false, "email"],
    ["sales default to none", "auctionSales", {}, true, "none"],
    ["an unknown value is the default", "sessionRecap", { sessionRecap: "pigeon" }, null, "email"],
  ] as const)("%s", (_name, kind, choices, linked, expected) => {
    expect(shownChannel(kind, cleanChoices(choices), linked)).toBe(expected);
  });

  it.each([
    ["no choice, linked", {}, true, { mode: "discord", copyToDiscord: false }],
    ["no choice, unlinked", {}, false, { mode: "auto", copyToDiscord: false }],
    ["Discord while unlinked", { privateMessages: { mode: "discord", copyToDiscord: false } }, false, { mode: "auto", copyToDiscord: false }],
    ["automatic with the copy", { privateMessages: { mode: "auto", copyToDiscord: true } }, true, { mode: "auto", copyToDiscord: true }],
  ] as const)("private messages: %s", (_name, choices, linked, expected) => {
    expect(shownPrivate(cleanChoices(choices), linked)).toEqual(expected);
  });

  it("saves one after another; the service's answer becomes the choice, a failure brings the previous one back", async () => {
    answers = [ok({ sessionRecap: "discord" }), fail];
    const first = saveNotificationChoice("sessionRecap", "discord");
    expect(useAccountStore.getState().notificationChoices).toEqual({ sessionRecap: "discord" });
    expect(await first).toBe(true);
    expect(puts).toEqual([{ method: "PUT", body: { patch: { sessionRecap: "discord" } } }]);
    expect(JSON.parse(localStorage.getItem("pellmora.notificationChoices.u1")!)).toEqual({ sessionRecap: "discord" });
    expect(await saveNotificationChoice("sessionWaiting", "none")).toBe(false);
    expect(useAccountStore.getState().notificationChoices).toEqual({ sessionRecap: "discord" });
  });

  it("choices from the account data wait 30 s after the last change", async () => {
    answers = [ok({ sessionRecap: "none" })];
    const t0 = 1_000_000;
    await saveNotificationChoice("sessionRecap", "none", () => t0);
    expect(acceptServiceChoices({ sessionRecap: "email" }, t0 + choiceTimings.quietMs - 1)).toBe(false);
    expect(useAccountStore.getState().notificationChoices).toEqual({ sessionRecap: "none" });
    expect(acceptServiceChoices({ sessionRecap: "email" }, t0 + choiceTimings.quietMs)).toBe(true);
  });

  it("fails at once without an account or while the choices are unknown", async () => {
    useAccountStore.getState().setNotificationChoices(null);
    expect(await saveNotificationChoice("sessionRecap", "none")).toBe(false);
    expect(puts).toEqual([]);
  });
});
