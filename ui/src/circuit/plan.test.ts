import { describe, expect, it } from "vitest";
import type { Block } from "../routes/shared";
import { newBlock, paletteEntries, pauseFields, pauseRange, saveBlockedReason } from "./blocks";
import { BoundedCache, exhaustiveOrders, gaugePercent, movableRuns, neighbourOrders, orderRequest, passGain, readOrderAnswer, transportPlan, type MemberPosition } from "./plan";

const seq = (id: string, source = id): Block => ({ id, type: "sequence", source, repeat: 1 });
const dj = (id: string): Block => ({ id, type: "dungeon", dungeonId: 7, repeat: 1 });
const depot = (id: string, at: [number, number] | null): Block => ({ id, type: "depot", bank: at ? at.join(",") : "nearest", bankCoords: at, depositAll: true });
const pause = (id: string): Block => ({ id, type: "pause", ...pauseFields([5, 20], "moving") });
const maps: Record<string, number> = { a: 1, b: 2, c: 3, d: 4, e: 5 };
const pos = (b: Block): MemberPosition | null => (b.type === "sequence" ? { end: { map: maps[String(b.source)]! }, coords: [maps[String(b.source)]!, 0], world: 1 } : b.type === "dungeon" ? { end: { map: 90 }, coords: [9, 9], world: 1 } : null);
const ends = (blocks: Block[], closed = false, strategy = "0") => transportPlan(blocks, pos, strategy, closed).active.map((l) => `${l.kind}:${JSON.stringify(l.leg.from)}>${JSON.stringify(l.leg.to)}`);

describe("the transport plan", () => {
  it.each([
    ["two members, open", [seq("a"), seq("b")], false, ['member:{"map":1}>{"map":2}']],
    ["closed: the loop leg comes last", [seq("a"), seq("b")], true, ['member:{"map":1}>{"map":2}', 'loop:{"map":2}>{"map":1}']],
    ["a banked depot replaces the direct leg by two", [seq("a"), depot("p", [3, 4]), seq("b")], false, ['depotIn:{"map":1}>{"bank":[3,4]}', 'depotOut:{"bank":[3,4]}>{"map":2}']],
    ["a depot to the nearest bank keeps the direct leg", [seq("a"), depot("p", null), seq("b")], false, ['member:{"map":1}>{"map":2}']],
    ["pauses and incomplete members are not on the way", [seq("a"), pause("x"), seq("n", ""), seq("b")], false, ['member:{"map":1}>{"map":2}']],
    ["a depot after the last member is on the return leg", [seq("a"), seq("b"), depot("p", [3, 4])], true, ['member:{"map":1}>{"map":2}', 'depotIn:{"map":2}>{"bank":[3,4]}', 'depotOut:{"bank":[3,4]}>{"map":1}']],
    ["no loop leg when the ends are the same", [seq("a"), seq("a2", "a")], true, ['member:{"map":1}>{"map":1}']],
  ])("%s", (_n, blocks, closed, expected) => expect(ends(blocks, closed)).toEqual(expected));

  it("keys carry the strategy, and the tour's signature for strategies that weigh the tour", () => {
    const fast = transportPlan([seq("a"), seq("b"), seq("c")], pos, "0", false);
    expect(fast.scaleSignature).toBeNull();
    expect(fast.active[0]!.key).toBe("m1>m2|0");
    const mid = transportPlan([seq("a"), seq("b"), seq("c")], pos, "3", false);
    const other = transportPlan([seq("a"), seq("b"), seq("d")], pos, "3", false);
    expect(mid.active[0]!.key).toMatch(/^m1>m2\|3\|[0-9a-f]{8}$/);
    // changing any leg changes every key
    expect(other.active[0]!.key).not.toBe(mid.active[0]!.key);
  });

  it("the leg cache drops its oldest entries and finds a leg whatever its strategy", () => {
    const cache = new BoundedCache<number>(3);
    ["m1>m2|0", "m2>m3|0", "m3>m4|0", "m4>m5|0"].forEach((k, i) => cache.set(k, i));
    expect([cache.has("m1>m2|0"), cache.size]).toEqual([false, 3]);
    expect(cache.findLoose("m3>m4|6")).toBe(2);
  });
});

