import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendApi, setInvoke } from "../api/backend";
import { useCircuitStore } from "../routes/circuitStore";
import type { Block, SequenceRecord } from "../routes/shared";
import { computeLegs, currentPlan, hoverNode, isLegNode, legNodeId, orderPass, resetFlow, useFlowStore } from "./flowStore";
import { legCache } from "./plan";

const seq = (id: string, map: number): SequenceRecord => ({ id, name: id, first_map_id: map, start_coords: [map, 0], world_map: 1 });
const member = (id: string): Block => ({ id: `b_${id}`, type: "sequence", source: id, repeat: 1 });
const conn = { from: [0, 0], to: [1, 1], steps: [{ type: "zaap" }], total_time_s: 60, total_kamas: 10 };
type Reply = { pairs: number[]; complete: boolean };

function circuit(blocks: Block[]) {
  useCircuitStore.setState({ sequences: [seq("a", 1), seq("b", 2), seq("c", 3)], selectedCircuit: { type: "circuit", id: "", name: "C", bank: "nearest", blocks, loopClosed: true }, draftMode: true });
}
/** The batch answers each call with its scripted pairs (indexes in the request), then its verdict. */
function script(replies: Reply[]) {
  const calls: unknown[][] = [];
  vi.spyOn(backendApi, "computeCircuitTransportBatch").mockImplementation(async (chains, _s, onPair) => {
    calls.push(chains as unknown[]);
    const r = replies[calls.length - 1] ?? { pairs: [], complete: true };
    r.pairs.forEach((p) => onPair(p, conn));
    return { count: r.pairs.length, positions: 0, complete: r.complete };
  });
  return calls;
}
const states = () => currentPlan().active.map((l) => useFlowStore.getState().legs[l.key]?.status);

beforeEach(() => {
  legCache.clear();
  resetFlow({ strategy: "0" });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("computing the legs", () => {
  it.each([
    ["a complete batch that left a leg out: that leg is not found, and not cached", [{ pairs: [0], complete: true }], ["done", "notFound"], 1],
    ["an incomplete batch is sent again with the missing legs", [{ pairs: [0], complete: false }, { pairs: [0], complete: true }], ["done", "done"], 2],
    ["at most two resends, then the leg is not found", [{ pairs: [], complete: false }, { pairs: [], complete: false }, { pairs: [], complete: false }, { pairs: [0, 1], complete: true }], ["notFound", "notFound"], 3],
  ])("%s", async (_n, replies, expected, sent) => {
    circuit([member("a"), member("b")]);
    const calls = script(replies);
    await computeLegs();
    expect(states()).toEqual(expected);
    expect(calls).toHaveLength(sent);
    expect(legCache.size).toBe(expected.filter((s) => s === "done").length);
  });

  it("cached legs are not asked again", async () => {
    circuit([member("a"), member("b")]);
    script([{ pairs: [0, 1], complete: true }]);
    await computeLegs();
    const calls = script([]);
    await computeLegs();
    expect(calls).toEqual([]);
    expect(states()).toEqual(["done", "done"]);
  });

  it("a newer plan makes the older one's late pairs ignored", async () => {
    circuit([member("a"), member("b")]);
    let release: () => void = () => {};
    let firstPair: ((p: unknown, c: unknown) => void) | null = null;
    vi.spyOn(backendApi, "computeCircuitTransportBatch").mockImplementationOnce(async (_c, _s, onPair) => {
      firstPair = onPair;
      await new Promise<void>((r) => (release = r));
      return { complete: true };
    });
    const older = computeLegs();
    circuit([member("a"), member("c")]);
    script([{ pairs: [0, 1], complete: true }]);
    await computeLegs();
    firstPair!(0, conn);
    release();
    await older;
    expect(states()).toEqual(["done", "done"]);
    expect(Object.keys(useFlowStore.getState().legs).sort()).toEqual(currentPlan().active.map((l) => l.key).sort());
  });
});

describe("an order pass", () => {
  it.each([
    ["a strategy that weighs legs alone sends no scale chains", "0", false],
    ["a balanced strategy sends the tour's legs", "3", true],
  ])("%s", async (_n, strategy, withScale) => {
    circuit([member("a"), member("b"), member("c")]);
    useFlowStore.setState({ strategy });
    const sent: Record<string, unknown>[] = [];
    setInvoke((async (_cmd: string, args: unknown) => {
      sent.push((args as { request: Record<string, unknown> }).request);
      return { totals: [{ score: 2, time_s: 500, kamas: 0 }, { score: 1, time_s: 380, kamas: 0 }], best: 1 };
    }) as Parameters<typeof setInvoke>[0]);
    expect(await orderPass()).toBe(true);
    expect(sent[0]).toMatchObject({ op: "circuit_order", strategy });
    expect("scale_chains" in sent[0]!).toBe(withScale);
    // the first block stays, the swap of the two others is applied, the gain counted
    expect(useCircuitStore.getState().selectedCircuit!.blocks.map((b) => b.source)).toEqual(["a", "c", "b"]);
    expect(useFlowStore.getState().order).toMatchObject({ startS: 500, gainedS: 120 });
  });

  it("is refused while the bot runs", async () => {
    circuit([member("a"), member("b"), member("c")]);
    const { useBotStore } = await import("../bot/store");
    useBotStore.setState({ botState: "running" });
    expect(await orderPass()).toBe(false);
    expect(useFlowStore.getState().order.state).toBe("unavailable");
    useBotStore.setState({ botState: "stopped" });
  });
});

describe("the hovered diagram node", () => {
  // each row: the node hovered before, then a call, then the node reported
  it.each([
    ["entering a block", null, ["b_a"], "b_a"],
    ["leaving the block entered", "b_a", [null, "b_a"], null],
    ["leaving a block after another one was entered", "b_b", [null, "b_a"], "b_b"],
    ["entering a leg's node from a block", "b_a", [legNodeId("a|b")], "leg:a|b"],
    ["nothing, plainly", "b_a", [null], null],
  ] as const)("%s", (_, before, call, after) => {
    useFlowStore.setState({ hoveredNodeId: before });
    hoverNode(call[0], call[1]);
    expect(useFlowStore.getState().hoveredNodeId).toBe(after);
  });

  it.each([
    [legNodeId("x|y|3"), true],
    ["b_a", false],
    [null, false],
  ] as const)("%s is a leg's node: %s", (id, leg) => expect(isLegNode(id)).toBe(leg));
});
