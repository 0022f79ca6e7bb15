import { describe, expect, it } from "vitest";
import type { Block } from "../routes/shared";
import { cellsBox, circuitHidden, circuitLinks, circuitLook, circuitOpacities, distanceToPath, membersReached, midpointByLength, onBand, overlayMarks, overlayMembers, overlayShortcut, pauseDial, pauseGlyph, placeAlpha, PLACE_FADED, runningOf, wayNode, type OverlayMember } from "./circuitRules";
import { LEG_STYLES } from "./layerRules";

describe("a circuit's look", () => {
  it.each([
    ["nothing hovered", { hovered: null, focused: null, hidden: false }, "rest"],
    ["itself hovered", { hovered: "a", focused: null, hidden: true }, "hovered"],
    ["another hovered", { hovered: "b", focused: null, hidden: false }, "dimmed"],
    ["itself focused", { hovered: null, focused: "a", hidden: false }, "focused"],
    ["another focused", { hovered: null, focused: "b", hidden: false }, "dimmed"],
    ["hidden by the catalogue", { hovered: null, focused: null, hidden: true }, "dimmed"],
  ] as const)("%s", (_, s, look) => expect(circuitLook("a", s)).toBe(look));

  it.each([
    ["rest", { node: 0.9, base: 0.08, dash: 0.35, marching: false }],
    ["hovered", { node: 1, base: 0.25, dash: 1, marching: true }],
    ["focused", { node: 0.9, base: 0.08, dash: 0.5, marching: true }],
    ["dimmed", { node: 0.3, base: 0.04, dash: 0.15, marching: false }],
  ] as const)("opacities %s", (look, o) => expect(circuitOpacities(look)).toEqual(o));

  it.each([
    ["shown, no category active", ["bois"], null, [], false],
    ["left out of the catalogue's list", ["bois"], new Set(["b"]), [], true],
    ["categories miss the active ones", ["bois"], null, ["minerais"], true],
    ["one category is active", ["bois", "minerais"], null, ["minerais"], false],
    ["no known category", [], null, ["minerais"], false],
  ] as const)("dimmed by filters: %s", (_, res, visible, active, hidden) => expect(circuitHidden("a", res, visible, active)).toBe(hidden));
});

describe("links", () => {
  const m = (x: number, world = 1) => ({ cell: [x, 0] as const, world });
  it("joins consecutive members; a change of world is a transport link", () => {
    const links = circuitLinks([m(0), m(1), m(2, 2)]);
    expect(links.map((l) => [l.from, l.to, l.style === LEG_STYLES.transport])).toEqual([[0, 1, false], [1, 2, true]]);
  });
  it("adds the loop link when asked, never for a single member", () => {
    expect(circuitLinks([m(0), m(1)], true).map((l) => [l.from, l.to, l.loop])).toEqual([[0, 1, false], [1, 0, true]]);
    expect(circuitLinks([m(0)], true)).toEqual([]);
  });
});

describe("the pointer band", () => {
  const path = [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }];
  it.each([
    [{ x: 50, y: 8 }, 8, true],
    [{ x: 50, y: -8.5 }, 8.5, false],
    [{ x: 108, y: 50 }, 8, true],
    [{ x: -6, y: 0 }, 6, true],
    [{ x: 130, y: 130 }, Math.hypot(30, 30), false],
  ])("%o is %f px off", (p, d, hit) => {
    expect(distanceToPath(p, path)).toBeCloseTo(d, 6);
    expect(onBand(p, path)).toBe(hit);
  });
  it("an empty path takes nothing", () => expect(onBand({ x: 0, y: 0 }, [])).toBe(false));
});

describe("footprints as the route grows", () => {
  it.each([
    [0, 1],
    [3, 1],
    [4, 2],
    [9, 3],
    [100, 3],
  ])("%i segments grown show %i members", (grown, n) => expect(membersReached([0, 4, 9], grown)).toBe(n));
});

