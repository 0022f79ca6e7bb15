import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendApi } from "../api/backend";
import { dispatchRefresh } from "../api/refresh";
import { t } from "../i18n";
import { useJournalStore } from "../journal/store";
import { absentMemberReason, absentMemberText, availabilityOf, deletedSequenceIds } from "./availability";
import { circuitTimings, flushCircuitSave, installCircuitRefresh, isDuplicateName, resetCircuitChainForTests, useCircuitStore } from "./circuitStore";
import { createMemberPrune, deleteSequenceWithEffects, pruneTimings, readDeletionImpact } from "./deletion";
import { routeCloudHooks, routeHooks } from "./hooks";
import { circuitDraftSig, pruneExclusions, type Block, type Circuit } from "./shared";
import { journalCodes, journalTexts, setBot, testBackend, type TestBackend } from "./testBackend";
import { useWorldmapData } from "./worldmapData";

let backend: TestBackend;
beforeEach(() => {
  localStorage.clear();
  useJournalStore.getState().clear();
  useCircuitStore.getState().resetForAccountSwitch();
  useWorldmapData.getState().resetForAccountSwitch();
  resetCircuitChainForTests();
  setBot("stopped");
  backend = testBackend();
});
afterEach(() => {
  vi.useRealTimers();
  routeHooks.dropSchedule = () => {};
});

const seq = (source: string, id = `b_${source}`): Block => ({ id, type: "sequence", source, repeat: 1 });
const circuit = (blocks: Block[], extra: Partial<Circuit> = {}): Circuit => ({ type: "circuit", id: "c1", name: "Mon circuit", bank: "nearest", blocks, transportExclusions: {}, loopClosed: false, ...extra });
const leg = { from: [1, 2], to: [3, 4] };

describe("reading circuits", () => {
  it("opens a circuit stored in the old form with its sequences first, then pauses and deposits with their defaults", async () => {
    backend.answers.get_circuit = {
      id: "c_old",
      name: "Ancien",
      bank_strategy: null,
      blocks: null,
      transport_exclusions: "{not json",
      items: [{ sequence_id: "user_a", repeat_count: 3 }, { source: "user_b" }],
      extra_blocks: JSON.stringify([{ id: "p1", type: "pause" }, { id: "d1", type: "depot" }, { id: "p2", type: "pause", durationMinutes: 5, randomVariance: 2, disconnectDuringPause: true }, { id: "d2", type: "depot", bank: "astrub", depositAll: false }]),
    };
    await useCircuitStore.getState().selectCircuit("c_old");
    const c = useCircuitStore.getState().selectedCircuit!;
    expect(c.blocks).toEqual([
      { id: "seq_migrated_0", type: "sequence", source: "user_a", repeat: 3 },
      { id: "seq_migrated_1", type: "sequence", source: "user_b", repeat: 1 },
      { id: "p1", type: "pause", durationMinutes: 10, randomVariance: 0, disconnectDuringPause: false },
      { id: "d1", type: "depot", bank: "nearest", depositAll: true },
      { id: "p2", type: "pause", durationMinutes: 5, randomVariance: 2, disconnectDuringPause: true },
      { id: "d2", type: "depot", bank: "astrub", depositAll: false },
    ]);
    expect(c).toMatchObject({ bank: "nearest", transportExclusions: {}, loopClosed: false });
    expect(useCircuitStore.getState()).toMatchObject({ isLoading: false, isDirty: false, pristineSig: circuitDraftSig(c) });
  });

  it("a loop left with one complete member reads as open", async () => {
    backend.answers.get_circuit = { id: "c1", name: "Un seul", blocks: JSON.stringify([seq("a"), { id: "x", type: "sequence", source: "" }]), loopClosed: true };
    await useCircuitStore.getState().selectCircuit("c1");
    expect(useCircuitStore.getState().selectedCircuit!.loopClosed).toBe(false);
    backend.answers.get_circuit = { id: "c1", name: "Deux", blocks: JSON.stringify([seq("a"), seq("b")]), loopClosed: true };
    await useCircuitStore.getState().selectCircuit("c1");
    expect(useCircuitStore.getState().selectedCircuit!.loopClosed).toBe(true);
  });

  it("a failed read ends the loading and keeps the selection", async () => {
    backend.answers.get_circuit = () => {
      throw new Error("❌ Circuit 'c9' non trouvé");
    };
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    await useCircuitStore.getState().selectCircuit("c9");
    expect(useCircuitStore.getState()).toMatchObject({ isLoading: false, selectedCircuit: null });
    expect(err).toHaveBeenCalledWith("Erreur chargement circuit:", expect.any(Error));
    err.mockRestore();
  });
});

