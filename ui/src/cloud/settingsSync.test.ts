import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import { journalCodes } from "../routes/testBackend";
import { canonicalJson, jsonBytes } from "./canonical";
import { flushAllCloudSyncs, flushThenAct, groupedFlushHooks, raceStep } from "./grouped";
import { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
import { unreadableBotOption } from "./settingsReader";
import { cloudSettingsSync, EMPTY_BATCH_BYTES, flattenSettings, makeBatches, MAX_BATCH_BYTES, parseKey, readableSettings, SettingsSync, type Entry } from "./settingsSync";
import { cloudDouble, fakeTimers, libraryBackend, localLibrary, restoreDoubles, seq } from "./testing";
import { cloudSyncTimings } from "./timings";

const made: SettingsSync[] = [];
const make = (): SettingsSync => {
  const sync = new SettingsSync();
  made.push(sync);
  return sync;
};
beforeEach(() => {
  localStorage.clear();
  useJournalStore.getState().clear();
});
afterEach(() => {
  for (const sync of made.splice(0)) sync.reset();
  vi.useRealTimers();
  restoreDoubles();
});

const entries = (n: number, bytes = 10): Entry[] => Array.from({ length: n }, (_, i) => ({ key: `sequence:s${i}`, data: { pad: "x".repeat(bytes) } }));

describe("settings entries", () => {
  it("flattening: global, app reduced to the language and Discord, then each section in order; odd values skipped", () => {
    const doc = {
      zaap_tours: { z1: { zaapTourSpending: "max" } },
      sequences: { s1: { loopMode: true }, "": { loopMode: false }, s2: "not an object" },
      app: { locale: "de", discord: { presenceEnabled: false }, display: { resolution: "1920x1080" } },
      global: { loopCount: 3 },
      circuit_sequences: { c1_s1: { loopCount: 2 } },
    };
    expect(flattenSettings(doc).map((e) => e.key)).toEqual(["global", "app", "circuit_sequence:c1_s1", "sequence:s1", "zaap_tour:z1"]);
    expect(flattenSettings(doc)[1].data).toEqual({ locale: "de", discord: { presenceEnabled: false } });
    expect(flattenSettings({ app: { display: {} } }).map((e) => e.key)).toEqual([]);
  });

  it.each([
    ["global", { scope: "global", id: "" }],
    ["app", { scope: "app", id: "" }],
    ["circuit_sequence:c1_s2", { scope: "circuit_sequence", id: "c1_s2" }],
    ["sequence:", null],
    ["nonsense:x", null],
    ["plain", null],
  ])("key %s reads back as %j", (key, parsed) => {
    expect(parseKey(key)).toEqual(parsed);
  });

  it.each([
    ["450 small entries: 200, 200, 50", [], entries(450), [200, 200, 50]],
    ["deletions first, counted with the entries", ["hunt:h1", "hunt:h1", "hunt:h2"], entries(199), [200, 1]],
    ["a batch closes before 1 MiB", [], entries(3, 400_000), [2, 1]],
    ["an item heavier than the limit travels alone", [], [...entries(1), { key: "global", data: { pad: "y".repeat(MAX_BATCH_BYTES) } }, ...entries(1)], [1, 1, 1]],
    ["nothing: no batch", [], [], []],
  ])("%s", (_name, deletions, list, sizes) => {
    const batches = makeBatches(deletions as string[], list as Entry[]);
    expect(batches.map((b) => b.deletions.length + b.entries.length)).toEqual(sizes);
    if (batches.length > 0) expect(batches[0].deletions).toEqual([...new Set(deletions as string[])]);
  });

  it("the empty batch measures 29 bytes", () => {
    expect(jsonBytes({ entries: [], deletions: [] })).toBe(EMPTY_BATCH_BYTES);
  });

  it.each([
    [{ loopMode: true, loopCount: 3, combat: { any: "thing" }, unknownField: "kept" }, null],
    [{ loopMode: null, pauseDurationRange: [5, 10] }, null],
    [{ loopMode: "infinite" }, "loopMode"],
    [{ loopCount: -1 }, "loopCount"],
    [{ loopCount: 1.5 }, "loopCount"],
    [{ disabledMapIds: [1, 2] }, "disabledMapIds"],
    [{ zaapTourOrder: [3, -4] }, null],
    ["text", "(entry)"],
  ])("option profile %j: unreadable field %j", (data, field) => {
    expect(unreadableBotOption(data)).toBe(field);
  });

  it("a received document keeps the entries that read and names the others", () => {
    const { blob, dropped } = readableSettings({
      global: { loopMode: true },
      app: { locale: "fr", display: { resolution: "x" } },
      sequences: { s1: { loopMode: "infinite" }, s2: { loopCount: 4 } },
      hunts: { h1: { huntOpenChest: "yes" } },
    });
    expect(dropped).toEqual(["sequence:s1", "hunt:h1"]);
    expect(blob).toEqual({ global: { loopMode: true }, app: { locale: "fr" }, sequences: { s2: { loopCount: 4 } }, hunts: {} });
  });
});

const ready = async (sync: SettingsSync) => {
  await sync.bootstrap();
  expect(sync.isBootstrapped()).toBe(true);
};
const settingsPuts = (cloud: ReturnType<typeof cloudDouble>) => cloud.puts("/user/settings/entries").map((r) => r.body as { entries: Entry[]; deletions: string[] });

describe("settings copy", () => {
  it("a new computer saves the cloud document (app part reduced), and the next poll does not push it back", async () => {
    fakeTimers();
    const cloud = cloudDouble();
    cloud.settings = { etag: "s1", data: { global: { loopCount: 2 }, app: { locale: "es", display: { resolution: "800x600" } }, sequences: { a: { loopMode: true } } } };
    const lib = localLibrary();
    libraryBackend(lib);
    const sync = make();
    await ready(sync);
    expect(lib.settings).toEqual({ global: { loopCount: 2 }, app: { locale: "es" }, sequences: { a: { loopMode: true } } });
    expect(localStorage.getItem("cloudSettings.lastSyncMtime")).toBe(String(lib.settingsMtime));
    expect(localStorage.getItem("cloudSettings.etag")).toBe("s1");
    sync.startPoller();
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.pollMs + cloudSyncTimings.settingsFlushMs);
    expect(settingsPuts(cloud)).toEqual([]);
  });

  it("a received entry that does not read is dropped, logged and reported once; the others are saved", async () => {
    const cloud = cloudDouble();
    cloud.settings = { etag: "s1", data: { global: { loopCount: 2 }, sequences: { a: { loopMode: "infinite" }, b: { loopCount: 1 } } } };
    const lib = localLibrary();
    libraryBackend(lib);
    lib.sequences = [seq("a", "Alpha")];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await ready(make());
    expect(lib.settings).toEqual({ global: { loopCount: 2 }, sequences: { b: { loopCount: 1 } } });
    expect(warn).toHaveBeenCalledWith("⚠️ cloudSettingsSync.bootstrap : réglage reçu illisible, non enregistré —", "sequence:a");
    expect(journalCodes()).toEqual(["settingsEntryNotSaved"]);
    expect(useJournalStore.getState().entries[0].params).toEqual({ names: "séquence « Alpha »", count: 1 });
  });

  it("no settings anywhere (404): nothing is written", async () => {
    cloudDouble();
    const lib = localLibrary();
    const backend = libraryBackend(lib);
    await ready(make());
    expect(backend.of("save_user_settings_blob")).toEqual([]);
  });

  it("a computer with settings pushes them at its first exchange; the cloud copy is not pulled", async () => {
    const cloud = cloudDouble();
    cloud.settings = { etag: "s1", data: { global: { loopCount: 9 } } };
    const lib = localLibrary({ settings: { global: { loopCount: 1 } }, settingsMtime: 5_000 });
    libraryBackend(lib);
    await ready(make());
    expect(cloud.requests.filter((r) => r.path === "/user/settings")).toEqual([]);
    expect(settingsPuts(cloud)).toEqual([{ entries: [{ key: "global", data: { loopCount: 1 } }], deletions: [] }]);
    expect(lib.settings).toEqual({ global: { loopCount: 1 } });
  });

  it("a save leaves 2 s after the last one, with its key", async () => {
    fakeTimers();
    const cloud = cloudDouble();
    const lib = localLibrary({ settings: { sequences: {} }, settingsMtime: 5_000 });
    libraryBackend(lib);
    const sync = make();
    await ready(sync);
    lib.settings = { sequences: { s1: { loopCount: 4 } } };
    lib.settingsMtime = 6_000;
    sync.scheduleFlush();
    await vi.advanceTimersByTimeAsync(1_000);
    sync.scheduleFlush();
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.settingsFlushMs - 1);
    expect(settingsPuts(cloud)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(settingsPuts(cloud)).toEqual([{ entries: [{ key: "sequence:s1", data: { loopCount: 4 } }], deletions: [] }]));
    expect(localStorage.getItem("cloudSettings.lastSyncMtime")).toBe("6000");
  });

  it("a 70,000-byte entry is never sent and reported once as too_large; the others go through", async () => {
    const cloud = cloudDouble();
    const big = { disabledMapIds: ["x".repeat(70_000)] };
    const lib = localLibrary({ settings: { global: { loopCount: 1 }, circuits: { c1: big } }, settingsMtime: 5_000 });
    libraryBackend(lib);
    lib.circuits = [{ circuitId: "c1", name: "Grand" }];
    const sync = make();
    await ready(sync);
    await sync.flush();
    expect(settingsPuts(cloud).map((b) => b.entries.map((e) => e.key))).toEqual([["global"], ["global"]]);
    expect(journalCodes()).toEqual(["settingsEntryNotSaved"]);
    const [entry] = useJournalStore.getState().entries;
    expect(entry.params).toEqual({ names: "circuit « Grand »", count: 1 });
    expect(entry.detail).toBe("too_large");
  });

  it("a key deleted then recreated is acknowledged without being sent as a deletion", async () => {
    const cloud = cloudDouble();
    const lib = localLibrary({ settings: { sequences: { s1: { loopCount: 1 } } }, settingsMtime: 5_000, settingsDeletions: ["sequence:s1", "sequence:gone"] });
    const backend = libraryBackend(lib);
    await ready(make());
    expect(settingsPuts(cloud)).toEqual([{ entries: [{ key: "sequence:s1", data: { loopCount: 1 } }], deletions: ["sequence:gone"] }]);
    expect(backend.of("ack_settings_deletions")).toEqual([{ keys: ["sequence:gone", "sequence:s1"] }]);
  });

  it("a refused batch is not sent again until its content changes; service refusals of entries are held back by content", async () => {
    const cloud = cloudDouble();
    const lib = localLibrary({ settings: { global: { loopCount: 1 } }, settingsMtime: 5_000 });
    libraryBackend(lib);
    cloud.script["/user/settings/entries"] = [{ status: 400, body: { error: "bad" } }];
    const sync = make();
    await ready(sync);
    await sync.flush();
    expect(settingsPuts(cloud)).toHaveLength(1);
    expect(journalCodes()).toEqual(["settingsNotSaved"]);
    lib.settings = { global: { loopCount: 2 }, hunts: { h: { huntOpenChest: true } } };
    cloud.script["/user/settings/entries"] = [{ status: 200, body: { rejected: [{ key: "hunt:h", reason: "quota", limit: 3 }, { nokey: 1 }] } }];
    await sync.flush();
    await sync.flush();
    const puts = settingsPuts(cloud);
    expect(puts.map((b) => b.entries.map((e) => e.key))).toEqual([["global"], ["global", "hunt:h"], ["global"]]);
    expect(journalCodes()).toEqual(["settingsNotSaved", "settingsEntryNotSaved"]);
    expect(useJournalStore.getState().entries[1].params).toEqual({ names: "chasse au trésor quotidienne", count: 1 });
  });

  it("a transient failure writes one delay entry per episode and records nothing", async () => {
    const cloud = cloudDouble();
    const lib = localLibrary({ settings: { global: { loopCount: 1 } }, settingsMtime: 5_000 });
    libraryBackend(lib);
    cloud.script["/user/settings/entries"] = [{ status: 503 }, { status: 503 }, { status: 503 }];
    const sync = make();
    await ready(sync);
    await sync.flush();
    await sync.flush();
    expect(journalCodes()).toEqual(["settingsSyncDelayed"]);
    expect(localStorage.getItem("cloudSettings.lastSyncMtime")).toBeNull();
  });

  it("a reset in the middle of a push acknowledges and records nothing", async () => {
    cloudDouble();
    const lib = localLibrary({ settings: { global: { loopCount: 1 } }, settingsMtime: 5_000, settingsDeletions: ["hunt:x"] });
    const backend = libraryBackend(lib);
    const sync = make();
    backend.answers.load_user_settings_blob = () => {
      sync.reset();
      return lib.settings;
    };
    await sync.bootstrap();
    expect(backend.of("ack_settings_deletions")).toEqual([]);
    expect(localStorage.getItem("cloudSettings.lastSyncMtime")).toBeNull();
  });
});

