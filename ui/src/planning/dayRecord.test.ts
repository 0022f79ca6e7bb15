import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import { addDayKamas, DAY_RECORD_KEY, offerDayRecap, readDayRecord, recapOf, recordOutcome } from "./dayRecord";
import type { Schedule } from "./rules";
import { runtime } from "./runtime";
import { cancelPendingAlert, createScheduler } from "./scheduler";
import { useScheduleStore } from "./scheduleStore";

const at = (h: number, m = 0, day = 28) => new Date(2026, 11, day, h, m);
const stored = () => JSON.parse(localStorage.getItem(DAY_RECORD_KEY) ?? "null");

beforeEach(() => {
  vi.useFakeTimers({ now: at(9) });
  localStorage.clear();
  runtime.reset();
  useJournalStore.setState({ entries: [] });
});
afterEach(() => vi.useRealTimers());

describe("the day record", () => {
  it("keeps a played slot played, starts a new record on a new date, and reads a damaged one as empty", () => {
    recordOutcome("a", "played");
    recordOutcome("a", "excluded");
    recordOutcome("b", "hdr");
    addDayKamas(1200);
    addDayKamas(-5);
    addDayKamas(Number.NaN);
    expect(stored()).toEqual({ date: "2026-12-28", slots: { a: "played", b: "hdr" }, kamas: 1200, sent: false });
    expect(readDayRecord(at(0, 5, 29))).toEqual({ date: "2026-12-29", slots: {}, kamas: 0, sent: false });
    recordOutcome("c", "excluded", at(0, 5, 29));
    expect(stored().slots).toEqual({ c: "excluded" });
    for (const damaged of ["{", '"x"', '{"date":"2026-12-29","slots":null}'])
      localStorage.setItem(DAY_RECORD_KEY, damaged), expect(readDayRecord(at(1, 0, 29)).slots).toEqual({});
    localStorage.setItem(DAY_RECORD_KEY, JSON.stringify({ date: "2026-12-28", slots: { a: "played", b: "made-up", c: 3 }, kamas: "12", sent: true }));
    expect(readDayRecord()).toEqual({ date: "2026-12-28", slots: { a: "played" }, kamas: 0, sent: true });
  });

  it("sums played and skipped slots with the cause most of them share", () => {
    expect(recapOf({ date: "d", slots: { a: "played", b: "hdr", c: "excluded", d: "excluded", e: "played" }, kamas: 9, sent: false })).toEqual({ day: "d", played: 2, total: 5, skipped: 3, cause: "excluded", kamas: 9 });
    expect(recapOf({ date: "d", slots: { a: "played" }, kamas: 0, sent: false }).cause).toBeNull();
  });

  it.each([
    ["a slot still to come today", { slotsLeftToday: 1, lastScheduledStopAt: null }, false],
    ["a scheduled run stopped a minute ago", { slotsLeftToday: 0, lastScheduledStopAt: at(8, 59).getTime() }, false],
    ["the day is over", { slotsLeftToday: 0, lastScheduledStopAt: at(8, 57).getTime() }, true],
  ])("the recap waits for the end of the day's slots: %s", async (_n, options, sent) => {
    recordOutcome("a", "played");
    const send = vi.fn(async () => {});
    expect(await offerDayRecap({ ...options, send })).toBe(sent);
    expect(send).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(stored().sent).toBe(sent);
  });

  it("goes out once, not for an empty day, and again after a refused send", async () => {
    const send = vi.fn(async () => {});
    expect(await offerDayRecap({ slotsLeftToday: 0, lastScheduledStopAt: null, send })).toBe(false);
    recordOutcome("a", "excluded");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await offerDayRecap({ slotsLeftToday: 0, lastScheduledStopAt: null, send: async () => Promise.reject(new Error("hors ligne")) })).toBe(false);
    expect(warn).toHaveBeenCalled();
    expect(await offerDayRecap({ slotsLeftToday: 0, lastScheduledStopAt: null, send })).toBe(true);
    expect(await offerDayRecap({ slotsLeftToday: 0, lastScheduledStopAt: null, send })).toBe(false);
    expect(send).toHaveBeenCalledTimes(1);
  });
});

describe("the scheduler writes the day's outcomes", () => {
  const schedule = (start: string, end: string): Schedule => ({ id: "sched_1", circuit_id: "c1", enabled: true, entity_type: "circuit", slots: [{ id: "slot_1", day: 0, start_time: start, end_time: end }] });
  const deps = (bot: { state: string }, over: Record<string, unknown> = {}) => ({
    botState: () => bot.state,
    start: async () => ((bot.state = "running"), true),
    stop: async () => void (bot.state = "stopped"),
    runKind: () => null,
    unavailable: () => null,
    hold: () => null,
    notify: () => {},
    nameOf: () => "Mon circuit",
    ...over,
  });

  it.each([
    ["a launched slot is played", {}, "played"],
    ["a slot held by HDR", { hold: () => "hdr" }, "hdr"],
    ["a deleted entity's active slot", { unavailable: () => "Deleted" }, "deleted"],
    ["a launch that fails four times", { start: async () => false }, "launchImpossible"],
  ])("%s", async (_n, over, outcome) => {
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "12:00") }, entityNames: { c1: "Mon circuit" }, allSchedulesLoaded: true, masterEnabled: true });
    const scheduler = createScheduler(deps({ state: "stopped" }, over) as never);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(180_000);
    scheduler.stop();
    expect(Object.values(stored()?.slots ?? {})).toEqual([outcome]);
  });

  it("a cancelled alert excludes its slot", async () => {
    vi.setSystemTime(at(7, 59, 28));
    useScheduleStore.setState({ schedules: { c1: schedule("08:00", "12:00") }, entityNames: { c1: "Mon circuit" }, allSchedulesLoaded: true, masterEnabled: true });
    const scheduler = createScheduler(deps({ state: "stopped" }) as never);
    await scheduler.tick();
    const key = "c1|0|08:00|12:00";
    expect(cancelPendingAlert(key)).toEqual({ ok: true });
    expect(stored().slots).toEqual({ [key]: "excluded" });
    scheduler.stop();
  });
});
