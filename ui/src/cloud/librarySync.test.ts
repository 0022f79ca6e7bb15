import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import { journalCodes, journalTexts } from "../routes/testBackend";
import { canonicalJson, emptyCircuitsFingerprints, emptySequencesFingerprint, fingerprint } from "./canonical";
import { isRejected, PreconditionFailedError, safeTag, SyncRejectedError } from "./errors";
import { LibrarySync } from "./librarySync";
import { cir, cloudDouble, fakeTimers, libraryBackend, localLibrary, restoreDoubles, seq } from "./testing";
import { cloudSyncTimings } from "./timings";

beforeEach(() => {
  localStorage.clear();
  useJournalStore.getState().clear();
});
const made: LibrarySync[] = [];
/** A copy the test owns: reset afterwards, so no step of it runs into the next test. */
const make = (kind: "sequences" | "circuits"): LibrarySync => {
  const sync = new LibrarySync(kind);
  made.push(sync);
  return sync;
};
afterEach(() => {
  for (const sync of made.splice(0)) sync.reset();
  vi.useRealTimers();
  restoreDoubles();
});

describe("fingerprints", () => {
  it.each([
    ["keys sorted at the top", { b: 1, a: 2 }, '{"a":2,"b":1}'],
    ["keys sorted at every depth", { z: { y: [{ d: 1, c: 2 }], x: null } }, '{"z":{"x":null,"y":[{"c":2,"d":1}]}}'],
    ["arrays kept in order", { a: [3, 1, 2] }, '{"a":[3,1,2]}'],
    ["code-unit order, not locale order", { é: 1, e: 2, Z: 3 }, '{"Z":3,"e":2,"é":1}'],
    ["scalars as JSON", { s: 'a"b', n: 1.5, t: true }, '{"n":1.5,"s":"a\\"b","t":true}'],
  ])("%s", (_name, value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it("two documents differing only in key order have one fingerprint, 64 hex digits", async () => {
    const a = await fingerprint({ sequences: [{ sequenceId: "s1", name: "A", steps: [{ mapId: 1, stepOrder: 0 }] }] });
    const b = await fingerprint({ sequences: [{ steps: [{ stepOrder: 0, mapId: 1 }], name: "A", sequenceId: "s1" }] });
    expect(a).toBe(b);
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(await fingerprint({ sequences: [{ a: [1, 2] }] })).not.toBe(await fingerprint({ sequences: [{ a: [2, 1] }] }));
  });

  it("the empty documents: one for sequences, both circuit forms", async () => {
    expect(await emptySequencesFingerprint()).toBe(await fingerprint({ sequences: [] }));
    const [plain, withDungeons] = await emptyCircuitsFingerprints();
    expect(plain).toBe(await fingerprint({ circuits: [] }));
    expect(withDungeons).toBe(await fingerprint({ dungeonSchedules: [], circuits: [] }));
    expect(plain).not.toBe(withDungeons);
  });
});

describe("failures and tags", () => {
  it.each([
    [new SyncRejectedError(400, "bad", null), true],
    [new SyncRejectedError(403, null, null), true],
    [new SyncRejectedError(409, null, null), true],
    [new SyncRejectedError(413, "too_large", 1000), true],
    [new SyncRejectedError(500, null, null), false],
    [new SyncRejectedError(503, null, null), false],
    [new PreconditionFailedError("v1"), false],
    [new DOMException("The operation timed out.", "AbortError"), false],
    [new Error("not_authenticated"), false],
  ])("%s rejected: %s", (err, rejected) => {
    expect(isRejected(err)).toBe(rejected);
  });

  it("error messages", () => {
    expect(new SyncRejectedError(400, "too_many_steps", 500).message).toBe("sync_rejected: 400 (too_many_steps)");
    expect(new SyncRejectedError(503, null, null).message).toBe("sync_rejected: 503");
    expect(new PreconditionFailedError(null).message).toBe("precondition_failed");
  });

  it.each([
    ["v1", "v1"],
    ["W/abc-123", "W/abc-123"],
    ['with"quote', null],
    ["with space", null],
    ["é", null],
    ["", null],
    ["a".repeat(256), "a".repeat(256)],
    ["a".repeat(257), null],
    [42, null],
  ])("tag %j kept as %j", (tag, kept) => {
    expect(safeTag(tag)).toBe(kept);
  });
});

const ready = async (sync: LibrarySync) => {
  await sync.bootstrap();
  expect(sync.isBootstrapped()).toBe(true);
};

/** A copy after its first exchange with a cloud library of one sequence (or circuit). */
async function synced(kind: "sequences" | "circuits" = "sequences") {
  const cloud = kind === "sequences" ? cloudDouble({ sequences: [seq("s1")] }) : cloudDouble({ circuits: [cir("c1")] });
  const lib = localLibrary();
  const backend = libraryBackend(lib);
  const sync = make(kind);
  await ready(sync);
  return { cloud, lib, backend, sync };
}

describe("sequences copy", () => {
  it("a fresh computer takes the cloud library with its schedules, and the next flush sends nothing", async () => {
    const slot = { id: "sl1", startTime: "08:00", endTime: "09:00", day: 1 };
    const cloud = cloudDouble({ sequences: [seq("s1", "Nuage <b>1</b>", { schedules: [{ id: "sc1", entityType: "sequence", enabled: true, slots: [slot] }] }), seq("s2")] });
    const lib = localLibrary();
    const backend = libraryBackend(lib);
    const sync = make("sequences");
    await ready(sync);
    expect(lib.sequences.map((s) => s.name)).toEqual(["Nuage <b>1</b>", "s2"]);
    expect(backend.of("save_circuit_schedule")).toEqual([{ schedule: { id: "sc1", circuit_id: "s1", enabled: true, entity_type: "sequence", slots: [{ id: "sl1", start_time: "08:00", end_time: "09:00", day: 1 }] } }]);
    expect(localStorage.getItem("cloudSequences.etag")).toBe(cloud.docs.sequences.etag);
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toEqual([]);
  });

  it("an edit leaves 30 s after the last one, with If-Match and the schedules flag", async () => {
    fakeTimers();
    const { cloud, lib, sync } = await synced();
    const tag = cloud.docs.sequences.etag;
    lib.sequences.push(seq("s2"));
    lib.pending.add("s2");
    sync.scheduleFlush();
    await vi.advanceTimersByTimeAsync(20_000);
    sync.scheduleFlush();
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.libraryFlushMs - 1);
    expect(cloud.puts("/user/sequences")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(localStorage.getItem("cloudSequences.dirty")).toBeNull());
    const [put] = cloud.puts("/user/sequences");
    expect(put.headers["If-Match"]).toBe(`"${tag}"`);
    expect(put.body).toMatchObject({ schedulesIncluded: true, acceptsPartial: true });
    expect(lib.pending.size).toBe(0);
    expect(localStorage.getItem("cloudSequences.dirty")).toBeNull();
  });

  it("two computers in turn: 412, merge, one overwrite entry, the local extra pushed against the new tag", async () => {
    fakeTimers();
    const { cloud, lib, sync } = await synced();
    cloud.replace("sequences", { sequences: [seq("s1", "renamed elsewhere"), seq("s3")] });
    lib.sequences = [seq("s1", "renamed here"), seq("s2")];
    lib.pending = new Set(["s2"]);
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(1);
    expect(lib.sequences.map((s) => s.name)).toEqual(["renamed elsewhere", "s3", "s2"]);
    expect(journalTexts()).toEqual(["Séquences remplacées par la version d'un autre appareil — des modifications faites ici ont pu être écrasées."]);
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.libraryFlushMs);
    await vi.waitFor(() => expect(cloud.puts("/user/sequences")).toHaveLength(2));
    const puts = cloud.puts("/user/sequences");
    expect((puts[1].body!.sequences as { sequenceId: string }[]).map((s) => s.sequenceId)).toEqual(["s1", "s3", "s2"]);
    expect(journalCodes()).toEqual(["sequenceOverwritten"]);
  });

  it("a stale local write during the merge keeps the state and the dirty mark", async () => {
    const { cloud, lib, sync } = await synced();
    cloud.replace("sequences", { sequences: [seq("s9")] });
    lib.sequences = [seq("s1"), seq("s2")];
    lib.failSave = "stale_write: local mtime 0 > expected -1000";
    const hash = localStorage.getItem("cloudSequences.lastSyncedHash");
    localStorage.setItem("cloudSequences.dirty", "1");
    await sync.doFlush();
    expect(lib.sequences.map((s) => s.sequenceId)).toEqual(["s1", "s2"]);
    expect(localStorage.getItem("cloudSequences.lastSyncedHash")).toBe(hash);
    expect(localStorage.getItem("cloudSequences.dirty")).toBe("1");
  });

  it("a refused push writes one entry and the same content is not sent again; new content is", async () => {
    const { cloud, lib, sync } = await synced();
    lib.sequences.push(seq("s2"));
    cloud.script["/user/sequences"] = [{ status: 400, body: { error: "invalid_payload" } }];
    await sync.doFlush();
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(1);
    expect(journalTexts()).toEqual(["Séquences pas encore sauvegardées dans le cloud — le serveur a refusé l'envoi. Elles restent sur cet appareil."]);
    expect(useJournalStore.getState().entries[0].detail).toBe("sync_rejected: 400 (invalid_payload)");
    lib.sequences.push(seq("s3"));
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(2);
  });

  it.each([
    ["503", { status: 503, body: { error: "down" } }],
    ["500", { status: 500 }],
  ])("a %s is transient: one delay entry per episode, sent again", async (_n, scripted) => {
    const { cloud, lib, sync } = await synced();
    lib.sequences.push(seq("s2"));
    cloud.script["/user/sequences"] = [scripted, scripted];
    await sync.doFlush();
    await sync.doFlush();
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(3);
    expect(journalCodes()).toEqual(["sequenceSyncDelayed"]);
  });

  it("without a token the push fails as transient", async () => {
    cloudDouble({ sequences: [seq("s1")] });
    const lib = localLibrary();
    libraryBackend(lib);
    const sync = make("sequences");
    await ready(sync);
    const { setToken } = await import("../service/http");
    setToken(null);
    lib.sequences.push(seq("s2"));
    await sync.doFlush();
    expect(journalCodes()).toEqual(["sequenceSyncDelayed"]);
    expect(useJournalStore.getState().entries[0].detail).toBe("not_authenticated");
  });

  it("too_many_steps: the others are marked synced, the refused one pending, one entry naming it; the same answer writes nothing new", async () => {
    const { cloud, lib, backend, sync } = await synced();
    lib.sequences = [seq("s1"), seq("s2", "Longue"), seq("s3", "")];
    lib.pending = new Set(["s2", "s3"]);
    const refusal = { status: 200, body: { etag: "vX", rejected: [{ sequenceId: "s2", reason: "too_many_steps", limit: 500 }, { sequenceId: "ghost", reason: "x" }] } };
    cloud.script["/user/sequences"] = [refusal, { ...refusal, body: { ...refusal.body, etag: "vY" } }];
    await sync.doFlush();
    expect(backend.of("mark_sequences_pending")).toEqual([{ sequenceIds: ["s2"] }]);
    expect(backend.of("mark_sequences_synced")).toEqual([{ sequenceIds: ["s1", "s3"] }]);
    expect(journalCodes()).toEqual(["sequenceRejectedTooLong"]);
    expect(useJournalStore.getState().entries[0].params).toEqual({ names: "« Longue »", max: 500, count: 1 });
    lib.sequences.push(seq("s4"));
    await sync.doFlush();
    expect(journalCodes()).toEqual(["sequenceRejectedTooLong"]);
  });

  it("other refusals are named, a nameless one as such, with their reasons as detail", async () => {
    const { cloud, lib, sync } = await synced();
    lib.sequences = [seq("s1", "A"), seq("s2", "")];
    cloud.script["/user/sequences"] = [{ status: 200, body: { etag: "vX", rejected: [{ sequenceId: "s2", reason: "bad_map" }, { sequenceId: "s1", reason: "bad_action" }] } }];
    await sync.doFlush();
    const [entry] = useJournalStore.getState().entries;
    expect(entry.params).toEqual({ names: "sans nom, « A »", count: 2 });
    expect(entry.detail).toBe("bad_action, bad_map");
  });

  it("a library emptied by accident: the 304 is not trusted, the cloud is restored; an empty push waits for a deletion", async () => {
    const cloud = cloudDouble({ sequences: [seq("s1"), seq("s2")] });
    const first = localLibrary();
    libraryBackend(first);
    await ready(make("sequences"));
    // the local file is lost; the marks of the earlier exchange are still there
    const lib = localLibrary();
    libraryBackend(lib);
    const sync = make("sequences");
    await ready(sync);
    const gets = cloud.requests.filter((r) => r.method === "GET");
    expect(gets.at(-2)!.headers["If-None-Match"]).toBe(`"${cloud.docs.sequences.etag}"`);
    expect(gets.at(-1)!.headers["If-None-Match"]).toBeUndefined();
    expect(lib.sequences.map((s) => s.sequenceId)).toEqual(["s1", "s2"]);
    lib.sequences = [];
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(0);
    sync.allowEmptyPushOnce();
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(1);
    expect(cloud.docs.sequences.body.sequences).toEqual([]);
    expect(localStorage.getItem("cloudSequences.emptyOk")).toBeNull();
  });

  it("both sides empty: nothing is pushed and the empty fingerprint is recorded", async () => {
    const cloud = cloudDouble();
    libraryBackend(localLibrary());
    const sync = make("sequences");
    await ready(sync);
    expect(cloud.puts("/user/sequences")).toHaveLength(0);
    expect(localStorage.getItem("cloudSequences.lastSyncedHash")).toBe(await emptySequencesFingerprint());
  });

  it("a cloud with nothing gets the local library without If-Match", async () => {
    const cloud = cloudDouble();
    libraryBackend(localLibrary({ sequences: [seq("s1")] }));
    await ready(make("sequences"));
    const [put] = cloud.puts("/user/sequences");
    expect(put.headers["If-Match"]).toBeUndefined();
    expect(localStorage.getItem("cloudSequences.etag")).toBe(cloud.docs.sequences.etag);
  });

  it("local edits made before the first exchange win over the cloud's different copy", async () => {
    fakeTimers();
    const cloud = cloudDouble({ sequences: [seq("s1", "cloud")] });
    const lib = localLibrary({ sequences: [seq("s1", "here")] });
    libraryBackend(lib);
    localStorage.setItem("cloudSequences.dirty", "1");
    const sync = make("sequences");
    await ready(sync);
    expect(lib.sequences[0].name).toBe("here");
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.libraryFlushMs);
    // the push goes against the tag of the cloud copy it saw, and the service keeps ours
    await vi.waitFor(() => expect(cloud.puts("/user/sequences")).toHaveLength(1));
    expect(cloud.docs.sequences.body.sequences).toEqual([seq("s1", "here")]);
  });

  it("a flush right after sign-in waits for the first exchange at most 5 s, then gives up", async () => {
    fakeTimers();
    const cloud = cloudDouble({ sequences: [seq("s1")] });
    libraryBackend(localLibrary());
    const sync = make("sequences");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let done = false;
    void sync.flush().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(cloudSyncTimings.bootstrapWaitMs - 100);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
    expect(warn).toHaveBeenCalledWith("⚠️ cloudSequencesSync.flush : bootstrap pas terminé après 5s — flush abandonné (protection anti-wipe).");
    expect(cloud.puts("/user/sequences")).toHaveLength(0);
  });

  it("a reset in the middle of a push writes nothing for the old account", async () => {
    const { cloud, lib, backend, sync } = await synced();
    lib.sequences.push(seq("s2"));
    backend.answers.mark_sequences_synced = () => {
      sync.reset();
      return null;
    };
    await sync.doFlush();
    expect(cloud.puts("/user/sequences")).toHaveLength(1);
    for (const k of ["etag", "lastSyncedHash", "lastSyncMtime", "dirty"]) expect(localStorage.getItem(`cloudSequences.${k}`)).toBeNull();
  });

  it("another device's version is pulled when it is safe, and journaled", async () => {
    const { cloud, lib, sync } = await synced();
    cloud.replace("sequences", { sequences: [seq("s1", "elsewhere")] });
    await sync.noteCloudVersion(cloud.docs.sequences.etag, async () => false);
    expect(lib.sequences[0].name).toBe("s1");
    await sync.noteCloudVersion(cloud.docs.sequences.etag, async () => true);
    expect(lib.sequences[0].name).toBe("elsewhere");
    expect(journalCodes()).toEqual(["sequencesUpdatedFromOtherDevice"]);
    expect(localStorage.getItem("cloudSequences.etag")).toBe(cloud.docs.sequences.etag);
  });
});

