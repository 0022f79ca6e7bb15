// The run of one computing sheet: it claims the map's bottom slot while it shows; a counted sheet
// moves its bar every 100 ms towards the work done (never past 96 % before the end); at the end the
// bar runs to 100 %, the sheet stays 650 ms and slides out in 350 ms before giving the slot back.
import { createStore } from "zustand/vanilla";
import { mapBottomSlot, SLOT_PRIORITY } from "./bottomSlot";
import { SHEET, sheetProgress } from "./layerRules";
import { realTimers, type StackTimers } from "./stacks";

export interface SheetState {
  /** The sheet wants to show (it shows when it also holds the slot). */
  wanted: boolean;
  /** Sliding out. */
  leaving: boolean;
  /** Shown percentage; null for an indeterminate sheet. */
  percent: number | null;
}

type Slot = Pick<typeof mapBottomSlot, "claim" | "release">;

export function createSheetRun(id: string, timers: StackTimers = realTimers, slot: Slot = mapBottomSlot) {
  const store = createStore<SheetState>(() => ({ wanted: false, leaving: false, percent: null }));
  let tick: unknown = null;
  let later: unknown = null;
  let count: { done: number | null; total: number } | null = null;
  const stop = (h: unknown) => h !== null && timers.clear(h);
  const clearAll = () => {
    stop(tick);
    stop(later);
    tick = later = null;
  };
  const step = () => {
    tick = null;
    const s = store.getState();
    if (count && s.percent !== null) {
      const next = sheetProgress(s.percent, count.done, count.total);
      store.setState({ percent: next });
      if (count.done === null && next >= 100) return finish();
    }
    tick = timers.set(step, SHEET.tickMs);
  };
  const finish = () => {
    stop(tick);
    tick = null;
    later = timers.set(() => {
      store.setState({ leaving: true });
      later = timers.set(() => {
        later = null;
        store.setState({ wanted: false, leaving: false, percent: null });
        slot.release(id);
      }, SHEET.slideMs);
    }, SHEET.stayMs);
  };
  return {
    store,
    /** A computation starts: counted with a total, else indeterminate. */
    start(total: number | null = null): void {
      clearAll();
      count = total === null ? null : { done: 0, total };
      store.setState({ wanted: true, leaving: false, percent: total === null ? null : 0 });
      slot.claim(id, SLOT_PRIORITY.computingSheet, SHEET.slideMs);
      if (count) tick = timers.set(step, SHEET.tickMs);
    },
    progress(done: number, total: number): void {
      if (count && count.done !== null) count = { done, total };
    },
    /** The computation ended: the bar runs to 100 % (counted), then the sheet stays and leaves. */
    end(): void {
      if (!store.getState().wanted || (count && count.done === null)) return;
      if (count) count = { ...count, done: null };
      else if (later === null) finish();
    },
    dispose(): void {
      clearAll();
      count = null;
      store.setState({ wanted: false, leaving: false, percent: null });
      slot.release(id);
    },
  };
}
