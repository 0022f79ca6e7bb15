import { describe, expect, it } from "vitest";
import { DashClock, entryStart, pressEase, Tween, TweenBook, TWEEN_MS } from "./tweens";

describe("engine tweens", () => {
  it("a tween eases from the value shown towards its target, and a new target starts from where it is", () => {
    const t = new Tween(1);
    t.to(0, 250, 1_000);
    expect(t.at(1_000)).toBe(1);
    expect(t.at(1_125)).toBeCloseTo(0.5, 5);
    expect(t.running(1_200)).toBe(true);
    const mid = t.at(1_200);
    t.to(1, 250, 1_200);
    expect(t.at(1_200)).toBeCloseTo(mid, 10);
    expect(t.at(1_450)).toBe(1);
    expect(t.running(1_450)).toBe(false);
    // the same target again does not restart the clock
    t.to(1, 250, 2_000);
    expect(t.running(2_000)).toBe(false);
  });

  it("the press ease runs 0 → 1, overshooting on the way", () => {
    expect(pressEase(0)).toBeCloseTo(0, 10);
    expect(pressEase(1)).toBe(1);
    expect(pressEase(0.8)).toBeGreaterThan(1);
    expect(pressEase(2)).toBe(1);
  });

  it("a book keeps one tween per key, reports whether any runs, and forgets pruned keys", () => {
    const book = new TweenBook();
    expect(book.value("L:a", 1, 250, 0)).toBe(1);
    expect(book.running(0)).toBe(false);
    book.value("L:a", 0.2, 250, 100);
    expect(book.running(200)).toBe(true);
    expect(book.value("L:a", 0.2, 250, 350)).toBeCloseTo(0.2, 10);
    // an item born hidden fades in from its first value
    expect(book.value("E:a:x", 1, TWEEN_MS.item, 400, 0)).toBe(0);
    expect(book.value("E:a:x", 1, TWEEN_MS.item, 650, 0)).toBe(1);
    book.prune((k) => !k.startsWith("L:"));
    expect(book.get("L:a")).toBeUndefined();
    expect(book.get("E:a:x")).toBeDefined();
  });

  it("marching dashes advance with time, and stand still while the map is suspended", () => {
    const c = new DashClock();
    expect(c.tick(0, false)).toBe(0);
    const one = c.tick(1_000, false);
    expect(one).toBeGreaterThan(0);
    expect(c.tick(2_000, true)).toBe(one);
    expect(c.tick(3_000, false)).toBeCloseTo(2 * one, 10);
  });

  it("an entry fade starts when the sprites are ready, or after 3,000 ms at most", () => {
    expect(entryStart(0, null, 1_000)).toBeNull();
    expect(entryStart(0, 600, 1_000)).toBe(600);
    expect(entryStart(0, null, 3_000)).toBe(3_000);
    expect(entryStart(500, null, 9_000)).toBe(3_500);
  });
});