describe("pause dials", () => {
  const top = -Math.PI / 2;
  it.each([
    ["5 to 20 min", [5, 20], 60, top + Math.PI / 6, top + (2 * Math.PI) / 3, false],
    ["10 min exactly: a dot", [10, 10], 60, top + Math.PI / 3, top + Math.PI / 3, true],
    ["60 min is still the hour dial", [30, 60], 60, top + Math.PI, top + 2 * Math.PI, false],
    ["past an hour: the 6-hour dial", [60, 90], 360, top + Math.PI / 3, top + Math.PI / 2, false],
    ["bounds given backwards", [20, 5], 60, top + Math.PI / 6, top + (2 * Math.PI) / 3, false],
  ] as const)("%s", (_, range, dial, from, to, dot) => {
    const d = pauseDial(range);
    expect(d.dialMinutes).toBe(dial);
    expect(d.from).toBeCloseTo(from, 9);
    expect(d.to).toBeCloseTo(to, 9);
    expect(d.dot).toBe(dot);
  });
  it.each([["still", "🧍"], ["moving", "👣"], ["closed", "⏻"], ["unknown", "👣"]])("glyph of %s", (b, g) => expect(pauseGlyph(b)).toBe(g));
});

describe("the open circuit's overlay", () => {
  const seq = (id: string): Block => ({ id, type: "sequence", source: id });
  const pause = (id: string, range: [number, number] = [5, 20]): Block => ({ id, type: "pause", durationRange: range, behavior: "still" });
  const at: Record<string, [number, number]> = { s1: [0, 0], s2: [10, 0], d1: [0, 10] };
  const members = (blocks: Block[]): OverlayMember[] =>
    overlayMembers(blocks, (b) => {
      const c = at[String(b.source ?? b.dungeonId)];
      return c ? { cell: c, world: 1 } : null;
    });

  it("members are sequence and dungeon blocks in block order, those without a place left out", () => {
    const blocks: Block[] = [seq("s2"), pause("p"), { id: "d", type: "dungeon", dungeonId: "d1" }, seq("missing"), seq("s1")];
    expect(members(blocks).map((m) => [m.index, m.dungeon])).toEqual([[0, false], [2, true], [4, false]]);
  });

  it("a pause between two members sits at the middle of the drawn link, else halfway", () => {
    const blocks = [seq("s1"), pause("p"), seq("s2")];
    const path = [{ x: 0.5, y: 0.5 }, { x: 0.5, y: 4.5 }, { x: 10.5, y: 4.5 }, { x: 10.5, y: 0.5 }];
    const drawn = overlayMarks(blocks, members(blocks), () => path, false);
    expect(drawn).toEqual([expect.objectContaining({ kind: "pause", at: { x: 5.5, y: 4.5 }, range: [5, 20], behavior: "still" })]);
    const straight = overlayMarks(blocks, members(blocks), () => null, false);
    expect(straight[0]).toMatchObject({ at: { x: 5.5, y: 0.5 } });
  });

  it("a pause after the last member sits on the loop link, else one cell right of its neighbour", () => {
    const blocks = [seq("s1"), seq("s2"), pause("p")];
    const loopPath = [{ x: 10.5, y: 0.5 }, { x: 0.5, y: 0.5 }];
    expect(overlayMarks(blocks, members(blocks), (a, b) => (a === 1 && b === 0 ? loopPath : null), true)[0]).toMatchObject({ at: { x: 5.5, y: 0.5 } });
    expect(overlayMarks(blocks, members(blocks), () => null, false)[0]).toMatchObject({ at: { x: 11.5, y: 0.5 } });
    const first = [pause("p"), seq("s1")];
    expect(overlayMarks(first, members(first), () => null, false)[0]).toMatchObject({ at: { x: 1.5, y: 0.5 } });
  });

  it("bank and transport blocks at their cells; a block without a cell draws nothing", () => {
    const blocks: Block[] = [
      seq("s1"),
      { id: "b", type: "depot", bank: "manual", bankCoords: "3,-2" },
      { id: "b2", type: "depot", bank: "nearest", bankCoords: null },
      { id: "t", type: "transport", isManual: true, poiType: "zaap", poiCoords: [4, 5], destCoords: [7, 8] },
      { id: "t2", type: "transport", isManual: false, poiCoords: null },
      pause("lonely"),
    ];
    const marks = overlayMarks(blocks, members(blocks), () => null, false);
    expect(marks.map((m) => m.kind)).toEqual(["bank", "transport", "pause"]);
    expect(marks[0]).toMatchObject({ cell: [3, -2] });
    expect(marks[1]).toMatchObject({ from: [4, 5], to: [7, 8], zaap: true });
  });

  it("no member: no pause is placed", () => expect(overlayMarks([pause("p")], [], () => null, false)).toEqual([]));
  it("midpoint of a zero-length path is its point", () => expect(midpointByLength([{ x: 1, y: 2 }, { x: 1, y: 2 }])).toEqual({ x: 1, y: 2 }));
});

