import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useSyncedCharactersStore } from "../bot/characters";
import { installCloudCopies } from "../cloud/install";
import { cloudCircuitsSync, cloudSequencesSync } from "../cloud/librarySync";
import { catalogueOf, useDungeonCatalogue } from "../dungeons/store";
import { useScheduleStore } from "../planning/scheduleStore";
import { availabilityOf } from "./availability";
import { flushCircuitSave, resetCircuitChainForTests, useCircuitStore } from "./circuitStore";
import { deleteCircuitWithEffects, deleteSequenceWithEffects } from "./deletion";
import { installRouteHooks } from "./hookSources";
import { setBot, testBackend, type TestBackend } from "./testBackend";
import { useWorldmapData } from "./worldmapData";

let backend: TestBackend;
beforeAll(() => {
  installRouteHooks();
  installCloudCopies();
});
const cloud = () => ({
  seqFlush: vi.spyOn(cloudSequencesSync, "scheduleFlush").mockImplementation(() => {}),
  circFlush: vi.spyOn(cloudCircuitsSync, "scheduleFlush").mockImplementation(() => {}),
  seqEmpty: vi.spyOn(cloudSequencesSync, "allowEmptyPushOnce").mockImplementation(() => {}),
  circEmpty: vi.spyOn(cloudCircuitsSync, "allowEmptyPushOnce").mockImplementation(() => {}),
});
beforeEach(() => {
  localStorage.clear();
  useCircuitStore.getState().resetForAccountSwitch();
  useWorldmapData.getState().resetForAccountSwitch();
  useScheduleStore.getState().resetForAccountSwitch();
  resetCircuitChainForTests();
  setBot("stopped");
  backend = testBackend({ delete_sequence: null, delete_circuit: null, list_circuits: [], save_circuit: null });
});
afterEach(() => vi.restoreAllMocks());

const schedule = (id: string, entity_type: "sequence" | "circuit") => ({ id: `sched_${id}`, circuit_id: id, enabled: true, entity_type, slots: [{ id: "s1", day: 1, start_time: "08:00", end_time: "09:00" }], days: null });

describe("the route stores' seams, filled", () => {
  it("a sequence's deletion drops its schedule and its deleted circuits' from the planning, and tells both cloud copies, allowing an empty push", async () => {
    useScheduleStore.setState({ schedules: { user_a: schedule("user_a", "sequence"), c_dj: schedule("c_dj", "circuit"), c_two: schedule("c_two", "circuit") } as never });
    const c = cloud();
    const impact = { read: true, updated: [{ circuitId: "c_two", name: "Mon circuit", before: 2, after: 1, willBeDeleted: false }], deleted: [{ circuitId: "c_dj", name: "Seq et donjon", before: 1, after: 0, willBeDeleted: true }] };
    expect(await deleteSequenceWithEffects({ id: "user_a", name: "Forêt" }, impact)).toBe(true);
    expect(Object.keys(useScheduleStore.getState().schedules)).toEqual(["c_two"]);
    expect([c.seqEmpty.mock.calls.length, c.seqFlush.mock.calls.length, c.circEmpty.mock.calls.length, c.circFlush.mock.calls.length]).toEqual([1, 1, 1, 1]);
  });

  it("a circuit's deletion drops its schedule; a circuit's save asks the circuit copy to flush", async () => {
    useScheduleStore.setState({ schedules: { c1: schedule("c1", "circuit") } as never });
    const c = cloud();
    expect(await deleteCircuitWithEffects("c1", "Mon circuit")).toBe(true);
    expect(useScheduleStore.getState().schedules).toEqual({});
    expect(c.circEmpty).toHaveBeenCalledTimes(1);
    c.circFlush.mockClear();
    useCircuitStore.setState({ selectedCircuit: { type: "circuit", id: "c2", name: "Autre", bank: "nearest", blocks: [{ id: "b", type: "sequence", source: "user_a", repeat: 1 }], transportExclusions: {}, loopClosed: false } });
    useCircuitStore.getState().updateName("Autre nom");
    await flushCircuitSave();
    expect(backend.of("save_circuit")).toHaveLength(1);
    expect(c.circFlush).toHaveBeenCalled();
    expect(c.seqFlush).not.toHaveBeenCalled();
  });

  it("availability reads the dungeon catalogue, the hunt places and the synced characters", () => {
    useDungeonCatalogue.setState(
      catalogueOf([
        { id: 7, nameId: 1, level: 10, locked: true, rooms: [] },
        { id: 8, nameId: 2, level: 20, seasonalClosed: true, rooms: [] },
        { id: 9, nameId: 3, level: 30, rooms: [] },
      ]),
    );
    useSyncedCharactersStore.setState({ characters: [{ characterId: 42, name: "Perso", syncedAt: 1 }] });
    const status = (kind: "dungeon" | "hunt" | "zaapTour", id: string) => {
      const a = availabilityOf(kind, id, useWorldmapData.getState());
      return a.lockKind ? `${a.status}/${a.lockKind}` : a.status;
    };
    expect(
      [["dungeon", "7"], ["dungeon", "8"], ["dungeon", "9"], ["dungeon", "10"], ["dungeon", "x"], ["hunt", "treasure-chest"], ["hunt", "travelers-tower"], ["hunt", "nowhere"], ["zaapTour", "42"], ["zaapTour", "43"]].map(([k, id]) => status(k as never, id!)),
    ).toEqual(["locked/notReady", "locked/seasonal", "active", "deleted", "deleted", "active", "deleted", "deleted", "active", "deleted"]);
  });
});