describe("editing rules", () => {
  it("removing the middle member of three keeps only the exclusions of pairs still consecutive", () => {
    const blocks = [seq("a"), seq("b"), { id: "d", type: "dungeon", dungeonId: 7, repeat: 1 }];
    useCircuitStore.setState({ selectedCircuit: circuit(blocks, { transportExclusions: { "a->b": [leg], "b->d:7": [leg], "x->y": [leg] }, loopClosed: true }), draftMode: true });
    useCircuitStore.getState().removeBlock("b_b");
    expect(useCircuitStore.getState().selectedCircuit).toMatchObject({ transportExclusions: {}, loopClosed: false });
    // and the pairs that now follow each other are kept when they were there
    expect(pruneExclusions([seq("a"), blocks[2]!], { "a->d:7": [leg], "a->b": [leg] })).toEqual({ "a->d:7": [leg] });
  });

  it("refuses an unsynced sequence as a member, by adding, toggling or changing a source", () => {
    useCircuitStore.setState({ selectedCircuit: circuit([seq("user_a")]), draftMode: true, sequences: [{ id: "user_new", name: "Pas envoyée", cloud_pending: true }] });
    const s = useCircuitStore.getState();
    expect(s.addBlock(seq("user_new"))).toBe(false);
    expect(s.toggleDraftMember({ kind: "sequence", id: "user_new" })).toBe(false);
    expect(s.updateBlock("b_user_a", { source: "user_new" })).toBe(false);
    expect(useCircuitStore.getState().selectedCircuit!.blocks).toEqual([seq("user_a")]);
    expect(journalTexts()).toEqual(Array(3).fill("Ajout refusé — la séquence « Pas envoyée » n'a pas encore été envoyée au cloud. Vous pourrez l'ajouter à un circuit dès son envoi."));
  });

  it("moves blocks only while the bot is stopped", () => {
    useCircuitStore.setState({ selectedCircuit: circuit([seq("a"), seq("b")], { loopClosed: true }), draftMode: true });
    setBot("running");
    useCircuitStore.getState().moveBlock(0, 1);
    expect(useCircuitStore.getState().selectedCircuit!.blocks.map((b) => b.source)).toEqual(["a", "b"]);
    setBot("stopped");
    useCircuitStore.getState().moveBlock(0, 1);
    expect(useCircuitStore.getState().selectedCircuit).toMatchObject({ loopClosed: false });
    expect(useCircuitStore.getState().selectedCircuit!.blocks.map((b) => b.source)).toEqual(["b", "a"]);
  });

  it("a new circuit's name is a duplicate of another one's, trimmed and case-folded", () => {
    useCircuitStore.getState().createNew();
    useCircuitStore.setState({ circuits: [{ id: "c2", name: "Mon Circuit" }] });
    useCircuitStore.getState().updateName("  mon circuit ");
    expect(isDuplicateName(useCircuitStore.getState())).toBe(true);
    expect(journalTexts()).toEqual(["Nouveau circuit créé"]);
  });
});

