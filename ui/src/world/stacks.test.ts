import { describe, expect, it } from "vitest";
import { placeTooltip, edgeButton } from "./placement";
import { buildStacks, chooseFanDirection, createStackStore, fanPositions, preferredDirection, RANKS, type StackPoint, type StackTimers } from "./stacks";

const point = (key: string, rank: number, over: Partial<StackPoint> = {}): StackPoint => ({ key, cell: [3, -12], rank, icon: `${key}.png`, ...over });

/** Timers moved by hand. */
function manualTimers(): StackTimers & { advance(ms: number): void } {
  let now = 0;
  const pending = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  return {
    set(fn, ms) {
      pending.set(next, { at: now + ms, fn });
      return next++;
    },
    clear: (h) => void pending.delete(h as number),
    advance(ms) {
      now += ms;
      for (const [id, t] of [...pending].sort((a, b) => a[1].at - b[1].at))
        if (t.at <= now && pending.has(id)) {
          pending.delete(id);
          t.fn();
        }
    },
  };
}

describe("marker stacks", () => {
  it("makes one stack of three points on a cell: the lowest rank heads, the others are satellites", () => {
    const stacks = buildStacks([point("zaap", RANKS.mapPoint, { subRank: 0 }), point("seq", RANKS.entity), point("bank", RANKS.mapPoint, { subRank: 1 }), point("alone", 0, { cell: [0, 0] })]);
    expect([...stacks.keys()]).toEqual(["3,-12"]);
    const s = stacks.get("3,-12")!;
    expect(s.head.key).toBe("seq");
    expect(s.satellites.map((p) => p.key)).toEqual(["zaap", "bank"]);
  });

  it("orders equal ranks by tie-break text, and leaves points without an icon out of the fan", () => {
    const s = buildStacks([point("b", 30, { tieBreak: "zz" }), point("a", 30, { tieBreak: "aa" }), point("c", 40, { icon: null })]).get("3,-12")!;
    expect([s.head.key, ...s.satellites.map((p) => p.key)]).toEqual(["a", "b"]);
  });

  it("fans satellites 57 px out, 50° apart around the base direction, 34 ms after one another", () => {
    const fan = fanPositions({ x: 100, y: 100 }, 2, -90);
    expect(fan[0]!.x).toBeCloseTo(100 + 57 * Math.cos((-115 * Math.PI) / 180));
    expect(fan[1]!.y).toBeCloseTo(100 + 57 * Math.sin((-65 * Math.PI) / 180));
    expect(fan.map((f) => f.delayMs)).toEqual([0, 34]);
  });

  it("prefers the side away from the satellites' other ends, unless another is much cheaper", () => {
    expect(preferredDirection({ x: 0, y: 0 }, [])).toBe(-90);
    expect(preferredDirection({ x: 0, y: 0 }, [{ x: 100, y: 0 }])).toBe(180);
    expect(chooseFanDirection(-90, () => 10, 3500)).toBe(-90);
    // straight up leaves the view: the cheapest direction nearest to up wins
    expect(chooseFanDirection(-90, (d) => (d === -90 ? 5000 : d === -45 || d === -135 ? 100 : 50), 3500)).toBe(0);
  });

  it("keeps the folded set while the same points stay folded, so the layers do not redraw their items", () => {
    const stacks = createStackStore(manualTimers());
    stacks.publish("points", [point("a", 30), point("b", 30, { tieBreak: "b" })]);
    const folded = stacks.store.getState().folded;
    expect(folded).toEqual(new Set(["b"]));
    // another layer's lone point folds nothing new
    stacks.publish("others", [{ ...point("z", 10), cell: [9, 9] as const }]);
    expect(stacks.store.getState().folded).toBe(folded);
    stacks.publish("others", [point("z", 90, { tieBreak: "z" })]);
    expect(stacks.store.getState().folded).toEqual(new Set(["b", "z"]));
    stacks.publish("others", []);
    expect(stacks.store.getState().folded).toEqual(new Set(["b"]));
  });

  it("hands a click on a pickable satellite to its own layer's handler, and ignores the others", () => {
    const stacks = createStackStore(manualTimers());
    const clicks: string[] = [];
    stacks.publish("entities", [point("seq", RANKS.entity)]);
    stacks.publish("map-points", [point("tr-1", RANKS.mapPoint, { pickable: true }), point("ah-1", RANKS.mapPoint, { faded: true })]);
    stacks.onSatelliteClick("map-points", (key) => clicks.push(`map-points:${key}`));
    expect(stacks.store.getState().stacks.get("3,-12")?.satellites.map((p) => p.key)).toEqual(["ah-1", "tr-1"]);
    expect([stacks.clickSatellite("tr-1"), stacks.clickSatellite("ah-1"), stacks.clickSatellite("nowhere")]).toEqual([true, false, false]);
    expect(clicks).toEqual(["map-points:tr-1"]);
    // a layer without a handler takes no click, and a removed handler none either
    stacks.publish("entities", [point("seq", RANKS.entity, { pickable: true })]);
    expect(stacks.clickSatellite("seq")).toBe(false);
    stacks.onSatelliteClick("map-points", null);
    expect(stacks.clickSatellite("tr-1")).toBe(false);
  });

  it("rebuilds only the cells a layer changes, to the stacks one build over every point gives", () => {
    const stacks = createStackStore(manualTimers());
    const at = (key: string, x: number, rank: number): StackPoint => ({ key, cell: [x, 0], rank, icon: key, tieBreak: key });
    const steps: [layer: string, points: StackPoint[] | null][] = [
      ["a", [at("a1", 0, 30), at("a2", 1, 30), at("a3", 2, 10)]],
      ["b", [at("b1", 0, 30), at("b2", 2, 40)]],
      ["c", [at("c1", 1, 5), at("c2", 3, 5)]],
      ["b", [at("b1", 3, 30)]],
      ["a", null],
      ["c", [at("c2", 3, 5)]],
    ];
    for (const [layer, points] of steps) {
      if (points) stacks.publish(layer, points);
      else stacks.withdraw(layer);
      const state = stacks.store.getState();
      const whole = buildStacks([...state.points.values()].flat());
      expect(new Map([...state.stacks].sort(([x], [y]) => x.localeCompare(y)))).toEqual(new Map([...whole].sort(([x], [y]) => x.localeCompare(y))));
    }
    expect([...stacks.store.getState().stacks.keys()]).toEqual(["3,0"]);
    expect(stacks.store.getState().folded).toEqual(new Set(["b1"]));
  });

  it("stays open 160 ms after the pointer leaves the head, stays drawn 320 ms more, and a move closes it at once", () => {
    const timers = manualTimers();
    const stacks = createStackStore(timers);
    stacks.publish("points", [point("a", 30), point("b", 30, { tieBreak: "b" }), point("c", 30, { tieBreak: "c" })]);
    expect(stacks.store.getState().folded).toEqual(new Set(["b", "c"]));
    stacks.pointer("3,-12");
    expect(stacks.store.getState().open).toBe("3,-12");
    stacks.pointer(null);
    timers.advance(150);
    expect(stacks.store.getState().open).toBe("3,-12");
    stacks.pointer("3,-12"); // the pointer reached a satellite in time
    timers.advance(200);
    expect(stacks.store.getState().open).toBe("3,-12");
    stacks.pointer(null);
    timers.advance(160);
    expect(stacks.store.getState()).toMatchObject({ open: null, closing: new Set(["3,-12"]) });
    timers.advance(320);
    expect(stacks.store.getState().closing.size).toBe(0);
    stacks.pointer("3,-12");
    stacks.moveStart();
    expect(stacks.store.getState().open).toBeNull();
  });

  it("keeps a held stack open whatever the pointer does, spotlighting the held satellite", () => {
    const timers = manualTimers();
    const stacks = createStackStore(timers);
    stacks.publish("points", [point("a", 30), point("b", 31)]);
    stacks.hold("b", true);
    stacks.pointer(null);
    stacks.moveStart();
    timers.advance(1000);
    expect(stacks.store.getState()).toMatchObject({ open: "3,-12", spotlight: "b" });
    stacks.release();
    timers.advance(160);
    expect(stacks.store.getState().open).toBeNull();
  });
});

