import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeHooks, handleCloseRequest } from "../boot/closeHandler";
import { createI18n } from "../i18n";
import { scheduleAppSettingsPatch, useAppSettingsStore } from "./appSettings";
import { installEntityActivityStore, useEntityActivityStore } from "./entityActivity";
import { loadSettings, onSettingsChanged, saveSettings, scheduleSettingsSave, settingsEditorRegistry } from "./entitySettings";
import { flushAllSettingsWrites, installSettingsModel, onSettingsRefreshed } from "./lifecycle";
import { SettingsSaveStatus } from "./SettingsSaveStatus";
import { setUpSettingsModel } from "./testing/modelSetup";
import type { SettingsDouble } from "./testing/settingsDouble";
import { settingsTimings } from "./timings";

let double: SettingsDouble;
let signIn: (id: string | null) => void;
const i18n = createI18n("fr");

beforeEach(() => {
  ({ double, signIn } = setUpSettingsModel(i18n));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const badge = (props: Parameters<typeof SettingsSaveStatus>[0]) =>
  render(
    <I18nextProvider i18n={i18n}>
      <SettingsSaveStatus {...props} />
    </I18nextProvider>,
  );

describe("the save badge", () => {
  it('shows "Sauvegardé" for 2 s after a save made while it is shown', async () => {
    badge({ type: "sequence", id: "s1" });
    await act(async () => {
      vi.advanceTimersByTime(5);
      await saveSettings("sequence", "s1", { endSale: true });
    });
    expect(screen.getByTestId("settings-save-status").textContent).toBe("Sauvegardé");
    await act(async () => void vi.advanceTimersByTime(settingsTimings.savedBadgeMs));
    expect(screen.queryByTestId("settings-save-status")).toBeNull();
  });

  it("shows the backend's failure as text, and its retry writes the same record again", async () => {
    double.fail("save_settings", '❌ mkdir : <b>"/data/u1" is a file</b>');
    badge({ type: "circuit", id: "c1" });
    await act(async () => void (await saveSettings("circuit", "c1", { endSale: true }).catch(() => undefined)));
    const status = screen.getByTestId("settings-save-status");
    expect(status.dataset.state).toBe("save-failed");
    expect(screen.getByTestId("settings-save-error").textContent).toBe('Réglages non enregistrés : ❌ mkdir : <b>"/data/u1" is a file</b>');
    expect(status.querySelector("b")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByTestId("settings-save-retry"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(double.doc.circuits.c1).toMatchObject({ endSale: true });
    expect(screen.getByTestId("settings-save-status").dataset.state).toBe("saved");
  });

  it("shows a failed read with a retry that reads again", async () => {
    double.fail("load_settings", "❌ Parse user_settings.json : EOF");
    badge({ type: "dungeon", id: "12" });
    await act(async () => void (await loadSettings("dungeon", "12")));
    expect(screen.getByTestId("settings-save-status").dataset.state).toBe("read-failed");
    await act(async () => {
      fireEvent.click(screen.getByTestId("settings-save-retry"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.queryByTestId("settings-save-status")).toBeNull();
  });

  it("shows the application settings' failed read", async () => {
    double.fail("load_app_settings", "❌ Lecture user_settings.json : EACCES");
    badge({ app: true });
    await act(async () => void (await useAppSettingsStore.getState().failed("❌ Lecture user_settings.json : EACCES")));
    expect(screen.getByTestId("settings-save-error").textContent).toContain("EACCES");
  });
});

describe("page life", () => {
  it("writes pending settings before the final flush of a close", async () => {
    const order: string[] = [];
    const saved = { ...closeHooks };
    installSettingsModel(async () => () => {});
    closeHooks.flushForQuit = async () => void order.push(`cloud:${JSON.stringify(double.doc.sequences.s1 ?? null)}`);
    scheduleSettingsSave("sequence", "s1", { endSale: true });
    scheduleAppSettingsPatch({ discord: { presenceEnabled: false } });
    const destroy = vi.fn(async () => undefined);
    const closing = handleCloseRequest(destroy);
    await vi.advanceTimersByTimeAsync(0);
    await closing;
    Object.assign(closeHooks, { ...saved, flushSettings: closeHooks.flushSettings });
    expect(order).toEqual(['cloud:{"endSale":true}']);
    expect(double.doc.app).toMatchObject({ discord: { presenceEnabled: false } });
    expect(destroy).toHaveBeenCalled();
  });

  it("on settings:refreshed flushes each open editor before reloading it, re-reads the application settings and notifies", async () => {
    const steps: string[] = [];
    settingsEditorRegistry.register("sequence", "s1", { flush: () => void steps.push("flush"), reload: () => void steps.push("reload") });
    onSettingsChanged(() => steps.push("changed"));
    double.doc.app = { locale: "es" };
    await onSettingsRefreshed();
    expect(steps).toEqual(["flush", "reload", "changed"]);
    expect(useAppSettingsStore.getState().settings?.locale).toBe("es");
  });

  it("waits for every key when signing out", async () => {
    scheduleSettingsSave("sequence", "a", { endSale: true });
    scheduleSettingsSave("circuit", "b", { endSale: true }, {}, settingsTimings.circuitMs);
    await flushAllSettingsWrites();
    expect(Object.keys(double.doc.sequences)).toEqual(["a"]);
    expect(Object.keys(double.doc.circuits)).toEqual(["b"]);
  });
});

describe("entity activity", () => {
  it("tells per entity what its stored settings do, reloads on changes and empties on an account switch", async () => {
    double.doc.global = { harvestEnabled: false };
    double.doc.sequences = { s1: { travelMode: "camping" }, s2: { travelMode: "camping", campingMapId: "5", combat: { enabled: true } } };
    installEntityActivityStore();
    await useEntityActivityStore.getState().load();
    const store = useEntityActivityStore.getState();
    expect(store.activityOf("sequence", "s1")).toEqual({ harvest: false, combat: false, campMissing: true });
    expect(store.activityOf("sequence", "s2")).toEqual({ harvest: false, combat: true, campMissing: false });
    expect(store.isSavedCampMissing("s1")).toBe(true);
    expect(store.isSavedCampMissing("unknown")).toBe(false);
    await saveSettings("sequence", "s1", { travelMode: "camping", campingMapId: "9" });
    await vi.advanceTimersByTimeAsync(0);
    expect(useEntityActivityStore.getState().isSavedCampMissing("s1")).toBe(false);
    double.hold();
    signIn("u2");
    expect(useEntityActivityStore.getState().scopes).toEqual({});
    double.hold(false);
  });
});
