import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useJournalStore } from "../journal/store";
import { readSchedule, useScheduleStore } from "./scheduleStore";

beforeEach(() => {
  vi.useFakeTimers();
  useScheduleStore.getState().resetForAccountSwitch();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the schedule store", () => {
  it("saves an entity's schedule 800 ms after its last change, once", async () => {
    const saved: unknown[] = [];
    vi.spyOn(backendApi, "saveCircuitSchedule").mockImplementation(async (s) => void saved.push(s));
    const store = useScheduleStore.getState();
    const a = store.addSlot("c1", "circuit", "Mon circuit", 0)!;
    store.addSlot("c1", "circuit", "Mon circuit", 0);
    await vi.advanceTimersByTimeAsync(799);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ circuit_id: "c1", enabled: true, entity_type: "circuit", slots: [{ id: a.id, day: 0, start_time: "08:00", end_time: "12:00" }, { day: 0, start_time: "12:00", end_time: "16:00" }] });
  });

  it("writes only valid slots: bad days and times are refused, a day is an integer", () => {
    const store = useScheduleStore.getState();
    expect(store.addSlot("c1", "circuit", "C", 9)).toBeNull();
    expect(store.addSlot("c1", "circuit", "C", "1" as unknown as number)).toBeNull();
    const s = store.addSlot("c1", "circuit", "C", 2)!;
    for (const patch of [{ day: -1 }, { start_time: "later" }, { end_time: "25:99" }, { start_time: "13:00", end_time: "12:00" }]) expect(useScheduleStore.getState().updateSlot("c1", s.id, patch)).toBe(false);
    expect(useScheduleStore.getState().updateSlot("c1", s.id, { end_time: "24:00" })).toBe(true);
    expect(useScheduleStore.getState().addSlotsWithTimes("c2", "sequence", "S", [{ day: 1, startTime: "10:00", endTime: "09:00" }])).toEqual([]);
    expect(useScheduleStore.getState().schedules.c2).toBeUndefined();
  });

  it("keeps what the backend stored, valid or not, so it can be shown greyed", () => {
    expect(readSchedule({ circuit_id: "c1", enabled: true, slots: [{ id: "x", day: 9, start_time: "later", end_time: "25:99" }], entity_type: "weird" })).toMatchObject({ entity_type: "circuit", slots: [{ day: 9 }] });
    expect(readSchedule({ enabled: true })).toBeNull();
  });

  it("a reload keeps a locally disabled schedule the list leaves out, and drops one deleted elsewhere", async () => {
    vi.spyOn(backendApi, "listAllCircuitSchedules").mockResolvedValue([{ id: "s3", circuit_id: "c3", enabled: true, slots: [], entity_type: "circuit", circuit_name: "Trois" }]);
    vi.spyOn(backendApi, "saveCircuitSchedule").mockResolvedValue(null);
    vi.spyOn(backendApi, "loadAppSettings").mockResolvedValue({ schedule: { masterEnabled: true } });
    useScheduleStore.setState({
      schedules: {
        c1: { id: "s1", circuit_id: "c1", enabled: false, slots: [], entity_type: "circuit" },
        c2: { id: "s2", circuit_id: "c2", enabled: true, slots: [], entity_type: "circuit" },
      },
    });
    await useScheduleStore.getState().loadAllSchedules(true);
    expect(Object.keys(useScheduleStore.getState().schedules).sort()).toEqual(["c1", "c3"]);
    expect(useScheduleStore.getState().entityNames.c3).toBe("Trois");
    expect(useScheduleStore.getState().masterEnabled).toBe(true);
  });
});

describe("the lid question when the planning is turned on", () => {
  const answers = (applicable: boolean, granted: boolean, refuses: boolean) => {
    const asked: string[] = [];
    vi.spyOn(backendApi, "saveAppSettings").mockImplementation(async () => null as never);
    vi.spyOn(backendApi, "loadAppSettings").mockImplementation(async () => ({}) as never);
    vi.spyOn(backendApi, "lidSleepPermissionApplicable").mockImplementation(async () => (asked.push("applicable"), applicable) as never);
    vi.spyOn(backendApi, "checkLidSleepPermission").mockImplementation(async () => (asked.push("check"), granted) as never);
    vi.spyOn(backendApi, "requestLidSleepPermission").mockImplementation(async () => (asked.push("request"), !refuses) as never);
    return asked;
  };
  beforeEach(() => {
    localStorage.clear();
    useJournalStore.setState({ entries: [] });
    useBotStore.setState({ botState: "stopped" });
  });
  const refused = () => useJournalStore.getState().entries.filter((e) => e.eventCode === "lidSleepRefused").length;

  it("asks once per computer where it applies; a refusal is journaled", async () => {
    const asked = answers(true, false, true);
    await useScheduleStore.getState().setMasterEnabled(true);
    await vi.waitFor(() => expect(asked).toEqual(["applicable", "check", "request"]));
    expect(refused()).toBe(1);
    expect(localStorage.getItem("pellmora.lidSleep.asked")).toBe("1");
    await useScheduleStore.getState().setMasterEnabled(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(asked).toHaveLength(3);
  });

  it.each([
    ["where the system has no such permission", () => answers(false, false, true), "stopped", {}, ["applicable"]],
    ["when the permission is already there", () => answers(true, true, true), "stopped", {}, ["applicable", "check"]],
    ["while the bot runs", () => answers(true, false, true), "running", {}, []],
    ["when told not to ask", () => answers(true, false, true), "stopped", { ask: false }, []],
  ])("asks nothing %s", async (_n, script, bot, options, calls) => {
    const asked = script();
    useBotStore.setState({ botState: bot as "stopped" | "running" });
    await useScheduleStore.getState().setMasterEnabled(true, options);
    await vi.advanceTimersByTimeAsync(10);
    expect(asked).toEqual(calls);
    expect(refused()).toBe(0);
    expect(localStorage.getItem("pellmora.lidSleep.asked")).toBeNull();
  });
});