describe("placement", () => {
  const view = { width: 1000, height: 600 };
  it("puts a tooltip right-below its point, left of it near the right edge, above it near the bottom", () => {
    const size = { width: 200, height: 80 };
    expect(placeTooltip({ point: { x: 100, y: 100 }, size }, view).side).toBe("right-below");
    expect(placeTooltip({ point: { x: 950, y: 100 }, size }, view)).toMatchObject({ side: "left-below", rect: { x: 950 - 12 - 200 } });
    expect(placeTooltip({ point: { x: 950, y: 580 }, size }, view).side).toBe("left-above");
  });
  it("keeps a tooltip off the open fan", () => {
    const fan = { rect: { x: 100, y: 100, width: 300, height: 200 }, weight: 3 };
    expect(placeTooltip({ point: { x: 300, y: 300 }, size: { width: 100, height: 50 }, avoid: [fan] }, view).side).toBe("right-below");
    const right = { rect: { x: 300, y: 100, width: 300, height: 300 }, weight: 3 };
    expect(placeTooltip({ point: { x: 300, y: 300 }, size: { width: 100, height: 50 }, avoid: [right] }, view).side).toBe("left-below");
  });
  it("pins the player's button at the bottom-left corner while the player is elsewhere, else clamps it to the edge", () => {
    const insets = { top: 0, right: 0, bottom: 20, left: 10 };
    expect(edgeButton({ x: 500, y: 300 }, view, insets, true)).toEqual({ x: 66, y: 524, angleDeg: 0, pinned: true });
    expect(edgeButton({ x: 500, y: 300 }, view, insets)).toBeNull();
    expect(edgeButton({ x: 2000, y: 300 }, view, insets)).toMatchObject({ x: 944, y: 300, angleDeg: 0 });
  });
});
