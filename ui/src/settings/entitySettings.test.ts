import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendHooks } from "../api/backend";
import { useJournalStore } from "../journal/store";
import {
  deleteSettings,
  entitySettingsWritesSettled,
  flushScheduledSettingsSave,
  loadSettings,
  notifySettingsChanged,
  onSettingsChanged,
  resetMemberSettings,
  resetSequenceSettings,
  retryFailedSave,
  retryLoadSettings,
  saveSettings,
  scheduleSettingsSave,
  settingsEditorRegistry,
  settingsHooks,
  settingsWritesSettled,
  updateEntitySettings,
  writeNewCircuitSettings,
  writeSequenceWorldDefaults,
} from "./entitySettings";
import { flushAllSettingsWrites } from "./lifecycle";
import { huntOptionsToStored, mergeWithDefaults, toStoredSettings } from "./records";
import { setUpSettingsModel } from "./testing/modelSetup";
import type { SettingsDouble } from "./testing/settingsDouble";
import { settingsTimings } from "./timings";
import { useSettingsSavedStore, useSettingsWriteStatus } from "./writeStatus";

let double: SettingsDouble;
let signIn: (id: string | null) => void;
const saves = () => double.calls.filter((c) => c.cmd === "save_settings");
const statusOf = (key: string) => useSettingsWriteStatus.getState().byKey[key];

beforeEach(() => {
  ({ double, signIn } = setUpSettingsModel());
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  settingsHooks.scheduleFlush = () => {};
});

describe("debounced saves", () => {
  const delays: [string, number, "sequence" | "circuit" | "circuit_sequence" | "dungeon" | "zaap_tour"][] = [
    ["sequence panel", settingsTimings.panelMs, "sequence"],
    ["dungeon panel", settingsTimings.panelMs, "dungeon"],
    ["zaap tour", settingsTimings.zaapTourMs, "zaap_tour"],
    ["circuit settings", settingsTimings.circuitMs, "circuit"],
    ["member map filter", settingsTimings.memberMapFilterMs, "circuit_sequence"],
  ];
  it.each(delays)("%s waits %i ms after the last change", async (_what, delay, type) => {
    expect([800, 500, 400]).toContain(delay);
    scheduleSettingsSave(type, "e1", { endSale: true }, {}, delay);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(saves()).toHaveLength(0);
    expect(statusOf(`${type}:e1`)?.scheduled).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(1);
    expect(statusOf(`${type}:e1`)).toMatchObject({ scheduled: false, inFlight: 0, lastError: null });
  });

  it("replaces a pending save with a newer one, and the newer delay starts over", async () => {
    const saved = vi.fn();
    scheduleSettingsSave("sequence", "s1", { loopCount: 4 }, { onSaved: saved });
    await vi.advanceTimersByTimeAsync(700);
    scheduleSettingsSave("sequence", "s1", { loopCount: 9 }, { onSaved: saved });
    await vi.advanceTimersByTimeAsync(700);
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(saves().map((c) => (c.args.options as { loopCount: number }).loopCount)).toEqual([9]);
    expect(saved).toHaveBeenCalledTimes(1);
  });

  it("flushes at once on demand, and settling waits for it", async () => {
    scheduleSettingsSave("dungeon", "d1", { endSale: true });
    const settled = settingsWritesSettled("dungeon", "d1");
    await vi.advanceTimersByTimeAsync(0);
    expect(await settled).toEqual([]);
    expect(double.doc.dungeons.d1).toMatchObject({ endSale: true });
    await flushScheduledSettingsSave("dungeon", "d1"); // nothing pending any more
    expect(saves()).toHaveLength(1);
  });
});

