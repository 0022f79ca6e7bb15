import { describe, expect, it } from "vitest";
import { interpret, readJournal, replayJournal, type Journal } from "./journal";
import { frameAt, layout, layoutBeat, popsAt, type TimedStep } from "./replayTiming";
import { SMALL_FIGHT } from "./fightFixture.test-data";

describe("reading journals", () => {
  it.each([
    ["the generator's stand-in", { turns: [{ n: 1, who: "bot" }], id: 44 }],
    ["a fighter index outside fighters", { ...SMALL_FIGHT, moments: [[0, [["hit", { target: 2, amount: 1 }]]]] }],
    ["a negative fighter index", { ...SMALL_FIGHT, moments: [[0, [["death", { who: -1 }]]]] }],
    ["a path under two cells", { ...SMALL_FIGHT, moments: [[0, [["move", { who: 0, path: [3], cause: "marche" }]]]] }],
    ["an unknown event", { ...SMALL_FIGHT, moments: [[0, [["dance", { who: 0 }]]]] }],
    ["a moment without time", { ...SMALL_FIGHT, moments: [["soon", []]] }],
    ["points of an unknown stat", { ...SMALL_FIGHT, moments: [[0, [["points", { who: 0, stat: "hp", amount: 1 }]]]] }],
    ["no format", { ...SMALL_FIGHT, format: "1" }],
  ])("%s is unreadable", (_, j) => expect(readJournal(j)).toBeNull());

  it("reads the replay answer's journal only for format 1 or lower", () => {
    expect(replayJournal({ format: 1, journal: SMALL_FIGHT })?.fighters[0]!.name).toBe("Héros<b>");
    expect(replayJournal({ format: 2, journal: SMALL_FIGHT })).toBeNull();
    expect(replayJournal(null)).toBeNull();
    expect(replayJournal({ format: 1, journal: { turns: [{ n: 1, who: "bot" }], id: 44 } })).toBeNull();
  });
});

const journal = (moments: unknown[], over: Partial<Journal> = {}) => ({ ...readJournal({ ...SMALL_FIGHT, moments })!, ...over });

describe("interpreting", () => {
  it("places initial fighters silently, turns placement moves into placements, and groups beats", () => {
    const s = interpret(readJournal(SMALL_FIGHT)!);
    expect(s.fighters.map((f) => [f.role, f.initial, f.start.cell])).toEqual([
      ["character", true, 300],
      ["monster", true, 320],
    ]);
    expect(s.beats.map((b) => b.steps.map((x) => x.kind))).toEqual([["place"], ["turn"], ["move"], ["cast", "ap", "life", "death"]]);
    expect(s.durationS).toBe(4);
    expect(s.hasTurns).toBe(true);
    expect(s.mapId).toBe(7);
  });

  it.each([
    ["a hit on unknown life leaves it unknown", [[0, [["values", 1, { cell: 5 }]]], [3000, [["hit", { target: 1, amount: 30 }]]]], { kind: "life", who: 1, delta: -30, life: null, maxLife: null }],
    ["a hit is clamped at 0", [[0, [["values", 1, { cell: 5, life: 10, max_life: 80 }]]], [3000, [["hit", { target: 1, amount: 30 }]]]], { kind: "life", who: 1, delta: -10, life: 0, maxLife: 80 }],
    ["a heal is clamped at max life", [[0, [["values", 1, { cell: 5, life: 70, max_life: 80 }]]], [3000, [["heal", { target: 1, amount: 30 }]]]], { kind: "life", who: 1, delta: 10, life: 80, maxLife: 80 }],
    ["a late fighter appears with a step", [[3000, [["birth", 1, { cell: 9 }]]]], { kind: "fighter", who: 1, state: { cell: 9, life: null, maxLife: null, shield: null, pa: null, pm: null } }],
    ["a later values changes the cell", [[0, [["values", 1, { cell: 5 }]]], [3000, [["values", 1, { cell: 6 }]]]], { kind: "place", who: 1, cell: 6 }],
  ])("%s", (_, moments, step) => {
    const s = interpret(journal(moments));
    expect(s.beats.flatMap((b) => b.steps)).toEqual([step]);
  });

  it("skips events about fighters that do not exist yet, zero amounts and undrawn moves", () => {
    const s = interpret(journal([[3000, [["hit", { target: 1, amount: 5 }], ["death", { who: 0 }]]], [3100, [["values", 0, { cell: 1, life: 3 }], ["hit", { target: 0, amount: 0 }], ["move", { who: 0, path: [1, 2], cause: "pousse" }]]]]));
    expect(s.beats.flatMap((b) => b.steps).map((x) => x.kind)).toEqual(["fighter"]);
  });

  it("ignores fighters that leave during placement entirely", () => {
    const s = interpret(journal([[0, [["values", 0, { cell: 4 }], ["values", 1, { cell: 5 }]]], [500, [["left", { who: 1 }]]], [3000, [["turn", { who: 0, round: 1 }], ["death", { who: 1 }]]]]));
    expect(s.fighters[1]!.ignored).toBe(true);
    expect(s.beats.flatMap((b) => b.steps).map((x) => x.kind)).toEqual(["turn"]);
  });
});

