// The room tone read from pictures of another origin: the drawn picture never asks for CORS, the
// colour comes from a copy that may fail to load or to read, and such a room takes the others' tone.
import { beforeEach, describe, expect, it } from "vitest";
import { forgetRooms, levelTone, loadRoom, meanColour, roomColours, slicedPreparer, TONE_FALLBACK, type PictureLoader, type Rgb } from "./roomTone";
import type { FrameSource } from "./slices";

const picture = (label: string) => ({ label }) as unknown as HTMLImageElement;

function loader(server: "cors" | "no-cors-refused" | "no-cors-tainted"): PictureLoader & { asked: [string, boolean][] } {
  const asked: [string, boolean][] = [];
  return {
    asked,
    picture: async (url, crossOrigin) => {
      asked.push([url, crossOrigin]);
      // a server without CORS refuses an anonymous request; one that drops the flag taints the copy
      if (crossOrigin && server === "no-cors-refused") return null;
      return picture(`${url}${crossOrigin ? "#copy" : ""}`);
    },
    read: () => {
      if (server === "no-cors-tainted") throw new DOMException("The canvas has been tainted by cross-origin data.", "SecurityError");
      return [100, 50, 25];
    },
  };
}

describe("room pictures and tone", () => {
  beforeEach(() => forgetRooms());

  it.each([
    ["a server with CORS", "cors", [100, 50, 25]],
    ["a server without CORS refusing the anonymous copy", "no-cors-refused", null],
    ["a copy whose pixels cannot be read", "no-cors-tainted", null],
  ] as const)("draws the picture asked without crossOrigin from %s", async (_name, server, colour) => {
    const l = loader(server);
    const room = await loadRoom("https://gamedb.example/img/maps/1/5.jpg", l);
    expect(room.picture).toEqual(picture("https://gamedb.example/img/maps/1/5.jpg"));
    expect(room.colour).toEqual(colour);
    expect(l.asked).toEqual([
      ["https://gamedb.example/img/maps/1/5.jpg", false],
      ["https://gamedb.example/img/maps/1/5.jpg", true],
    ]);
  });

  it("asks each picture once for the session", async () => {
    const l = loader("cors");
    await Promise.all([loadRoom("u", l), loadRoom("u", l)]);
    await loadRoom("u", l);
    expect(l.asked).toHaveLength(2);
  });

  it.each<[string, (Rgb | null)[], Rgb, Rgb[]]>([
    ["the mean of the rooms × 0.8", [[100, 200, 50], [200, 100, 150]], [120, 120, 80], [[100, 200, 50], [200, 100, 150]]],
    ["a room without a colour takes the others' tone", [[100, 200, 50], null], [80, 160, 40], [[100, 200, 50], [80, 160, 40]]],
    ["no colour at all: the fallback", [null, null], TONE_FALLBACK, [TONE_FALLBACK, TONE_FALLBACK]],
  ])("level tone: %s", (_name, colours, tone, each) => {
    expect(levelTone(colours).map((v) => Math.round(v))).toEqual(tone);
    expect(roomColours(colours).map((c) => c.map((v) => Math.round(v)))).toEqual(each);
  });

  it("averages opaque pixels only", () => {
    expect(meanColour([10, 20, 30, 255, 30, 40, 50, 255, 255, 255, 255, 0])).toEqual([20, 30, 40]);
    expect(meanColour([1, 2, 3, 0])).toBeNull();
  });

  /** A hand-driven frame clock: each piece of work costs `costMs`. */
  function frames(costMs: number) {
    let now = 0;
    const pending: (() => void)[] = [];
    const source: FrameSource = { now: () => now, frame: (fn) => pending.push(fn), cancel: () => {} };
    return { source, pending, cost: () => (now += costMs), frame: () => pending.splice(0, 1)[0]?.() };
  }

  it.each([
    { costMs: 3, budgetMs: 8, perFrame: [3, 3, 1] },
    { costMs: 1, budgetMs: 8, perFrame: [7] },
    { costMs: 20, budgetMs: 8, perFrame: [1, 1, 1, 1, 1, 1, 1] },
  ])("prepares rooms $budgetMs ms per frame at most, at least one each: $costMs ms each → $perFrame", async ({ costMs, budgetMs, perFrame }) => {
    const f = frames(costMs);
    const prepare = slicedPreparer(f.source, budgetMs);
    const done: number[] = [];
    const jobs = Array.from({ length: 7 }, (_, i) => prepare(() => (f.cost(), done.push(i), i)));
    const counts: number[] = [];
    while (f.pending.length) {
      const before = done.length;
      f.frame();
      counts.push(done.length - before);
    }
    expect(counts).toEqual(perFrame);
    expect(await Promise.all(jobs)).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });

  it("a preparation that throws fails its room's colour only", async () => {
    const f = frames(1);
    const prepare = slicedPreparer(f.source, 8);
    const l = { ...loader("cors"), read: () => { throw new DOMException("tainted", "SecurityError"); } };
    const room = loadRoom("v", l, prepare);
    const other = prepare(() => 7);
    // the picture arrives over a few turns, then its preparation is queued
    for (let turn = 0; turn < 6; turn++) {
      await Promise.resolve();
      while (f.pending.length) f.frame();
    }
    expect([(await room).colour, await other]).toEqual([null, 7]);
  });
});
