import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import {
  defaultAppSettings,
  flushAppSettingsPatch,
  isNavigationComplete,
  keyboardModePreset,
  loadAppSettings,
  normalizeAppSettings,
  normalizeHotkey,
  scheduleAppSettingsPatch,
  updateAppSettings,
  useAppSettingsStore,
  type Hotkey,
  type NavigationSettings,
} from "./appSettings";
import { setUpSettingsModel } from "./testing/modelSetup";
import type { SettingsDouble } from "./testing/settingsDouble";
import { settingsTimings } from "./timings";
import { useSettingsWriteStatus } from "./writeStatus";

let double: SettingsDouble;
let signIn: (id: string | null) => void;
const appSaves = () => double.calls.filter((c) => c.cmd === "save_app_settings");

beforeEach(() => {
  ({ double, signIn } = setUpSettingsModel());
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("hotkeys and navigation", () => {
  const fallback: Hotkey = { modifiers: [], code: "KeyY", displayKey: "y" };
  const rows: [string, unknown, Hotkey | null][] = [
    ["null stays null", null, null],
    ["a full record as is", { modifiers: ["ctrl"], code: "F5", displayKey: "F5" }, { modifiers: ["ctrl"], code: "F5", displayKey: "F5" }],
    ["a letter", "b", { modifiers: [], code: "KeyB", displayKey: "b" }],
    ["an accented letter, first character only", "éx", { modifiers: [], code: "KeyÉ", displayKey: "é" }],
    ["a digit", "7", { modifiers: [], code: "Digit7", displayKey: "7" }],
    ["a sign", ";", { modifiers: [], code: ";", displayKey: ";" }],
    ["an empty text", "", fallback],
    ["a number", 5, fallback],
    ["a record without its shown key", { code: "KeyQ" }, fallback],
  ];
  it.each(rows)("normalizeHotkey: %s", (_what, v, expected) => {
    expect(normalizeHotkey(v, fallback)).toEqual(expected);
  });

  const nav = (change: Partial<NavigationSettings> = {}, keys: Partial<NavigationSettings["keys"]> = {}): NavigationSettings => {
    const d = defaultAppSettings().navigation;
    return { ...d, ...change, keys: { ...d.keys, ...keys } };
  };
  const complete: [string, NavigationSettings, boolean][] = [
    ["defaults", nav(), true],
    ["no highlight key", nav({ highlightKey: null }), false],
    ["no havresac key", nav({ havresacKey: null }), false],
    ["no creature key", nav({ modeCreatureKey: null }), true],
    ["swipe without an arrow", nav({}, { left: null }), true],
    ["keyboard without an arrow", nav({ mode: "keyboard" }, { left: null }), false],
    ["the keyboard preset", keyboardModePreset(), true],
  ];
  it.each(complete)("isNavigationComplete: %s", (_what, n, expected) => {
    expect(isNavigationComplete(n)).toBe(expected);
  });

  it("the keyboard preset keeps the other keys and moves the arrows to the digit row", () => {
    const preset = keyboardModePreset();
    expect(preset.keys).toEqual({
      top: { modifiers: [], code: "Digit9", displayKey: "ç" },
      bottom: { modifiers: [], code: "Minus", displayKey: ")" },
      left: { modifiers: [], code: "Equal", displayKey: "=" },
      right: { modifiers: [], code: "Period", displayKey: ":" },
    });
    expect({ ...preset, keys: null, mode: null }).toEqual({ ...defaultAppSettings().navigation, keys: null, mode: null });
  });
});

describe("load rules", () => {
  const rows: [string, unknown, (s: ReturnType<typeof normalizeAppSettings>) => unknown, unknown][] = [
    ["nothing saved", null, (s) => s, defaultAppSettings()],
    ["unknown placement", { display: { windowPlacement: "center" } }, (s) => s.display.windowPlacement, "top-left"],
    ["resolution as is", { display: { resolution: "1920x1080" } }, (s) => s.display.resolution, "1920x1080"],
    ["absent fields as null: inventory key default", { navigation: { inventoryKey: null } }, (s) => s.navigation.inventoryKey, { modifiers: [], code: "KeyN", displayKey: "n" }],
    ["world map key default", { navigation: { worldmapKey: null } }, (s) => s.navigation.worldmapKey?.code, "Semicolon"],
    ["highlight key unbound", { navigation: { highlightKey: null } }, (s) => s.navigation.highlightKey, null],
    ["creature key unbound", { navigation: { modeCreatureKey: null } }, (s) => s.navigation.modeCreatureKey, null],
    ["creature key absent", { navigation: {} }, (s) => s.navigation.modeCreatureKey?.code, "Digit5"],
    ["arrow as a letter", { navigation: { keys: { top: "z" } } }, (s) => s.navigation.keys.top?.code, "KeyZ"],
    ["restore choice unknown", { dofusRestore: { whenDofusOpen: "never", whenDofusOpenAtStart: "now" } }, (s) => s.dofusRestore, { whenDofusOpen: "ask", whenDofusOpenAtStart: "later" }],
    ["presence off", { discord: { presenceEnabled: false } }, (s) => s.discord.presenceEnabled, false],
    ["locale passed through", { locale: "pt" }, (s) => s.locale, "pt"],
    ["no locale", {}, (s) => "locale" in s, false],
  ];
  it.each(rows)("%s", (_what, raw, pick, expected) => {
    expect(pick(normalizeAppSettings(raw))).toEqual(expected);
  });
});

describe("updates", () => {
  it("never saves the defaults after a failed read, and never keeps them", async () => {
    double.doc.app = { schedule: { masterEnabled: true } };
    double.fail("load_app_settings", "❌ Lecture user_settings.json : EIO", 2);
    expect(await loadAppSettings()).toEqual(defaultAppSettings());
    expect(useAppSettingsStore.getState()).toMatchObject({ settings: null, loadError: "❌ Lecture user_settings.json : EIO" });
    await expect(updateAppSettings((c) => ({ ...c, discord: { presenceEnabled: false } }))).rejects.toContain("EIO");
    expect(appSaves()).toHaveLength(0);
    expect(double.doc.app).toEqual({ schedule: { masterEnabled: true } });
    expect(useSettingsWriteStatus.getState().byKey.app?.lastError).toContain("EIO");
  });

  it("runs one update at a time, each over a fresh read", async () => {
    double.hold();
    const a = updateAppSettings((c) => ({ ...c, schedule: { masterEnabled: true } }));
    const b = updateAppSettings((c) => ({ ...c, dofusSync: { pendingRestart: true } }));
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(0);
      expect(double.held.length).toBeLessThanOrEqual(1);
      double.releaseAll();
    }
    await Promise.all([a, b]);
    expect(double.doc.app).toMatchObject({ schedule: { masterEnabled: true }, dofusSync: { pendingRestart: true } });
    expect(useAppSettingsStore.getState().settings?.schedule.masterEnabled).toBe(true);
  });

  it("writes sections whole with their defaults filled", async () => {
    await updateAppSettings((c) => ({ ...c, locale: "de" }));
    expect(appSaves()[0]!.args.settings).toEqual({ ...defaultAppSettings(), locale: "de" });
  });

  it("refuses an update that leaves the navigation keys incomplete", async () => {
    await expect(updateAppSettings((c) => ({ ...c, navigation: { ...c.navigation, mode: "keyboard", keys: { ...c.navigation.keys, right: null } } }))).rejects.toThrow("navigation incomplete");
    expect(appSaves()).toHaveLength(0);
  });

  it("journals the changed sections, not the application's own", async () => {
    await updateAppSettings((c) => ({ ...c, dofusSync: { pendingRestart: true } }));
    expect(useJournalStore.getState().entries).toHaveLength(0);
    await updateAppSettings((c) => ({ ...c, display: { ...c.display, windowPlacement: "bottom-right" }, discord: { presenceEnabled: false } }));
    expect(useJournalStore.getState().entries[0]).toMatchObject({
      eventCode: "appSettingsChanged",
      message: "Réglages de l'application modifiés : Affichage du jeu, Présence Discord",
      detail: "Affichage du jeu, Présence Discord",
    });
  });
});

describe("the settings screen's field patch", () => {
  it("writes after 500 ms only the fields it changed, so a concurrent write survives", async () => {
    scheduleAppSettingsPatch({ display: { windowPlacement: "top-right" } });
    await vi.advanceTimersByTimeAsync(200);
    scheduleAppSettingsPatch({ display: { resolution: "1280x720" } });
    // the planning's switch, written meanwhile by another writer
    await updateAppSettings((c) => ({ ...c, schedule: { masterEnabled: true } }));
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs - 1);
    expect(appSaves()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(appSaves()).toHaveLength(2);
    expect(double.doc.app).toMatchObject({ display: { windowPlacement: "top-right", resolution: "1280x720" }, schedule: { masterEnabled: true } });
  });

  it("flushes on demand; a failed save keeps its fields for the next change", async () => {
    double.fail("save_app_settings", "❌ tempfile : full");
    scheduleAppSettingsPatch({ discord: { presenceEnabled: false } });
    await expect(flushAppSettingsPatch()).rejects.toBe("❌ tempfile : full");
    scheduleAppSettingsPatch({ dofusRestore: { whenDofusOpen: "quit" } });
    await flushAppSettingsPatch();
    expect(double.doc.app).toMatchObject({ discord: { presenceEnabled: false }, dofusRestore: { whenDofusOpen: "quit" } });
  });

  it("drops a patch whose account changed before it fired", async () => {
    scheduleAppSettingsPatch({ discord: { presenceEnabled: false } });
    signIn("u2");
    await vi.advanceTimersByTimeAsync(settingsTimings.appMs);
    expect(appSaves()).toHaveLength(0);
  });
});
