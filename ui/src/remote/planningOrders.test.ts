import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { useJournalStore } from "../journal/store";
import { scheduledSlots, type Schedule } from "../planning/rules";
import { runtime, useScheduleRuntime } from "../planning/runtime";
import { useScheduleStore } from "../planning/scheduleStore";
import { dispatchOrder } from "./dispatcher";
import { installPlanningOrders } from "./planningOrders";
import { LIMIT_KEYS, useRemoteLimits } from "./store";

const KEY = "c1|0|08:00|12:00";
const schedule: Schedule = { id: "sched_1", circuit_id: "c1", enabled: true, entity_type: "circuit", slots: [{ id: "slot_1", day: 0, start_time: "08:00", end_time: "12:00" }] };
const slot = () => scheduledSlots([schedule], () => "Mon circuit")[0]!;
let sent: string[];
const codes = () => useJournalStore.getState().entries.map((e) => e.eventCode);
const order = (op: "cancel_slot" | "snooze_slot", slotKey = KEY) => dispatchOrder({ name: "schedule", schedule: { op, slotKey } });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 28, 9, 0), toFake: ["Date"] });
  localStorage.clear();
  sent = [];
  setInvoke(async (cmd) => {
    sent.push(cmd);
    if (cmd === "bot_pause") queueMicrotask(() => useBotStore.getState().setBotState("paused"));
    if (cmd === "bot_stop") queueMicrotask(() => useBotStore.getState().setBotState("stopped"));
    return null as never;
  });
  resetBotStore();
  runtime.reset();
  useJournalStore.setState({ entries: [] });
  for (const k of LIMIT_KEYS) useRemoteLimits.getState().setLimit(k, true);
  useScheduleStore.setState({ schedules: { c1: schedule }, entityNames: { c1: "Mon circuit" }, allSchedulesLoaded: true, masterEnabled: false });
  installPlanningOrders();
});
afterEach(() => vi.useRealTimers());

describe("the phone's schedule orders", () => {
  it("switches the master flag without asking the lid question", async () => {
    expect(await dispatchOrder({ name: "schedule", schedule: { op: "master", enabled: true } })).toEqual({ ok: true });
    expect(useScheduleStore.getState().masterEnabled).toBe(true);
    expect(sent.filter((c) => c.includes("lid_sleep"))).toEqual([]);
  });

  it("cancels the slot of the pending alert as the dialog does", async () => {
    runtime.setPendingAlert({ kind: "resume", slot: slot(), firesAtIso: new Date(2026, 11, 28, 9, 0, 30).toISOString(), preemptsManualRun: false });
    expect(await order("cancel_slot")).toEqual({ ok: true });
    expect(useScheduleRuntime.getState()).toMatchObject({ pendingAlert: null, mutedSlot: { slotKey: KEY, untilIso: new Date(2026, 11, 28, 12, 0).toISOString() } });
    expect(codes()).toEqual(["scheduleSlotCancelled"]);
    expect(await order("cancel_slot")).toEqual({ ok: false, error: "slot_gone" });
  });

  it("postpones the slot the scheduled run plays, then stops the run as a phone stop", async () => {
    useBotStore.getState().setBotState("running");
    runtime.setRunning(slot());
    expect(await order("snooze_slot")).toEqual({ ok: true });
    expect(useScheduleRuntime.getState().mutedSlot).toEqual({ slotKey: KEY, untilIso: new Date(2026, 11, 28, 9, 15).toISOString(), snoozeCount: 1 });
    expect(useScheduleRuntime.getState()).toMatchObject({ currentEntity: null, lastStopWasScheduled: true });
    expect(codes()).toContain("scheduleSlotSnoozed");
    await vi.waitFor(() => expect(useBotStore.getState().botState).toBe("stopped"));
    expect(sent).toContain("bot_stop");
  });

  it.each([
    ["a slot that is neither announced nor playing", () => {}, "cancel_slot", "slot_gone"],
    ["a playing slot with too little time left to postpone", () => vi.setSystemTime(new Date(2026, 11, 28, 11, 50)), "snooze_slot", "busy"],
    ["a playing slot while the run cannot be stopped", () => useBotStore.setState({ botState: "stopped" }), "cancel_slot", "not_running"],
  ] as const)("refuses %s", async (_n, arrange, op, error) => {
    useBotStore.getState().setBotState("running");
    if (error !== "slot_gone") runtime.setRunning(slot());
    arrange();
    expect(await order(op)).toEqual({ ok: false, error });
    expect(sent).not.toContain("bot_stop");
    expect(useScheduleRuntime.getState().mutedSlot).toBeNull();
  });
});