describe("grouped flushes", () => {
  afterEach(() => {
    for (const copy of [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync]) copy.reset();
    groupedFlushHooks.pauseRemoteConnections = () => {};
    groupedFlushHooks.resumeRemoteConnections = () => {};
  });

  it("a step that outlives its limit fails with its name; the next step still runs", async () => {
    fakeTimers();
    cloudDouble();
    libraryBackend(localLibrary());
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // none of the copies has had its first exchange: each waits up to 5 s, beyond the 2 s limit
    let done = false;
    void flushAllCloudSyncs(2_000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(6_000);
    await vi.waitFor(() => expect(done).toBe(true));
    const messages = warn.mock.calls.filter((c) => String(c[0]).startsWith("⚠️ flushAllCloudSyncs")).map((c) => `${String(c[0])} ${String((c[1] as Error).message)}`);
    expect(messages).toEqual([
      "⚠️ flushAllCloudSyncs : flush séquences échoué — cloudSequencesSync.flush timeout 2000ms",
      "⚠️ flushAllCloudSyncs : flush circuits échoué — cloudCircuitsSync.flush timeout 2000ms",
      "⚠️ flushAllCloudSyncs : flush réglages échoué — cloudSettingsSync.flush timeout 2000ms",
    ]);
  });

  it("raceStep passes the work's answer and failure through", async () => {
    await expect(raceStep("x", Promise.resolve(3), 10)).resolves.toBe(3);
    await expect(raceStep("x", Promise.reject(new Error("boom")), 10)).rejects.toThrow("boom");
  });

  it("flush-then-act: connections paused, copies sent, then the action; a failed action resumes them", async () => {
    cloudDouble({ sequences: [seq("s1")] });
    const lib = localLibrary();
    libraryBackend(lib);
    await cloudSequencesSync.bootstrap();
    await cloudCircuitsSync.bootstrap();
    await cloudSettingsSync.bootstrap();
    const log: string[] = [];
    groupedFlushHooks.pauseRemoteConnections = () => void log.push("pause");
    groupedFlushHooks.resumeRemoteConnections = () => void log.push("resume");
    lib.sequences.push(seq("s2"));
    await expect(flushThenAct(async () => void log.push(`act after ${lib.pending.size === 0 ? "sent" : "?"}`))).resolves.toBeUndefined();
    await expect(flushThenAct(async () => Promise.reject(new Error("restart refused")))).rejects.toThrow("restart refused");
    expect(log).toEqual(["pause", "act after sent", "pause", "resume"]);
    expect(canonicalJson(lib.sequences.map((s) => s.sequenceId))).toBe('["s1","s2"]');
  });
});
