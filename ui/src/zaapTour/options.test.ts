import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUpSettingsModel, type ModelSetup } from "../settings/testing/modelSetup";
import { settingsTimings } from "../settings/timings";
import { installTourOptions, loadTourOptions, resetTourOptions, useZaapTourOptions, writeTourOptions } from "./options";

let model: ModelSetup;
const entry = (id: string) => useZaapTourOptions.getState().entries[id];
const legacyKey = (account: string, id: string) => `pellmora.zaapTourOptions.v1.${account}.${id}`;
const saves = () => model.double.calls.filter((c) => c.cmd === "save_settings").map((c) => c.args as { resourceId: string; options: Record<string, unknown> });

beforeEach(() => {
  localStorage.clear();
  model = setUpSettingsModel();
  resetTourOptions();
  installTourOptions();
});
afterEach(() => vi.useRealTimers());

describe("the options kept by earlier versions", () => {
  it("are moved once into scopes that hold none of the five keys; every legacy key is removed", async () => {
    localStorage.setItem(legacyKey("u1", "9"), JSON.stringify({ spending: "balanced", order: [3, 1, 1], showDiscovered: true, aggression: "surrender", disconnectOnFinish: true }));
    localStorage.setItem(legacyKey("u1", "8"), JSON.stringify({ spending: "economic" }));
    localStorage.setItem(legacyKey("u1", "7"), "{not json");
    localStorage.setItem(legacyKey("u2", "9"), JSON.stringify({ spending: "economic" }));
    model.double.doc.zaap_tours["8"] = { disconnectOnFinish: false };
    await loadTourOptions("9");
    expect(entry("9")).toMatchObject({ status: "ready", options: { spending: "balanced", order: [3, 1], showDiscovered: true, aggression: "surrender", disconnectOnFinish: true } });
    expect(saves().map((s) => s.resourceId)).toEqual(["9"]);
    await loadTourOptions("8");
    expect(entry("8")!.options.spending).toBe("free");
    expect([legacyKey("u1", "9"), legacyKey("u1", "8"), legacyKey("u1", "7")].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);
    // another account's options wait for that account
    expect(localStorage.getItem(legacyKey("u2", "9"))).not.toBeNull();
  });

  it("a failed move fails the load and keeps the key for the next try", async () => {
    localStorage.setItem(legacyKey("u1", "9"), JSON.stringify({ spending: "balanced" }));
    model.double.fail("save_settings", "disk full");
    await loadTourOptions("9");
    expect(entry("9")).toMatchObject({ status: "failed", error: "Error: reprise des options du tour : 1 échec(s)" });
    expect(localStorage.getItem(legacyKey("u1", "9"))).not.toBeNull();
    await loadTourOptions("9");
    expect(entry("9")).toMatchObject({ status: "ready", options: { spending: "balanced" } });
    expect(localStorage.getItem(legacyKey("u1", "9"))).toBeNull();
  });
});

describe("the options store", () => {
  it("a write made while a load reads wins over that load", async () => {
    await loadTourOptions("9");
    model.double.hold();
    const reload = loadTourOptions("9", true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    writeTourOptions("9", { spending: "economic" });
    model.double.hold(false);
    await reload;
    expect(entry("9")!.options.spending).toBe("economic");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options).toMatchObject({ zaapTourSpending: "economic" });
  });

  it("a failed save reads the entry again; a failed reload keeps a ready entry", async () => {
    model.double.doc.zaap_tours["9"] = { zaapTourSpending: "balanced" };
    await loadTourOptions("9");
    model.double.fail("save_settings", "refused").fail("load_settings", "unreadable");
    writeTourOptions("9", { spending: "free" });
    expect(entry("9")!.options.spending).toBe("free");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs + 10));
    expect(entry("9")!.status).toBe("ready");
    await loadTourOptions("9", true);
    expect(entry("9")!.options.spending).toBe("balanced");
  });

  it("a write on an entry that is not ready changes nothing, and a new account drops every entry", async () => {
    writeTourOptions("9", { spending: "economic" });
    expect(entry("9")).toBeUndefined();
    await loadTourOptions("9");
    model.signIn("u2");
    expect(useZaapTourOptions.getState().entries).toEqual({});
  });
});