describe("saving circuits", () => {
  it("an edit outside the builder saves 800 ms later, once; a flush saves at once", async () => {
    vi.useFakeTimers();
    backend.answers.save_circuit = null;
    backend.answers.list_circuits = [];
    useCircuitStore.setState({ selectedCircuit: circuit([seq("a"), seq("b")]) });
    useCircuitStore.getState().updateName("A");
    useCircuitStore.getState().updateName("AB");
    await vi.advanceTimersByTimeAsync(circuitTimings.autosaveMs - 1);
    expect(backend.of("save_circuit")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.of("save_circuit")).toHaveLength(1);
    expect((backend.of("save_circuit")[0]!.circuit as Record<string, unknown>).name).toBe("AB");
    useCircuitStore.getState().updateBank("astrub");
    await flushCircuitSave();
    expect(backend.of("save_circuit")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(backend.of("save_circuit")).toHaveLength(2);
    expect(journalCodes()).toEqual(["circuitSaved", "circuitSaved"]);
  });

  it("drops incomplete blocks, writes a loop of fewer than two members as open, and saves nothing without a member", async () => {
    backend.answers.save_circuit = null;
    useCircuitStore.setState({ selectedCircuit: circuit([seq("a"), { id: "x", type: "sequence", source: "" }, { id: "p", type: "pause" }], { loopClosed: true }), draftMode: true });
    expect(await useCircuitStore.getState().save()).toBe(true);
    const saved = backend.of("save_circuit")[0]!.circuit as Record<string, unknown>;
    expect(JSON.parse(saved.blocks as string)).toEqual([seq("a"), { id: "p", type: "pause" }]);
    expect(saved).toMatchObject({ loopClosed: false, items: [{ sequence_id: "a", repeat_count: 1 }], transport_exclusions: null, extra_blocks: null });
    useCircuitStore.setState({ selectedCircuit: circuit([{ id: "x", type: "sequence", source: "" }]) });
    expect(await useCircuitStore.getState().save()).toBe(false);
    expect(backend.of("save_circuit")).toHaveLength(1);
  });

  it("re-reads the selected circuit on a refresh, but not a draft nor while an autosave waits", async () => {
    vi.useFakeTimers();
    const stop = installCircuitRefresh();
    backend.answers.get_circuit = { id: "c1", name: "Relu", blocks: "[]" };
    useCircuitStore.setState({ selectedCircuit: circuit([seq("a")]), draftMode: true });
    dispatchRefresh("circuits:refreshed");
    useCircuitStore.setState({ draftMode: false });
    useCircuitStore.getState().updateName("En cours");
    dispatchRefresh("sequences:refreshed");
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.of("get_circuit")).toHaveLength(0);
    resetCircuitChainForTests();
    dispatchRefresh("circuits:refreshed");
    await vi.advanceTimersByTimeAsync(0);
    expect(useCircuitStore.getState().selectedCircuit!.name).toBe("Relu");
    stop();
  });
});

describe("availability", () => {
  const lists = {
    sequences: [{ id: "user_a", filename: "user_a.seq", name: "A" }, { id: "ref", name: "Réf", is_default: true }, { id: "user_s", name: "Saison" }],
    circuits: [{ id: "c_a", filename: "c_a.circuit", name: "C" }, { id: "c_s", name: "Saison" }],
    seasonalSequenceIds: new Set(["user_s"]),
    seasonalCircuitIds: new Set(["c_s"]),
  };
  it.each([
    ["sequence", "user_a", { status: "active", isReferential: false, lockKind: null }],
    ["sequence", "user_a.seq", { status: "active", isReferential: false, lockKind: null }],
    ["sequence", "ref", { status: "active", isReferential: true, lockKind: null }],
    ["sequence", "user_s", { status: "locked", isReferential: false, lockKind: "seasonal" }],
    ["sequence", "user_gone", { status: "deleted", isReferential: false, lockKind: null }],
    ["circuit", "c_a.circuit", { status: "active", isReferential: false, lockKind: null }],
    ["circuit", "c_s", { status: "locked", isReferential: false, lockKind: "seasonal" }],
    ["circuit", "c_gone", { status: "deleted", isReferential: false, lockKind: null }],
    ["dungeon", "7", { status: "locked", isReferential: false, lockKind: "notReady" }],
    ["dungeon", "8", { status: "locked", isReferential: false, lockKind: "seasonal" }],
    ["dungeon", "9", { status: "deleted", isReferential: false, lockKind: null }],
    ["hunt", "h1", { status: "active", isReferential: false, lockKind: null }],
    ["zaapTour", "nobody", { status: "deleted", isReferential: false, lockKind: null }],
  ] as const)("%s %s", (kind, id, expected) => {
    routeHooks.dungeon = (d) => ({ known: d !== "9", locked: d === "7", seasonal: d === "8" });
    routeHooks.huntLaunchable = (h) => h === "h1";
    expect(availabilityOf(kind, id, lists)).toEqual(expected);
  });

  it("a member deleted here reads as archived, an own one not yet arrived as missing", () => {
    localStorage.setItem("pellmora.deletedSequenceIds", JSON.stringify(["user_gone"]));
    expect(t(absentMemberText(absentMemberReason("user_gone")))).toBe("Séquence archivée");
    expect(t(absentMemberText(absentMemberReason("user_elsewhere")))).toBe("Pas encore arrivée sur cet ordinateur");
    expect(absentMemberReason("s_ref_old")).toBe("deleted");
  });
});