describe("circuits copy", () => {
  it("an older service: circuits go without dungeon schedules until an answer says it carries them", async () => {
    const cloud = cloudDouble();
    cloud.dungeons = false;
    const dungeon = { id: "d1", entityType: "dungeon", circuitId: "dg1", enabled: true, slots: [] };
    const lib = localLibrary({ circuits: [cir("c1")], dungeonSchedules: [dungeon] });
    libraryBackend(lib);
    const sync = make("circuits");
    await ready(sync);
    // the first push to an empty cloud carries them (dungeonAgreed is set first) and is partial
    const [first] = cloud.puts("/user/circuits");
    expect(first.body).toHaveProperty("dungeonSchedules");
    expect(localStorage.getItem("cloudCircuits.dirty")).toBe("1");
    expect(localStorage.getItem("cloudCircuits.lastSyncedHash")).toBe(await fingerprint({ circuits: lib.circuits.map((c) => ({ ...c, schedules: [] })) }));
    cloud.dungeons = true;
    await sync.doFlush();
    expect(localStorage.getItem("cloudCircuits.dirty")).toBeNull();
  });

  it("a copy that never saw agreement sends the circuits alone", async () => {
    const cloud = cloudDouble({ circuits: [cir("c1")] });
    cloud.dungeons = false;
    const lib = localLibrary();
    libraryBackend(lib);
    const sync = make("circuits");
    await ready(sync);
    lib.circuits.push(cir("c2"));
    lib.dungeonSchedules = [{ id: "d1", circuitId: "dg1", entityType: "dungeon", enabled: true, slots: [] }];
    await sync.doFlush();
    const [put] = cloud.puts("/user/circuits");
    expect(Object.keys(put.body!)).toEqual(["circuits"]);
  });

  it("invalid_dungeon_schedules writes the dungeon entry; other refusals the circuit one", async () => {
    const { cloud, lib, sync } = await synced("circuits");
    lib.circuits.push(cir("c2"));
    cloud.script["/user/circuits"] = [{ status: 400, body: { error: "invalid_dungeon_schedules" } }, { status: 413 }];
    await sync.doFlush();
    lib.circuits.push(cir("c3"));
    await sync.doFlush();
    expect(journalCodes()).toEqual(["dungeonScheduleNotSaved", "circuitNotSaved"]);
  });

  it("an empty circuits document in either form is never pushed over a synced library", async () => {
    const { cloud, lib, sync } = await synced("circuits");
    lib.circuits = [];
    await sync.doFlush();
    expect(cloud.puts("/user/circuits")).toHaveLength(0);
    sync.allowEmptyPushOnce();
    await sync.doFlush();
    expect(cloud.puts("/user/circuits")).toHaveLength(1);
  });

  it("received dungeon schedules are written once the service carries them; local ones it lacks removed", async () => {
    const d1 = { id: "d1", entityType: "dungeon", circuitId: "dg1", enabled: true, slots: [{ id: "x", startTime: "10:00", endTime: "11:00", day: 2 }] };
    cloudDouble({ circuits: [cir("c1")], dungeonSchedules: [d1] });
    const lib = localLibrary({ schedules: [{ id: "old", circuit_id: "c1", entity_type: "circuit", enabled: true, slots: [] }] });
    lib.circuits = [cir("c1")];
    const backend = libraryBackend(lib);
    const sync = make("circuits");
    await ready(sync);
    expect(backend.of("delete_circuit_schedule")).toEqual([{ id: "old" }]);
    expect(backend.of("save_circuit_schedule").map((a) => (a.schedule as { circuit_id: string }).circuit_id)).toEqual(["dg1"]);
    expect(localStorage.getItem("cloudCircuits.dungeonAgreed")).toBe("1");
  });

  it("reset forgets every mark, dungeonAgreed included", async () => {
    cloudDouble({ circuits: [cir("c1")] });
    libraryBackend(localLibrary());
    const sync = make("circuits");
    await ready(sync);
    sync.scheduleFlush();
    sync.reset();
    expect(Object.keys(localStorage).filter((k) => k.startsWith("cloudCircuits."))).toEqual([]);
    expect(sync.isBootstrapped()).toBe(false);
  });
});
