import { describe, expect, it } from "vitest";
import { createBottomSlot, SLOT_PRIORITY } from "./bottomSlot";
import { createSheetRun } from "./computingSheet";

function manual() {
  let now = 0;
  const pending = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  const timers = {
    set: (fn: () => void, ms: number) => (pending.set(next, { at: now + ms, fn }), next++),
    clear: (h: unknown) => void pending.delete(h as number),
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...pending].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
  return timers;
}

describe("computing sheet", () => {
  it("takes the slot from the world chrome, stays 650 ms after an indeterminate end and gives it back after sliding out", () => {
    const timers = manual();
    const slot = createBottomSlot(timers);
    slot.claim("world-chrome", SLOT_PRIORITY.worldChrome, 200);
    const run = createSheetRun("sheet", timers, slot);
    run.start();
    expect(run.store.getState()).toEqual({ wanted: true, leaving: false, percent: null });
    timers.advance(280);
    expect(slot.store.getState().shown).toBe("sheet");
    run.end();
    timers.advance(649);
    expect(run.store.getState().leaving).toBe(false);
    timers.advance(1);
    expect(run.store.getState().leaving).toBe(true);
    timers.advance(350);
    expect(run.store.getState().wanted).toBe(false);
    expect(slot.store.getState().shown).toBeNull();
    timers.advance(350 + 80);
    expect(slot.store.getState().shown).toBe("world-chrome");
  });

  it("counts progress every 100 ms, never past 96 % before the end, never back, then runs to 100 %", () => {
    const timers = manual();
    const run = createSheetRun("legs", timers, createBottomSlot(timers));
    const seen: number[] = [];
    run.store.subscribe((s) => s.percent !== null && seen.push(s.percent));
    run.start(4);
    timers.advance(100);
    // nothing done yet: it creeps towards 0.9 of the first leg
    expect(seen.at(-1)).toBeCloseTo(1.2375, 4);
    run.progress(3, 4);
    timers.advance(100);
    // up to the work done at once, then 5.5 % of the way on to the cap
    expect(seen.at(-1)).toBeCloseTo(75 + 21 * 0.055, 6);
    run.progress(4, 4);
    timers.advance(5000);
    expect(Math.max(...seen)).toBe(96);
    run.progress(1, 4);
    timers.advance(100);
    expect(seen.at(-1)).toBe(96);
    run.end();
    timers.advance(100);
    expect(seen.at(-1)).toBe(100);
    expect(seen.every((p, i) => i === 0 || p >= seen[i - 1]!)).toBe(true);
    timers.advance(650);
    expect(run.store.getState().leaving).toBe(true);
    timers.advance(350);
    expect(run.store.getState()).toEqual({ wanted: false, leaving: false, percent: null });
  });

  it("starts over when a new computation begins while the sheet is leaving", () => {
    const timers = manual();
    const run = createSheetRun("again", timers, createBottomSlot(timers));
    run.start();
    run.end();
    timers.advance(700);
    expect(run.store.getState().leaving).toBe(true);
    run.start();
    timers.advance(2000);
    expect(run.store.getState()).toEqual({ wanted: true, leaving: false, percent: null });
    run.dispose();
    expect(run.store.getState().wanted).toBe(false);
  });
});