describe("deleting sequences", () => {
  it("keeps the last 500 deleted ids, newest last", async () => {
    backend.answers.delete_sequence = null;
    for (let i = 0; i < 502; i++) await backendApi.deleteSequence(`user_${i}`);
    await backendApi.deleteSequence("user_10");
    const ids = deletedSequenceIds();
    expect(ids).toHaveLength(500);
    expect(ids[0]).toBe("user_2");
    expect(ids.at(-1)).toBe("user_10");
    expect(ids.filter((id) => id === "user_10")).toHaveLength(1);
  });

  it("the sole member's deletion drops that circuit's schedule and writes its deletion; the other circuit is updated", async () => {
    backend.answers.get_sequence_deletion_impact = [
      { circuitId: "c_two", name: "Mon circuit", remainingSequences: 1, willBeDeleted: false },
      { circuitId: "c_dj", name: "Seq et donjon", remainingSequences: 0, willBeDeleted: true },
    ];
    backend.answers.delete_sequence = null;
    useWorldmapData.setState({ circuits: [{ id: "c_two", name: "Mon circuit", sequence_count: 2 } as never] });
    const dropped: string[] = [];
    routeHooks.dropSchedule = (kind, id) => void dropped.push(`${kind}:${id}`);
    const impact = await readDeletionImpact("user_a");
    expect(impact.updated).toEqual([{ circuitId: "c_two", name: "Mon circuit", before: 2, after: 1, willBeDeleted: false }]);
    expect(impact.deleted.map((c) => c.name)).toEqual(["Seq et donjon"]);
    expect(await deleteSequenceWithEffects({ id: "user_a", name: "Forêt" }, impact)).toBe(true);
    expect(dropped).toEqual(["sequence:user_a", "circuit:c_dj"]);
    expect(journalTexts()).toEqual(["Circuit supprimé : « Seq et donjon »", "Séquence supprimée : « Forêt »"]);
  });

  it("an unreadable impact goes on empty; a failure writes the journal with the not-found detail", async () => {
    backend.answers.get_sequence_deletion_impact = () => {
      throw new Error("db locked");
    };
    backend.answers.delete_sequence = () => {
      throw new Error("❌ Séquence non trouvée");
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const impact = await readDeletionImpact("user_a");
    expect(impact).toEqual({ read: false, updated: [], deleted: [] });
    expect(await deleteSequenceWithEffects({ id: "user_a", name: "Forêt" }, impact)).toBe(false);
    const entry = useJournalStore.getState().entries.at(-1)!;
    expect([entry.message, entry.detail]).toEqual(["Suppression de la séquence « Forêt » impossible", t("journal.sequenceDeleteFailedDetail")]);
    expect(deletedSequenceIds()).toEqual([]);
    warn.mockRestore();
  });

  it("nothing is deleted while a run goes on, nor a reference sequence", async () => {
    setBot("running");
    expect(await deleteSequenceWithEffects({ id: "user_a", name: "A" }, { read: true, updated: [], deleted: [] })).toBe(false);
    setBot("stopped");
    expect(await deleteSequenceWithEffects({ id: "ref", name: "R", is_default: true }, { read: true, updated: [], deleted: [] })).toBe(false);
    expect(backend.of("delete_sequence")).toEqual([]);
  });
});

describe("world-map lists", () => {
  it("shares a running load, drops an older forced answer, and derives seasonal circuits from their members", async () => {
    let release: (v: unknown) => void = () => {};
    let calls = 0;
    backend.answers.list_sequences = () => (++calls === 1 ? new Promise((r) => (release = r)) : [{ id: "user_b", name: "B", seasonal_closed: true }]);
    backend.answers.get_seasonal_closures = "pas une liste";
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const a = useWorldmapData.getState().loadSequences();
    const b = useWorldmapData.getState().loadSequences();
    expect(a).toBe(b);
    const forced = useWorldmapData.getState().loadSequences(true);
    await forced;
    release([{ id: "user_old", name: "ancienne" }]);
    await a;
    expect(useWorldmapData.getState().sequences.map((s) => s.id)).toEqual(["user_b"]);
    backend.answers.list_circuits = [{ id: "c1", name: "C" }];
    backend.answers.get_circuit = { id: "c1", name: "C", blocks: JSON.stringify([seq("user_b")]) };
    await useWorldmapData.getState().loadCircuits();
    expect([...useWorldmapData.getState().seasonalCircuitIds]).toEqual(["c1"]);
    expect(useWorldmapData.getState().lockedCircuits.map((c) => c.id)).toEqual(["c1"]);
    warn.mockRestore();
  });

  it("keeps rows marked unreadable, reads a circuit only by a readable id, and never keys a null id", async () => {
    backend.answers.list_sequences = [
      { id: "user_b", name: null, unreadable: true, seasonal_closed: true },
      { id: null, name: "sans id", unreadable: true, seasonal_closed: true },
    ];
    backend.answers.get_seasonal_closures = [];
    backend.answers.list_circuits = [
      { id: "c1", name: null, unreadable: true },
      { id: null, name: "sans id", unreadable: true },
    ];
    backend.answers.get_circuit = { id: "c1", name: "C", blocks: JSON.stringify([seq("user_b")]) };
    await useWorldmapData.getState().loadCircuits();
    const w = useWorldmapData.getState();
    expect(w.sequences.map((s) => [s.id, s.unreadable])).toEqual([["user_b", true], [null, true]]);
    expect([...w.seasonalSequenceIds]).toEqual(["user_b"]);
    expect(w.circuits.map((c) => [c.id, c.unreadable, c.sequenceIds])).toEqual([["c1", true, ["user_b"]], [null, true, []]]);
    expect(backend.of("get_circuit")).toEqual([{ id: "c1" }]);
  });
});

describe("deleting circuits and pruning members", () => {
  it("a circuit's deletion drops its schedule, clears the selection and writes the journal; a failure keeps everything", async () => {
    const dropped: string[] = [];
    routeHooks.dropSchedule = (kind, id) => void dropped.push(`${kind}:${id}`);
    backend.answers.list_circuits = [];
    useCircuitStore.setState({ selectedCircuit: circuit([seq("a")]), circuits: [{ id: "c1", name: "Mon circuit" }, { id: "c2", name: "Autre" }] });
    backend.answers.delete_circuit = () => {
      throw new Error("❌ Cet élément appartient à un autre compte");
    };
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await useCircuitStore.getState().remove()).toBe(false);
    expect(useCircuitStore.getState().selectedCircuit?.id).toBe("c1");
    backend.answers.delete_circuit = null;
    expect(await useCircuitStore.getState().remove()).toBe(true);
    expect(useCircuitStore.getState()).toMatchObject({ selectedCircuit: null });
    expect(journalTexts()).toEqual(["Circuit supprimé : « Mon circuit »"]);
    expect(dropped).toEqual(["circuit:c1", "circuit:c1"]);
    err.mockRestore();
  });

  it("the prune waits a second (restarted by each request), only after the first cloud exchange, and removes the emptied circuits' schedules", async () => {
    vi.useFakeTimers();
    localStorage.setItem("pellmora.deletedSequenceIds", JSON.stringify(["user_gone"]));
    backend.answers.prune_deleted_sequences_from_circuits = [
      { circuitId: "c_one", name: "Seul membre", deleted: true },
      { circuitId: "c_two", name: "Deux membres", deleted: false },
    ];
    const dropped: string[] = [];
    routeHooks.dropSchedule = (kind, id) => void dropped.push(`${kind}:${id}`);
    let exchanged = false;
    routeCloudHooks.firstExchangeDone = () => exchanged;
    vi.spyOn(console, "info").mockImplementation(() => {});
    const prune = createMemberPrune();
    prune.start();
    await vi.advanceTimersByTimeAsync(pruneTimings.waitMs);
    expect(backend.of("prune_deleted_sequences_from_circuits")).toEqual([]);
    exchanged = true;
    prune.request();
    await vi.advanceTimersByTimeAsync(pruneTimings.waitMs / 2);
    dispatchRefresh("circuits:refreshed");
    await vi.advanceTimersByTimeAsync(pruneTimings.waitMs / 2);
    expect(backend.of("prune_deleted_sequences_from_circuits")).toEqual([]);
    await vi.advanceTimersByTimeAsync(pruneTimings.waitMs / 2);
    expect(backend.of("prune_deleted_sequences_from_circuits")).toEqual([{ deletedIds: ["user_gone"] }]);
    expect(dropped).toEqual(["circuit:c_one"]);
    expect(journalTexts()).toEqual(["Circuit supprimé : « Seul membre »"]);
    prune.stop();
    dispatchRefresh("circuits:refreshed");
    await vi.advanceTimersByTimeAsync(pruneTimings.waitMs * 2);
    expect(backend.of("prune_deleted_sequences_from_circuits")).toHaveLength(1);
    routeCloudHooks.firstExchangeDone = () => true;
  });
});
