import { describe, expect, it } from "vitest";
import { createBottomSlot, SLOT_PRIORITY } from "./bottomSlot";

function manual() {
  let now = 0;
  const pending = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  return {
    set: (fn: () => void, ms: number) => (pending.set(next, { at: now + ms, fn }), next++),
    clear: (h: unknown) => void pending.delete(h as number),
    advance(ms: number) {
      now += ms;
      for (const [id, t] of [...pending]) if (t.at <= now && pending.delete(id)) t.fn();
    },
  };
}

describe("bottom slot", () => {
  it("hands the slot to the higher priority after the old holder's exit plus 80 ms, and back", () => {
    const timers = manual();
    const slot = createBottomSlot(timers);
    slot.claim("world", SLOT_PRIORITY.worldChrome, 200);
    expect(slot.store.getState().shown).toBe("world");
    slot.claim("computing", SLOT_PRIORITY.computingSheet, 150);
    expect(slot.store.getState().shown).toBeNull();
    timers.advance(279);
    expect(slot.store.getState().shown).toBeNull();
    timers.advance(1);
    expect(slot.store.getState().shown).toBe("computing");
    slot.release("computing");
    timers.advance(229);
    expect(slot.store.getState().shown).toBeNull();
    timers.advance(1);
    expect(slot.store.getState().shown).toBe("world");
  });
  it("keeps the earliest claimant on a tie", () => {
    const slot = createBottomSlot(manual());
    slot.claim("a", 10);
    slot.claim("b", 10);
    expect(slot.store.getState().shown).toBe("a");
  });
});