describe("ordering of one key's saves", () => {
  it("stores five quick hunt saves in click order, one at a time, whatever order the answers come in", async () => {
    double.hold();
    const clicks = (["ask", "give_up", "retry", "ask", "give_up"] as const).map((onStuck) =>
      saveSettings("hunt", "h1", huntOptionsToStored({ aggression: "fight", finalFight: "fight", onStuck, openChest: true, disconnectOnFinish: false })),
    );
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(0);
      // never two writes of the key in flight: the chain issues the next after the previous ended
      expect(double.held.length).toBeLessThanOrEqual(1);
      double.release(double.held.length - 1);
    }
    await Promise.all(clicks);
    expect(saves().map((c) => (c.args.options as { huntOnStuck: string }).huntOnStuck)).toEqual(["ask", "give_up", "retry", "ask", "give_up"]);
    expect(double.doc.hunts.h1).toEqual({ aggression: "fight", huntFinalFight: "fight", huntOnStuck: "give_up", huntOpenChest: true, disconnectOnFinish: false });
  });

  it("keeps both the map filter and the panel change when the filter's updater runs between two panel saves", async () => {
    const panel = mergeWithDefaults({}, "circuit_sequence");
    double.hold();
    const first = saveSettings("circuit_sequence", "c1_s1", toStoredSettings({ ...panel, endSale: true }, "circuit_sequence"));
    let seen: boolean | undefined;
    const filter = updateEntitySettings("circuit_sequence", "c1_s1", (current) => {
      seen = current.endSale;
      return { ...current, disabledMapIds: ["5"], manualDisabledMapIds: ["5"], manualEnabledMapIds: [] };
    });
    const second = saveSettings("circuit_sequence", "c1_s1", toStoredSettings({ ...panel, endSale: true, loopMode: false, loopCount: 7, disabledMapIds: ["5"] }, "circuit_sequence"));
    for (let i = 0; i < 12; i++) {
      await vi.advanceTimersByTimeAsync(0);
      double.releaseAll();
    }
    await Promise.all([first, filter, second]);
    expect(seen).toBe(true);
    expect(double.doc.circuit_sequences.c1_s1).toMatchObject({ endSale: true, loopCount: 7, disabledMapIds: ["5"], manualDisabledMapIds: ["5"], manualEnabledMapIds: [] });
  });

  it("fails a save whose own read fails, leaving the stored map gestures alone", async () => {
    double.doc.sequences.s1 = { manualDisabledMapIds: ["3"], disabledMapIds: ["3"] };
    double.fail("load_settings", "❌ lecture impossible");
    await expect(saveSettings("sequence", "s1", { endSale: true })).rejects.toBe("❌ lecture impossible");
    expect(saves()).toHaveLength(0);
    await saveSettings("sequence", "s1", { endSale: true });
    expect(double.doc.sequences.s1).toEqual({ endSale: true, manualDisabledMapIds: ["3"] });
  });

  it("saves nothing for a key whose read failed until a read succeeds", async () => {
    double.doc.sequences.s1 = { loopMode: false, loopCount: 12 };
    double.fail("load_settings", "❌ Parse user_settings.json : bad");
    expect(await loadSettings("sequence", "s1")).toEqual({});
    expect(statusOf("sequence:s1")?.readError).toBe("❌ Parse user_settings.json : bad");
    // the panel now shows the defaults: neither its debounced nor a direct save may write them
    scheduleSettingsSave("sequence", "s1", toStoredSettings(mergeWithDefaults({}), "sequence"));
    await vi.advanceTimersByTimeAsync(settingsTimings.panelMs);
    await expect(saveSettings("sequence", "s1", { loopCount: 3 })).rejects.toThrow("bad");
    expect(saves()).toHaveLength(0);
    expect(await settingsWritesSettled("sequence", "s1")).toEqual(["sequence:s1"]);
    const reload = vi.fn();
    settingsEditorRegistry.register("sequence", "s1", { flush: () => {}, reload });
    expect(await retryLoadSettings("sequence", "s1")).toBe(true);
    expect(reload).toHaveBeenCalled();
    await saveSettings("sequence", "s1", { loopMode: false, loopCount: 13 });
    expect(double.doc.sequences.s1).toMatchObject({ loopCount: 13 });
  });

  it("still lets a reset replace an entry whose read failed", async () => {
    double.doc.sequences.s1 = { endSale: true };
    double.fail("load_settings", "❌ illisible");
    await loadSettings("sequence", "s1");
    await resetSequenceSettings("s1", 5);
    expect(double.doc.sequences.s1).toEqual({ harvestEnabled: true, combat: expect.objectContaining({ enabled: true }) });
  });
});

