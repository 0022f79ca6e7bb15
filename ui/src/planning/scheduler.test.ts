import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import type { Schedule } from "./rules";
import { runtime, useScheduleRuntime } from "./runtime";
import { cancelPendingAlert, createScheduler, offeredSnooze, snoozePendingAlert, type SchedulerDeps } from "./scheduler";
import { useScheduleStore } from "./scheduleStore";

// Monday 28 December 2026, local time
const monday = (h: number, m: number, s = 0) => new Date(2026, 11, 28, h, m, s);
const schedule = (start: string, end: string, day = 0): Schedule => ({ id: "sched_1", circuit_id: "c1", enabled: true, entity_type: "circuit", slots: [{ id: "slot_1", day, start_time: start, end_time: end }] });

function harness(overrides: Partial<SchedulerDeps> = {}) {
  let bot = "stopped";
  let kind: string | null = null;
  const starts: { sessionDurationMinutes: number; sessionUntil: string; disconnectOnFinish: boolean }[] = [];
  const deps: SchedulerDeps = {
    botState: () => bot,
    start: async (_slot, options) => (starts.push(options), (bot = "running"), true),
    stop: async () => void (bot = "stopped"),
    runKind: () => (bot === "stopped" ? null : kind),
    unavailable: () => null,
    hold: () => null,
    notify: () => {},
    nameOf: () => "Mon circuit",
    ...overrides,
  };
  return { scheduler: createScheduler(deps), starts, setBot: (s: string) => (bot = s), manualRun: (k: string) => ((bot = "running"), (kind = k)) };
}
const codes = () => useJournalStore.getState().entries.map((e) => e.eventCode);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  runtime.reset();
  useJournalStore.setState({ entries: [] });
  useScheduleStore.setState({ schedules: {}, entityNames: { c1: "Mon circuit" }, allSchedulesLoaded: true, masterEnabled: true });
});
afterEach(() => vi.useRealTimers());

describe("launching a slot", () => {
  it.each([
    { name: "nothing else planned: the game may close at the end", next: null, close: true },
    { name: "the next slot 5 minutes after the end: it stays open", next: ["10:05", "11:00", 0], close: false },
    { name: "the next slot 6 minutes after the end: it may close", next: ["10:06", "11:00", 0], close: true },
    { name: "another slot starting right at the end, on the next day's wrap: it stays open", next: ["10:00", "12:00", 0], close: false },
  ] as const)("$name", async ({ next, close }) => {
    vi.setSystemTime(monday(8, 30));
    const other: Schedule = { id: "sched_2", circuit_id: "c2", enabled: true, entity_type: "circuit", slots: next ? [{ id: "slot_2", day: next[2], start_time: next[0], end_time: next[1] }] : [] };
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00"), c2: other } });
    const h = harness();
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.starts.map((s) => s.disconnectOnFinish)).toEqual([close]);
    h.scheduler.stop();
  });


  it.each([
    ["4 minutes left are not launched", "09:56", 0],
    ["5 minutes left are launched", "09:55", 1],
  ])("%s", async (_n, now, launched) => {
    vi.setSystemTime(monday(Number(now.slice(0, 2)), Number(now.slice(3))));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    expect(useScheduleRuntime.getState().pendingAlert?.kind ?? null).toBe(launched ? "resume" : null);
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.starts).toHaveLength(launched);
    h.scheduler.stop();
  });

  it("announces the slot a minute ahead and launches at its start with the slot's end", async () => {
    vi.setSystemTime(monday(7, 59, 0));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    expect(useScheduleRuntime.getState().pendingAlert).toMatchObject({ kind: "upcoming", firesAtIso: monday(8, 0).toISOString() });
    expect(offeredSnooze(useScheduleRuntime.getState().pendingAlert!)).toBe(15);
    await vi.advanceTimersByTimeAsync(61_000);
    expect(h.starts).toEqual([{ sessionDurationMinutes: 120, sessionUntil: monday(10, 0).toISOString(), disconnectOnFinish: true }]);
    expect(useScheduleRuntime.getState()).toMatchObject({ scheduleState: "running", currentEntity: { id: "c1", startTime: "08:00", endTime: "10:00" } });
    expect(useJournalStore.getState().entries.find((e) => e.eventCode === "scheduleSlotStarted")?.params).toEqual({ name: "Mon circuit", start: "08:00", end: "10:00" });
    h.scheduler.stop();
  });

  it("cancelling mutes the slot until its end; postponing three times leaves only cancelling", async () => {
    vi.setSystemTime(monday(7, 59, 0));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    const alert = useScheduleRuntime.getState().pendingAlert!;
    const key = alert.slot.slotKey;
    for (let i = 0; i < 3; i++) {
      runtime.setPendingAlert(alert);
      expect(snoozePendingAlert(key)).toEqual({ ok: true });
    }
    runtime.setPendingAlert(alert);
    expect(snoozePendingAlert(key)).toEqual({ ok: false, error: "busy" });
    expect(cancelPendingAlert(key)).toEqual({ ok: true });
    expect(cancelPendingAlert(key)).toEqual({ ok: false, error: "slot_gone" });
    expect(useScheduleRuntime.getState().mutedSlot).toMatchObject({ slotKey: key, untilIso: monday(10, 0).toISOString(), snoozeCount: 3 });
    expect(JSON.parse(localStorage.getItem("pellmora.schedule.mutedSlot.v1")!)).toMatchObject({ slotKey: key });
    expect(codes().filter((c) => c === "scheduleSlotSnoozed")).toHaveLength(3);
    expect(codes()).toContain("scheduleSlotCancelled");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.starts).toEqual([]);
    h.scheduler.stop();
  });

  it("retries a failed launch after 10, 30 and 60 s, then abandons and mutes the slot", async () => {
    vi.setSystemTime(monday(8, 30));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    let calls = 0;
    const h = harness({ start: async () => (calls++, false) });
    h.scheduler.start();
    await vi.advanceTimersByTimeAsync(35_000);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toBe(3);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(4);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls).toBe(4);
    expect(useJournalStore.getState().entries.filter((e) => e.eventCode === "scheduleLaunchFailed").map((e) => e.params?.seconds)).toEqual([10, 30, 60]);
    expect(codes()).toContain("scheduleLaunchAbandoned");
    expect(useScheduleRuntime.getState().mutedSlot?.untilIso).toBe(monday(10, 0).toISOString());
    h.scheduler.stop();
  });
});

