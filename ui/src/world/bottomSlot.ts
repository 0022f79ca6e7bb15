// The bottom centre of the map viewport is one slot: of the claimants that want it, the one of
// highest priority holds it (the earliest on a tie). When the holder changes the old one leaves
// first; the new one appears after the old one's exit time plus 80 ms.
import { createStore } from "zustand/vanilla";
import { realTimers, type StackTimers as SlotTimers } from "./stacks";

export const SLOT_PRIORITY = Object.freeze({ worldChrome: 10, computingSheet: 20 });
export const SLOT_GAP_MS = 80;

type Claim = { id: string; priority: number; exitMs: number; order: number };
export interface SlotState {
  /** The claimant shown now (null while the slot is changing hands or empty). */
  shown: string | null;
}

export function createBottomSlot(timers: SlotTimers = realTimers) {
  const store = createStore<SlotState>(() => ({ shown: null }));
  const claims = new Map<string, Claim>();
  let order = 0;
  let pending: unknown = null;
  let holder: Claim | null = null;
  const winner = () => [...claims.values()].sort((a, b) => b.priority - a.priority || a.order - b.order)[0] ?? null;
  const settle = () => {
    const next = winner();
    if (next?.id === holder?.id) return;
    if (pending !== null) timers.clear(pending);
    const leaving = holder;
    holder = next;
    if (!leaving || store.getState().shown === null) {
      pending = null;
      store.setState({ shown: next?.id ?? null });
      return;
    }
    store.setState({ shown: null });
    pending = timers.set(() => {
      pending = null;
      store.setState({ shown: holder?.id ?? null });
    }, leaving.exitMs + SLOT_GAP_MS);
  };
  return {
    store,
    claim(id: string, priority: number, exitMs = 200) {
      if (!claims.has(id)) claims.set(id, { id, priority, exitMs, order: order++ });
      settle();
    },
    release(id: string) {
      claims.delete(id);
      settle();
    },
  };
}

/** The map viewport's bottom slot, shared by the world chrome and the computing sheet. */
export const mapBottomSlot = createBottomSlot();