describe("accounts", () => {
  it("writes a save pending at sign-out into the account that made it", async () => {
    scheduleSettingsSave("sequence", "s1", { endSale: true });
    await vi.advanceTimersByTimeAsync(300);
    await flushAllSettingsWrites(); // the sign-out step
    signIn("u2");
    await vi.advanceTimersByTimeAsync(settingsTimings.panelMs);
    expect(double.documents.get("u1")?.sequences.s1).toMatchObject({ endSale: true });
    expect(double.documents.get("u2")?.sequences.s1).toBeUndefined();
  });

  it("drops, and logs, a save that fires after the account changed", async () => {
    scheduleSettingsSave("sequence", "s1", { endSale: true });
    signIn("u2");
    await vi.advanceTimersByTimeAsync(settingsTimings.panelMs);
    expect(saves()).toHaveLength(0);
    expect(double.documents.get("u2")?.sequences.s1).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining("le compte a changé"));
  });

  it("drops the saves of the old account still in the chain or between their read and their write", async () => {
    double.hold();
    const first = saveSettings("circuit", "c1", { endSale: true });
    const second = saveSettings("circuit", "c1", { endSale: false });
    const outcomes = Promise.allSettled([first, second]);
    await vi.advanceTimersByTimeAsync(0);
    expect(double.heldCommands()).toEqual(["load_settings"]); // the first read, answered after the switch
    signIn("u2");
    double.releaseAll();
    await vi.advanceTimersByTimeAsync(0);
    double.releaseAll();
    const [a, b] = await outcomes;
    expect([a.status, b.status]).toEqual(["rejected", "rejected"]);
    expect(saves()).toHaveLength(0);
  });
  it("never retries a failed save of the old account into the new one", async () => {
    double.fail("save_settings", "❌ write tempfile : ENOSPC");
    await expect(saveSettings("sequence", "s1", { endSale: true })).rejects.toContain("ENOSPC");
    signIn("u2");
    await retryFailedSave("sequence", "s1");
    expect(double.documents.get("u2")?.sequences.s1).toBeUndefined();
    signIn("u1");
    await retryFailedSave("sequence", "s1"); // forgotten once refused
    expect(double.documents.get("u1")?.sequences.s1).toBeUndefined();
  });
});

