import { describe, expect, it } from "vitest";
import { calmThreshold } from "./camera";
import { worldFraming, isPlainRightClick, zoomBoost } from "./framing";
import { createPassage, type PassageStage } from "./passage";

/** A stage whose steps the test finishes by hand. */
function handStage() {
  const waiting: { step: string; resolve: () => void }[] = [];
  const log: string[] = [];
  const step = (name: string) => () => new Promise<void>((resolve) => waiting.push({ step: name, resolve: () => (log.push(name), resolve()) }));
  const stage: PassageStage = { prepare: step("prepare"), takeOut: step("out"), painted: step("painted"), bringBack: step("in"), arrive: (d, t) => void log.push(`arrive ${d} ${t.level}`), reset: () => void log.push("reset") };
  const finish = async (name: string) => {
    await Promise.resolve();
    const i = waiting.findIndex((w) => w.step === name);
    if (i < 0) throw new Error(`${name} is not waiting (${waiting.map((w) => w.step)})`);
    waiting.splice(i, 1)[0]!.resolve();
    for (let k = 0; k < 5; k++) await Promise.resolve();
  };
  return { stage, log, finish, waiting };
}

describe("level passage", () => {
  it("prepares, takes out, applies at black, waits for paint and brings the map back", async () => {
    const s = handStage();
    const applied: number[] = [];
    const p = createPassage(s.stage);
    p.run("down", { level: -1, places: ["4"] }, true, () => applied.push(-1));
    for (const step of ["prepare", "out", "painted", "in"]) await s.finish(step);
    expect(s.log).toEqual(["prepare", "out", "arrive down -1", "painted", "in"]);
    expect(applied).toEqual([-1]);
    expect(p.phase()).toBe("idle");
  });

  it("ignores a request for the level being entered, and replays one made while the map is black", async () => {
    const s = handStage();
    const applied: string[] = [];
    const p = createPassage(s.stage);
    p.run("down", { level: -1, places: ["4"] }, true, () => applied.push("in"));
    p.run("down", { level: -1, places: ["4"] }, true, () => applied.push("again"));
    await s.finish("prepare");
    await s.finish("out");
    expect(p.phase()).toBe("black");
    p.run("up", { level: 0, places: null }, true, () => applied.push("out"));
    await s.finish("painted");
    await s.finish("in");
    // the queued one runs after the first has come back
    await s.finish("out");
    await s.finish("painted");
    await s.finish("in");
    expect(applied).toEqual(["in", "out"]);
  });

  it("lets a newer request cancel the running one, and applies at once without animation", async () => {
    const s = handStage();
    const applied: string[] = [];
    const p = createPassage(s.stage);
    p.run("down", { level: -1, places: ["4"] }, true, () => applied.push("first"));
    p.run("down", { level: -2, places: null }, true, () => applied.push("second"));
    await s.finish("prepare"); // the first's preparation ends: it is stale
    await s.finish("prepare");
    await s.finish("out");
    expect(applied).toEqual(["second"]);
    p.run("up", { level: 0, places: null }, false, () => applied.push("direct"));
    expect(applied).toEqual(["second", "direct"]);
    expect(s.log).toContain("reset");
  });
});

describe("framing", () => {
  const world = (id: number) => ({ id, origineX: 700, origineY: 500, mapWidth: 70, mapHeight: 50, totalWidth: 1400, totalHeight: 1000, zoom: [0.6], startScale: 0.6, visibleOnMap: true });
  it("centres world 1 on [0, 0] and bounds it by its picture", () => {
    const f = worldFraming(world(1), null, []);
    expect(f.centre).toEqual([0, 0]);
    expect(f.maxBounds).toEqual({ minX: -10, minY: -10, maxX: 10, maxY: 10 });
  });
  it("frames another world on its zones, tuned, and shrinks its bounds without cutting the extent", () => {
    const f = worldFraming(world(2), { minX: -9, maxX: 2, minY: -2, maxY: 2, total: 10 }, [[0, 0], [1, 1], [40, 40]]);
    expect(f.content).not.toBeNull();
    expect(f.centre[0]).toBeCloseTo(1);
    expect(f.centre[1]).toBeCloseTo(0.5);
    expect(f.maxBounds).toEqual({ minX: -9, minY: -9, maxX: 9, maxY: 9 });
    expect(zoomBoost(2)).toBeCloseTo(Math.log2(1.03));
    expect(zoomBoost(1)).toBe(0);
  });
  it.each([
    [{ button: 2, ctrlKey: false, metaKey: false }, true],
    [{ button: 2, ctrlKey: true, metaKey: false }, false],
    [{ button: 2, ctrlKey: false, metaKey: true }, false],
    [{ button: 0, ctrlKey: false, metaKey: false }, false],
  ])("right click %j reaches the map: %s", (e, plain) => {
    expect(isPlainRightClick(e)).toBe(plain);
  });
});

describe("calm runner", () => {
  it.each([
    [[16, 17, 40, 16], 1.4 * 16],
    [[8, 9, 10, 30], 22],
    [[], 22],
  ])("after first frames %j waits for frames under %s ms", (frames, threshold) => {
    expect(calmThreshold(frames)).toBeCloseTo(threshold);
  });
});