describe("replay timing", () => {
  const at = (steps: TimedStep[]) => steps.map((s) => [s.step.kind, +s.at.toFixed(3), +s.duration.toFixed(3)]);
  const beat = (steps: unknown[]) => ({ ms: 0, placement: false, steps: steps as never[] });
  it.each([
    ["a turn marker", [{ kind: "turn", who: 0, round: 1 }], [["turn", 0, 0.28]], 0.28],
    ["a walk of 3 cells", [{ kind: "move", who: 0, path: [1, 2, 3, 4], cause: "marche" }], [["move", 0, 0.51]], 0.51],
    ["a slide", [{ kind: "move", who: 0, path: [1, 2], cause: "glissade" }], [["move", 0, 0.3]], 0.45],
    ["a teleport", [{ kind: "move", who: 0, path: [1, 9], cause: "teleport" }], [["move", 0, 0.46]], 0.46],
    ["an unknown cause counts as teleport", [{ kind: "move", who: 0, path: [1, 9], cause: "invisible_x" }], [["move", 0, 0.46]], 0.46],
    [
      "a swap: the second echange starts with the first",
      [
        { kind: "move", who: 0, path: [1, 2], cause: "echange" },
        { kind: "move", who: 1, path: [2, 1], cause: "echange" },
      ],
      [
        ["move", 0, 0.7],
        ["move", 0, 0.7],
      ],
      0.7,
    ],
    ["an effect", [{ kind: "life", who: 1, delta: -5, life: 5, maxLife: 10 }], [["life", 0, 0.62]], 0.62],
    ["a death holds the beat", [{ kind: "death", who: 1 }], [["death", 0, 0.62]], 1.4],
    ["a lone challenge takes no time", [{ kind: "challenge", challenge: 1, success: true, followed: true, bonus: 10 }], [["challenge", 0, 0]], 0.05],
    [
      "a cast by the turn's fighter that spends AP: gesture, cursor +0.1, an effect group",
      [
        { kind: "turn", who: 0, round: 1 },
        { kind: "cast", who: 0, spell: 1, cell: 4, target: 1 },
        { kind: "ap", who: 0, pa: 2, pm: 3 },
        { kind: "life", who: 1, delta: -10, life: 0, maxLife: 10 },
      ],
      [
        ["turn", 0, 0.28],
        ["cast", 0.28, 0.5],
        ["ap", 0.38, 0],
        ["life", 0.38, 0.62],
      ],
      1,
    ],
    [
      "a cast without AP spent takes no time",
      [
        { kind: "turn", who: 0, round: 1 },
        { kind: "cast", who: 0, spell: 1, cell: 4, target: 1 },
        { kind: "ap", who: 0, pa: 6, pm: 3 },
      ],
      [
        ["turn", 0, 0.28],
        ["cast", 0.28, 0],
        ["ap", 0.28, 0],
      ],
      0.28,
    ],
  ])("%s", (_, steps, expected, length) => {
    const known = new Map([[0, 6]]);
    const r = layoutBeat(beat(steps), { who: null }, known);
    expect(at(r.steps)).toEqual(expected);
    expect(r.length).toBeCloseTo(length as number);
  });

  it("places a placement so that it ends at 2 s, then plays the fight to its end", () => {
    const scene = interpret(readJournal(SMALL_FIGHT)!);
    const tl = layout(scene);
    expect(tl.beats[0]!.start).toBeCloseTo(2 - 0.05);
    expect(tl.placementEnd).toBeCloseTo(2);
    expect(frameAt(scene, tl, 0)).toMatchObject({ placement: true, monstersAlive: 1, monstersTotal: 1, life: 500 });
    const end = frameAt(scene, tl, tl.end);
    expect(end).toMatchObject({ placement: false, round: 1, monstersAlive: 0, monstersTotal: 1 });
    expect(end.fighters[0]).toMatchObject({ cell: 303, pa: 2 });
    expect(frameAt(scene, tl, tl.beats[3]!.start - 0.01).fighters[0]!.pa).toBe(6);
    expect(end.fighters[1]).toMatchObject({ life: 0, dead: true });
    expect(tl.facts.map((f) => f.kind)).toEqual(["biggestTurn", "ko"]);
    expect(tl.facts.find((f) => f.kind === "biggestTurn")).toMatchObject({ who: 0, damage: 80 });
  });

  it("spaces one fighter's pops 0.24 s apart and draws at most 5 at once", () => {
    const life = (n: number) => ({ kind: "life", who: 1, delta: -1, life: 100 - n, maxLife: 100 });
    const scene = interpret(journal([[0, [["values", 1, { cell: 5, life: 100, max_life: 100 }]]]]));
    scene.beats = [{ ms: 0, placement: false, steps: [0, 1, 2, 3, 4, 5, 6].map(life) as never[] }];
    const tl = layout({ ...scene, hasTurns: false });
    expect(tl.pops.map((p) => +p.at.toFixed(2))).toEqual([0, 0.24, 0.48, 0.72, 0.96, 1.2, 1.44]);
    expect(popsAt(tl, 1.45)).toHaveLength(5);
    expect(tl.end).toBeCloseTo(1.44 + 1.3);
  });

  it("live floors start a beat no earlier than its floor", () => {
    const scene = interpret(readJournal(SMALL_FIGHT)!);
    const base = layout(scene);
    const floored = layout(scene, [base.beats[0]!.start, base.beats[1]!.start, 10]);
    expect(floored.beats[2]!.start).toBe(10);
    expect(floored.beats[3]!.start).toBeCloseTo(10 + (base.beats[2]!.end - base.beats[2]!.start));
  });
});