describe("what the map says about the run and the catalogue", () => {
  it.each([
    ["the bot runs that circuit", "circuit", { botState: "running", currentRun: { kind: "circuit", entityId: "c1" } }, "c1"],
    ["paused still counts as running", "circuit", { botState: "paused", currentRun: { kind: "circuit", entityId: "c1" } }, "c1"],
    ["a stopped bot runs nothing, whatever run it remembers", "circuit", { botState: "stopped", currentRun: { kind: "circuit", entityId: "c1" } }, null],
    ["a run of another kind is not this kind's", "dungeon", { botState: "running", currentRun: { kind: "sequence", entityId: "7" } }, null],
    ["a dungeon run", "dungeon", { botState: "starting", currentRun: { kind: "dungeon", entityId: "7" } }, "7"],
    ["no run at all", "dungeon", { botState: "running", currentRun: null }, null],
  ] as const)("%s", (_, kind, s, expected) => expect(runningOf(kind, s)).toBe(expected));

  it.each([
    ["the catalogue narrows nothing", "3", null, 1],
    ["kept by the search", "3", ["3", "4"], 1],
    ["left out by the search", "5", ["3", "4"], PLACE_FADED],
    ["nothing matches", "3", [], PLACE_FADED],
  ] as const)("a place marker: %s", (_, id, visible, alpha) => expect(placeAlpha(id, visible)).toBe(alpha));

  it.each([
    ["no cells", [], null],
    ["one cell spans itself", [[2, 3]], [[2, 3], [3, 4]]],
    ["negative cells", [[-4, 1], [0, -2], [-1, 5]], [[-4, -2], [1, 6]]],
  ] as const)("bounding box: %s", (_, cells, box) => expect(cellsBox(cells as never)).toEqual(box));
});

describe("the overlay's shortcut lines and diagram nodes", () => {
  it.each([
    ["a bank in the builder", "bank", true, true, "circuit.configureBank"],
    ["a transport block in the builder", "transport", true, true, "circuit.configureTransport"],
    ["a pause in the builder", "pause", true, true, "circuit.configurePause"],
    ["an automatic transport whose leg has a node", "auto", true, true, "circuit.configureTransport"],
    ["an automatic transport whose leg has none", "auto", true, false, null],
    ["a bank of an open circuit", "bank", false, true, null],
    ["a pause of an open circuit", "pause", false, true, null],
    ["an automatic transport of an open circuit", "auto", false, true, null],
  ] as const)("%s", (_, kind, builder, hasNode, line) => expect(overlayShortcut(kind, builder, hasNode)).toBe(line));

  it.each([
    ["a leg the diagram shows", "a|b|3", ["a|b|3", "b|c|3"], "leg:a|b|3"],
    ["a leg the diagram does not show (skipped by a bank)", "a|c|3", ["a|b|3"], null],
    ["no leg (plain links without a strategy)", null, ["a|b|3"], null],
  ] as const)("%s", (_, key, shown, node) => expect(wayNode(key, new Set(shown))).toBe(node));
});