describe("settling, failures and hooks", () => {
  it("answers the keys whose last save failed, members of the entity included", async () => {
    double.fail("save_settings", "❌ rename tempfile → settings : busy", 1, (a) => a.resourceId === "c1_s1");
    await saveSettings("sequence", "s1", { endSale: true });
    await expect(saveSettings("circuit_sequence", "c1_s1", { endSale: true })).rejects.toContain("busy");
    expect(await settingsWritesSettled("sequence", "s1")).toEqual([]);
    expect(await entitySettingsWritesSettled("sequence", "s1")).toEqual(["circuit_sequence:c1_s1"]);
    expect(await entitySettingsWritesSettled("circuit", "c1")).toEqual(["circuit_sequence:c1_s1"]);
    expect(await entitySettingsWritesSettled("circuit", "c2")).toEqual([]);
    await saveSettings("circuit_sequence", "c1_s1", { endSale: false });
    expect(await entitySettingsWritesSettled("sequence", "s1")).toEqual([]);
  });

  it("asks open editors to flush before waiting, ignoring their failures; the delete hook waits too", async () => {
    const flushes: string[] = [];
    settingsEditorRegistry.register("circuit", "c1", { flush: () => { flushes.push("a"); throw new Error("x"); }, reload: () => {} });
    settingsEditorRegistry.register("circuit", "c1", { flush: async () => { flushes.push("b"); await saveSettings("circuit", "c1", { endSale: true }); }, reload: () => {} });
    settingsEditorRegistry.register("circuit_sequence", "c1_s9", { flush: () => void flushes.push("member"), reload: () => {} });
    await backendHooks.settingsWritesSettled("circuit", "c1");
    expect(flushes.sort()).toEqual(["a", "b", "member"]);
    expect(double.doc.circuits.c1).toMatchObject({ endSale: true });
  });

  it("after each successful save or delete: the cloud copy, the change notification and the saved mark", async () => {
    const flush = vi.fn();
    const changed = vi.fn();
    settingsHooks.scheduleFlush = flush;
    const stop = onSettingsChanged(changed);
    await saveSettings("dungeon", "7", { endSale: true });
    expect(useSettingsSavedStore.getState().lastSavedAt).not.toBeNull();
    await deleteSettings("dungeon", "7");
    double.fail("save_settings", "❌ non");
    await expect(saveSettings("dungeon", "7", { endSale: false })).rejects.toBe("❌ non");
    expect([flush.mock.calls.length, changed.mock.calls.length]).toEqual([2, 2]);
    expect(double.deletions).toEqual(["dungeon:7"]);
    expect(double.doc.dungeons["7"]).toBeUndefined();
    stop();
    notifySettingsChanged();
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it("a hunt save does not show the saved mark", async () => {
    await saveSettings("hunt", "h1", { huntOnStuck: "ask" });
    expect(useSettingsSavedStore.getState().lastSavedAt).toBeNull();
  });

  it("a delete drops the key's pending debounced save", async () => {
    scheduleSettingsSave("sequence", "s1", { endSale: true });
    await deleteSettings("sequence", "s1");
    await vi.advanceTimersByTimeAsync(settingsTimings.panelMs);
    expect(saves()).toHaveLength(0);
  });

  it("initial writes never fail their caller but show on the key, and read nothing first", async () => {
    double.fail("save_settings", "❌ mkdir : denied");
    await expect(writeSequenceWorldDefaults("s2", 3)).resolves.toBeUndefined();
    expect(statusOf("sequence:s2")?.lastError).toBe("❌ mkdir : denied");
    expect(console.error).toHaveBeenCalledWith("Échec de l'écriture des réglages initiaux (sequence) :", "❌ mkdir : denied");
    await writeSequenceWorldDefaults("s2", 3);
    await writeSequenceWorldDefaults("s3", 1); // the main world gets no entry
    await writeNewCircuitSettings("c9");
    expect(double.calls.filter((c) => c.cmd === "load_settings")).toHaveLength(0);
    expect(double.doc.sequences).toEqual({ s2: { harvestEnabled: true, combat: expect.objectContaining({ enabled: true }) } });
    expect(double.doc.circuits.c9).toMatchObject({ transportStrategy: "3", optimizedPath: true });
    expect(statusOf("sequence:s2")?.lastError).toBeNull();
    expect(useJournalStore.getState().entries).toHaveLength(0);
  });

  it("resets a sequence to its world's initial entry and a member to nothing", async () => {
    double.doc.sequences.s1 = { endSale: true };
    double.doc.circuit_sequences.c1_s1 = { endSale: true };
    await resetSequenceSettings("s1", 2);
    await resetMemberSettings("c1", "s1");
    expect(double.doc.sequences.s1).toEqual({ harvestEnabled: true, combat: expect.objectContaining({ enabled: true }) });
    expect(double.doc.circuit_sequences.c1_s1).toBeUndefined();
    double.fail("delete_settings", "❌ non");
    await expect(resetMemberSettings("c1", "s1")).rejects.toBe("❌ non");
    expect(console.error).toHaveBeenCalledWith("❌ Échec reset settings membre:", "❌ non");
  });

  it("cleans every outgoing record by the row rules before it is sent", async () => {
    await saveSettings("sequence", "s1", { loopCount: 12.5, campingReactionVariance: 1e12, guildChestTab: 9, disabledMapIds: [3, 3, 1], combatMode: "manual", autoSell: true, unknown: 1 });
    expect(saves()[0]!.args.options).toEqual({
      loopCount: 13, campingReactionVariance: 100, guildChestTab: 1, disabledMapIds: ["1", "3"], aggression: "manual", sale: expect.objectContaining({ enabled: true }),
    });
  });
});

describe("journal of changes", () => {
  it("names the changed settings once each, and nothing when nothing changed", async () => {
    double.doc.sequences.s1 = { loopMode: true };
    await saveSettings("sequence", "s1", { loopMode: false, loopCount: 5, pausesEnabled: true, pauseDurationRange: [10, 30], manualDisabledMapIds: ["4"] }, { name: "Blé" });
    const entries = useJournalStore.getState().entries;
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ eventCode: "botSettingsChanged", message: "Réglages modifiés : séquence « Blé »", detail: "Condition d'arrêt, Pauses" });
    await saveSettings("sequence", "s1", { loopMode: false, loopCount: 5, pausesEnabled: true, pauseDurationRange: [10, 30], manualDisabledMapIds: ["4", "9"] }, { name: "Blé" });
    expect(useJournalStore.getState().entries).toHaveLength(1);
  });

  it("compares zaap tours on their own options", async () => {
    await saveSettings("zaap_tour", "42", { zaapTourOrder: [1, 2] }, { name: "Iop" });
    expect(useJournalStore.getState().entries).toHaveLength(0);
    await saveSettings("zaap_tour", "42", { zaapTourSpending: "balanced", aggression: "fight" }, { name: "Iop" });
    expect(useJournalStore.getState().entries[0]).toMatchObject({ message: "Réglages modifiés : tour des zaaps de « Iop »", detail: "Dépenses" });
  });
});