describe("the order gauge and the candidates", () => {
  it.each([
    ["members only", [seq("a"), seq("b")], [], 100],
    ["members and trips", [seq("a"), seq("b")], [{ steps: [], total_time_s: 150, total_kamas: 0 }], 50],
    ["unreachable trips do not count", [seq("a"), seq("b")], [{ steps: [], total_time_s: 600, total_kamas: 0, unreachable: true }], 100],
    ["a sequence of 10 maps repeated twice weighs 240 s", [{ ...seq("a"), repeat: 2 }, seq("b")], [{ steps: [], total_time_s: 270, total_kamas: 0 }], 50],
  ])("%s", (_n, blocks, trips, percent) => expect(gaugePercent(blocks, (b) => ({ mapCount: b.source === "a" ? 10 : 0 }), trips)).toBe(percent));

  it.each([
    ["the first block never moves", [seq("a"), seq("b"), seq("c")], [[1, 2]]],
    ["a dungeon or depot splits runs", [seq("a"), seq("b"), seq("c"), dj("d"), seq("e"), seq("f"), depot("p", null), seq("g")], [[1, 2], [4, 5]]],
    ["nothing to reorder", [seq("a"), seq("b"), pause("x"), seq("c")], []],
  ])("movable runs: %s", (_n, blocks, runs) => expect(movableRuns(blocks)).toEqual(runs));

  it("neighbour orders: the current first, swaps and moves inside runs, no repeats", () => {
    const blocks = [seq("a"), seq("b"), seq("c"), seq("d")];
    const orders = neighbourOrders(blocks).map((o) => o.map((b) => b.id).join(""));
    expect(orders[0]).toBe("abcd");
    expect(new Set(orders).size).toBe(orders.length);
    expect(orders.every((o) => o.startsWith("a"))).toBe(true);
    expect(orders).toEqual(expect.arrayContaining(["acbd", "adcb", "abdc", "acdb", "adbc"]));
    expect(orders).toHaveLength(6);
  });

  it("exhaustive orders combine the runs and stop at 720", () => {
    expect(exhaustiveOrders([seq("a"), seq("b"), seq("c"), dj("d"), seq("e"), seq("f")])).toHaveLength(4);
    const long = [seq("a"), ...["b", "c", "d", "e", "f", "g", "h"].map((x) => seq(x))];
    expect(exhaustiveOrders(long)).toHaveLength(720);
  });

  it("a pass sends identical legs once", () => {
    const req = orderRequest(neighbourOrders([seq("a"), seq("b"), seq("c")]), (b) => transportPlan(b, pos, "0", true));
    expect(req.candidates).toHaveLength(2);
    expect(req.chains).toHaveLength(new Set(req.chains.map((c) => JSON.stringify(c))).size);
    expect(req.candidates[0]!.map((i) => JSON.stringify(req.chains[i]))).toEqual(['{"from":{"map":1},"to":{"map":2}}', '{"from":{"map":2},"to":{"map":3}}', '{"from":{"map":3},"to":{"map":1}}']);
  });

  it.each([
    [{ totals: [{ score: 1, time_s: 300, kamas: 0 }, { score: 0, time_s: 200.4, kamas: 0 }], best: 1 }, 100],
    [{ totals: [{ score: 1, time_s: 300, kamas: 0 }, null], best: null }, 0],
    [{ totals: [{ score: 1, time_s: 100, kamas: 0 }, { score: 0, time_s: 200, kamas: 0 }], best: 1 }, 0],
  ])("the gain of %j is %d s", (answer, gain) => expect(passGain(readOrderAnswer(answer, 2))).toBe(gain));
  it.each([[null], [{ best: 0 }], [{ totals: [], best: 5 }], [{ totals: [], best: "0" }]])("refuses %j", (answer) => expect(() => readOrderAnswer(answer, 2)).toThrow("ordre du circuit illisible"));
});

describe("blocks", () => {
  it("a default pause is 13 minutes at 60 %", () => {
    expect(newBlock("pause")).toMatchObject({ durationRange: [5, 20], durationMinutes: 13, randomVariance: 60, behavior: "moving", disconnectDuringPause: false });
    expect(pauseFields([30, 10], "closed")).toMatchObject({ durationRange: [10, 30], durationMinutes: 20, randomVariance: 50, disconnectDuringPause: true });
    expect(pauseRange({ id: "p", type: "pause", durationMinutes: 10, randomVariance: 50 })).toEqual([5, 15]);
  });

  it.each([
    [false, ["sequence", "dungeon", "transport", "depot", "pause", "hunt"]],
    [true, ["sequence", "dungeon", "depot", "pause", "transport", "hunt"]],
  ])("the palette with automatic transports %s", (optimized, kinds) => {
    const entries = paletteEntries(optimized);
    expect(entries.map((e) => e.kind)).toEqual(kinds);
    expect(entries.find((e) => e.kind === "hunt")!.disabledReason).toBe("common.comingSoon");
    expect(entries.find((e) => e.kind === "transport")!.disabledReason).toBe(optimized ? "circuit.transportDisabledWhenOptimized" : null);
  });

  const circuit = (blocks: Block[], extra = {}) => ({ type: "circuit" as const, id: "", name: "Nouveau circuit", bank: "nearest", blocks, loopClosed: true, ...extra });
  it.each([
    ["no member", circuit([pause("x")]), false, true, "noCompleteMember"],
    ["an incomplete transport", circuit([seq("a"), seq("b"), newBlock("transport")]), false, true, "incompleteBlock"],
    ["a cleared depot", circuit([seq("a"), seq("b"), { ...depot("p", null), bank: "" }]), false, true, "incompleteBlock"],
    ["the loop open", circuit([seq("a"), seq("b")], { loopClosed: false }), false, true, "loopOpen"],
    ["a duplicate name", circuit([seq("a"), seq("b")]), true, true, "nameDuplicate"],
    ["a long name", circuit([seq("a"), seq("b")], { name: "x".repeat(101) }), false, true, "nameTooLong"],
    ["a saved circuit unchanged", circuit([seq("a"), seq("b")], { id: "c1" }), false, false, "unchanged"],
    ["ready", circuit([seq("a"), seq("b"), pause("x"), depot("p", null)]), false, true, null],
  ])("save blocked: %s", (_n, c, duplicateName, dirty, reason) => expect(saveBlockedReason(c, { duplicateName, dirty })).toBe(reason));
});