describe("keeping a run inside its slot", () => {
  it.each([
    ["12 minutes of grace keep the run", 12, "running", null],
    ["13 minutes stop it", 13, "stopped", "scheduleRunStoppedOverrun"],
  ])("%s", async (_n, after, bot, code) => {
    vi.setSystemTime(monday(8, 30));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.starts).toHaveLength(1);
    vi.setSystemTime(monday(10, after));
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(10);
    expect(codes().includes(code ?? "none")).toBe(code !== null);
    expect(useScheduleRuntime.getState().scheduleState === "running").toBe(bot === "running");
    h.scheduler.stop();
  });

  it("deleting the running slot stops the run on the next tick", async () => {
    vi.setSystemTime(monday(8, 30));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(35_000);
    useScheduleStore.getState().removeSlot("c1", "slot_1");
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(10);
    expect(codes()).toContain("scheduleRunStoppedSlotGone");
    expect(useScheduleRuntime.getState().lastStopWasScheduled).toBe(true);
    h.scheduler.stop();
  });

  it("a user stop mutes the slot until its end", async () => {
    vi.setSystemTime(monday(8, 30));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    await vi.advanceTimersByTimeAsync(35_000);
    h.setBot("stopping");
    h.scheduler.onBotState("stopping", "running");
    expect(useScheduleRuntime.getState().mutedSlot?.untilIso).toBe(monday(10, 0).toISOString());
    expect(useJournalStore.getState().entries.find((e) => e.eventCode === "scheduleSlotAbandonedOnStop")?.params).toEqual({ name: "Mon circuit", until: "10:00" });
    h.scheduler.stop();
  });
});

describe("a run started by hand", () => {
  it.each([
    ["a sequence is stopped once the alert has fired, then the slot launches", "sequence", true],
    ["a hunt is left alone and no alert is raised", "hunt", false],
    ["a zaap tour is left alone and no alert is raised", "zaapTour", false],
  ])("%s", async (_n, kind, takenOver) => {
    vi.setSystemTime(monday(7, 59, 0));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    let stops = 0;
    const h = harness({ stop: async () => void (stops++, h.setBot("stopped")) });
    h.manualRun(kind);
    await h.scheduler.tick();
    const alert = useScheduleRuntime.getState().pendingAlert;
    expect(alert?.preemptsManualRun ?? null).toBe(takenOver ? true : null);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(stops).toBe(0);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(stops).toBe(takenOver ? 1 : 0);
    expect(h.starts).toEqual(takenOver ? [{ sessionDurationMinutes: 120, sessionUntil: monday(10, 0).toISOString(), disconnectOnFinish: true }] : []);
    h.scheduler.stop();
  });

  it("a run started by hand during an active slot is announced as taken over, and the flag follows the bot", async () => {
    vi.setSystemTime(monday(8, 30));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "10:00") } });
    const h = harness();
    await h.scheduler.tick();
    expect(useScheduleRuntime.getState().pendingAlert).toMatchObject({ kind: "resume", preemptsManualRun: false });
    const fires = useScheduleRuntime.getState().pendingAlert!.firesAtIso;
    h.manualRun("circuit");
    await h.scheduler.tick();
    expect(useScheduleRuntime.getState().pendingAlert).toMatchObject({ kind: "resume", preemptsManualRun: true, firesAtIso: fires });
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.starts).toHaveLength(1);
    expect(useScheduleRuntime.getState().currentEntity?.id).toBe("c1");
    h.scheduler.stop();
  });
});
