// A level's look over time: the tone eases over 700 ms (a new target mid-way starts from where it
// stands), rooms fade in over 800 ms unless their picture was there for the first paint.
import { describe, expect, it } from "vitest";
import { lookMoving, retarget, roomAlpha, toneAt } from "./roomFades";

const black = [0, 0, 0] as const;
const white = [200, 100, 40] as const;

describe("the level tone's tween", () => {
  it.each([
    ["at its start", 0, [0, 0, 0]],
    ["half-way", 350, [100, 50, 20]],
    ["at its end", 700, [200, 100, 40]],
    ["after its end", 5_000, [200, 100, 40]],
  ])("%s", (_, t, rgb) => expect(toneAt({ from: black, to: white, at: 1_000 }, 1_000 + t)).toEqual(rgb));

  it("a first tone is shown at once; a new target starts from where the tone stands; the same target keeps the tween", () => {
    const first = retarget(null, white, 0);
    expect(toneAt(first, 0)).toEqual(white);
    const going = { from: black, to: white, at: 0 };
    const back = retarget(going, black, 350);
    expect(back).toEqual({ from: [100, 50, 20], to: black, at: 350 });
    expect(retarget(going, [200, 100, 40], 350)).toBe(going);
  });
});

describe("room fades", () => {
  it.each([
    ["no picture yet", null, 100, 500, 0],
    ["there before the first paint: at once", 90, 100, 100, 1],
    ["no paint yet: at once", 90, null, 90, 1],
    ["arrived later: from nothing", 200, 100, 200, 0],
    ["half-way through its 800 ms", 200, 100, 600, 0.5],
    ["done", 200, 100, 1_000, 1],
  ])("%s", (_, arrived, firstPaint, now, alpha) => expect(roomAlpha(arrived, firstPaint, now)).toBeCloseTo(alpha, 6));

  it.each([
    ["a tone tween running", { from: black, to: white, at: 0 }, [], 100, 600, true],
    ["a tone at rest", { from: white, to: white, at: 0 }, [], 100, 10, false],
    ["a room still fading", null, [50, 300], 100, 1_000, true],
    ["every room settled", null, [50, 300], 100, 1_100, false],
    ["rooms there for the first paint never fade", null, [50, 100], 100, 101, false],
  ] as const)("moving: %s", (_, tw, arrivals, firstPaint, now, moving) => expect(lookMoving(tw, arrivals, firstPaint, now)).toBe(moving));
});
