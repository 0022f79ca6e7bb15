// The phone's schedule orders, carried out through the planning's own actions: the master
// switch (never asking the lid question), and cancelling or postponing the slot of the pending
// alert or the slot the scheduled run is playing, which then stops as a phone stop would.
import { cancelPendingAlert, isRunningSlot, muteRunningSlot, snoozePendingAlert } from "../planning/scheduler";
import { useScheduleRuntime } from "../planning/runtime";
import { useScheduleStore } from "../planning/scheduleStore";
import type { OrderOutcome } from "./connection";
import { dispatcherHooks, stopOrder, stopRefusal } from "./dispatcher";

const outcome = (r: { ok: boolean; error?: string }): OrderOutcome => (r.ok ? { ok: true } : { ok: false, error: r.error ?? "busy" });

async function act(op: "cancel_slot" | "snooze_slot", slotKey: string): Promise<OrderOutcome | null> {
  if (useScheduleRuntime.getState().pendingAlert?.slot.slotKey === slotKey) return outcome(op === "cancel_slot" ? cancelPendingAlert(slotKey) : snoozePendingAlert(slotKey));
  if (!isRunningSlot(slotKey)) return null;
  const refused = stopRefusal();
  if (refused) return { ok: false, error: refused };
  const muted = muteRunningSlot(op === "cancel_slot" ? "cancel" : "snooze", slotKey);
  if (!muted.ok) return muted.error === "busy" ? outcome(muted) : null;
  return stopOrder(null);
}

export function installPlanningOrders(): void {
  dispatcherHooks.scheduledRunActive = () => useScheduleRuntime.getState().currentEntity !== null;
  dispatcherHooks.schedule = { setMaster: (enabled) => useScheduleStore.getState().setMasterEnabled(enabled, { ask: false }), act };
}
