import { beforeEach, describe, expect, it, vi } from "vitest";
import { backendApi, legacyBlocks, setInvoke } from "./backend";
import { COMMANDS } from "./commands";
import { dispatchRefresh } from "./refresh";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answer: (cmd: string, args: Record<string, unknown>) => unknown;

beforeEach(() => {
  calls = [];
  answer = () => null;
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    return answer(cmd, (args ?? {}) as Record<string, unknown>) as never;
  });
  dispatchRefresh("sequences:refreshed");
});

describe("command table", () => {
  it("has one method per command, each sending its command with its keys in order", async () => {
    const names = Object.values(COMMANDS).map(([c]) => c);
    expect(new Set(names).size).toBe(names.length);
    expect(names.length).toBe(187);
    await backendApi.loadSettings("sequence", "s1");
    await backendApi.getSessionHistory("f");
    await backendApi.revenirAuPremierPlan();
    expect(calls).toEqual([
      { cmd: "load_settings", args: { resourceType: "sequence", resourceId: "s1" } },
      { cmd: "get_session_history", args: { sourceFile: "f", sessionType: null, status: null, limit: null, unlimited: null, cursor: null } },
      { cmd: "revenir_au_premier_plan", args: {} },
    ]);
  });

  it("sends the optional journal fields as null", async () => {
    await backendApi.insertJournalEntry(5, "system", "info", "m");
    expect(calls[0]!.args).toEqual({ timestamp: 5, category: "system", severity: "info", message: "m", detail: null, sessionId: null, eventCode: null, params: null });
  });
});

describe("batched map queries", () => {
  it.each([
    ["getAccessRequirementsForMaps", "get_access_requirements_for_maps"],
    ["getPaidSubareasForMaps", "get_paid_subareas_for_maps"],
  ] as const)("%s of [] answers [] without a call", async (method, _command) => {
    expect(await backendApi[method]([])).toEqual([]);
    expect(calls).toEqual([]);
  });

  it("cuts 1,001 ids into 500, 500 and 1 and merges by id", async () => {
    answer = (_c, a) => (a.mapIds as number[]).map((id) => ({ id: id % 2 === 0 ? 0 : id, from: (a.mapIds as number[])[0] }));
    const ids = Array.from({ length: 1001 }, (_, i) => i);
    const rows = await backendApi.getAccessRequirementsForMaps(ids);
    expect(calls.map((c) => (c.args.mapIds as number[]).length)).toEqual([500, 500, 1]);
    expect(rows.filter((r) => r.id === 0)).toEqual([{ id: 0, from: 1000 }]); // the later answer wins
  });

  it("merges paid sub-areas by sub-area and world ('x' when absent), concatenates plain sub-areas", async () => {
    answer = (cmd) => (cmd === "get_paid_subareas_for_maps" ? [{ subareaId: 1 }, { subareaId: 1, worldMap: "x", v: 2 }, { subareaId: 1, worldMap: 2 }] : [{ a: 1 }, { a: 1 }]);
    expect(await backendApi.getPaidSubareasForMaps([1])).toEqual([{ subareaId: 1, worldMap: "x", v: 2 }, { subareaId: 1, worldMap: 2 }]);
    expect(await backendApi.getSubareasForMaps([1])).toEqual([{ a: 1 }, { a: 1 }]);
  });
});

describe("optimized paths", () => {
  it("shares a call in flight, serves the cache, and forgets after a refresh", async () => {
    let release!: (v: unknown) => void;
    answer = () => new Promise((r) => (release = r));
    const a = backendApi.computeOptimizedPath("s", [3, 1]);
    const b = backendApi.computeOptimizedPath("s", [1, 3]);
    release({ path: 1 });
    expect(await a).toEqual({ path: 1 });
    expect(await b).toEqual({ path: 1 });
    expect(calls).toHaveLength(1);
    // the path finder refuses numbers: ids go as texts
    expect(calls[0]!.args).toEqual({ request: { sequenceId: "s", disabledMapIds: ["3", "1"] } });
    await backendApi.computeOptimizedPath("s", [1, 3]);
    expect(calls).toHaveLength(1);
    expect(backendApi.peekOptimizedPath("s", [3, 1])).toEqual({ path: 1 });
    dispatchRefresh("sequences:refreshed");
    answer = () => ({ path: 2 });
    expect(await backendApi.computeOptimizedPath("s", [1, 3])).toEqual({ path: 2 });
    expect(calls).toHaveLength(2);
  });

  it("does not cache a result that arrives after a refresh", async () => {
    let release!: (v: unknown) => void;
    answer = () => new Promise((r) => (release = r));
    const p = backendApi.computeOptimizedPath("late");
    dispatchRefresh("sequences:refreshed");
    release("old");
    expect(await p).toBe("old");
    expect(backendApi.peekOptimizedPath("late")).toBeUndefined();
  });

  it("keeps 32 results: the 33rd evicts the oldest", async () => {
    answer = (_c, a) => (a.request as { sequenceId: string }).sequenceId;
    for (let i = 0; i < 33; i++) await backendApi.computeOptimizedPath(`s${i}`);
    expect(backendApi.peekOptimizedPath("s0")).toBeUndefined();
    expect(backendApi.peekOptimizedPath("s1")).toBe("s1");
    expect(backendApi.peekOptimizedPath("s32")).toBe("s32");
  });
});

describe("circuits", () => {
  it("rebuilds legacy blocks: sequences first, then pause and depot with defaults, other types dropped", () => {
    const blocks = legacyBlocks({
      items: [{ sequence_id: "a", repeat_count: 2 }, { source: "b" }],
      extra_blocks: JSON.stringify([{ id: "p", type: "pause" }, { id: "x", type: "zaap" }, { id: "d", type: "depot", bank: "astrub" }]),
    });
    expect(blocks).toEqual([
      { id: "seq_migrated_0", type: "sequence", source: "a", repeat: 2 },
      { id: "seq_migrated_1", type: "sequence", source: "b", repeat: 1 },
      { id: "p", type: "pause", durationMinutes: 10, randomVariance: 0, disconnectDuringPause: false },
      { id: "d", type: "depot", bank: "astrub", depositAll: true },
    ]);
  });

  it("getCircuit parses JSON texts and ignores unparsable ones", async () => {
    answer = () => ({ id: "c", name: "n", blocks: "[{\"id\":\"b\",\"type\":\"sequence\"}]", transport_exclusions: "{oops", bank: "b1" });
    expect(await backendApi.getCircuit("c")).toEqual({
      type: "circuit",
      id: "c",
      name: "n",
      bank: "b1",
      blocks: [{ id: "b", type: "sequence" }],
      transportExclusions: {},
      loopClosed: false,
    });
  });

  it.each([
    [{}, null],
    [{ t1: true }, "{\"t1\":true}"],
  ])("saveCircuit with exclusions %j sends %j", async (exclusions, sent) => {
    await backendApi.saveCircuit({ id: "c", bank: "nearest", transportExclusions: exclusions, blocks: [{ type: "sequence", source: "s", repeat: 3 }, { type: "pause" }] });
    const circuit = calls[0]!.args.circuit as Record<string, unknown>;
    expect(circuit.transport_exclusions).toBe(sent);
    expect(circuit.items).toEqual([{ sequence_id: "s", repeat_count: 3 }]);
    expect(circuit.bank_strategy).toBe("nearest");
    expect(circuit.extra_blocks).toBeNull();
  });
});

describe("other post-processing", () => {
  it.each([
    [[], null],
    [[5], 5],
  ])("applyGameWindowSize(r, ...%j) sends waitSeconds %j", async (rest, wait) => {
    await backendApi.applyGameWindowSize("1920x1080", ...(rest as [number?]));
    expect(calls[0]!.args).toEqual({ resolution: "1920x1080", waitSeconds: wait });
  });

  it("deleting one sequence twice keeps its id once, at the end", async () => {
    localStorage.setItem("pellmora.deletedSequenceIds", JSON.stringify(["a", "b"]));
    await backendApi.deleteSequence("a");
    await backendApi.deleteSequence("a");
    expect(JSON.parse(localStorage.getItem("pellmora.deletedSequenceIds")!)).toEqual(["b", "a"]);
  });

  it("keeps only the last 500 deleted ids", async () => {
    localStorage.setItem("pellmora.deletedSequenceIds", JSON.stringify(Array.from({ length: 500 }, (_, i) => `x${i}`)));
    await backendApi.deleteSequence("new");
    const list = JSON.parse(localStorage.getItem("pellmora.deletedSequenceIds")!) as string[];
    expect(list).toHaveLength(500);
    expect(list[0]).toBe("x1");
    expect(list.at(-1)).toBe("new");
  });

  it("serialises keep-awake calls, whatever the outcome of the previous one", async () => {
    const order: string[] = [];
    let fail = true;
    answer = (_c, a) =>
      new Promise((resolve, reject) =>
        setTimeout(() => {
          order.push(String(a.enabled));
          if (fail) {
            fail = false;
            reject(new Error("x"));
          } else resolve(null);
        }, a.enabled ? 20 : 1),
      );
    const first = backendApi.setKeepAwake(true).catch(() => "failed");
    const second = backendApi.setKeepAwake(false);
    expect(await first).toBe("failed");
    await second;
    expect(order).toEqual(["true", "false"]);
  });

  it("warmTransportWorker swallows failures; editor answers that cannot be read fail with their text", async () => {
    answer = () => Promise.reject(new Error("down"));
    await expect(backendApi.warmTransportWorker()).resolves.toBeUndefined();
    answer = () => "nonsense";
    await expect(backendApi.judgeSequenceChain([], true)).rejects.toThrow("verdict illisible");
    answer = () => ({ ok: true });
    await backendApi.sequenceEditorGraph(1, null);
    expect(calls.at(-1)!.args).toEqual({ request: { op: "editor_graph", world: 1 } });
  });

  it("waits for the settings writes before deleting", async () => {
    const { backendHooks } = await import("./backend");
    let settle!: () => void;
    const spy = vi.spyOn(backendHooks, "settingsWritesSettled").mockReturnValue(new Promise<void>((r) => (settle = r)));
    const p = backendApi.deleteCircuit("c1");
    await Promise.resolve();
    expect(calls).toEqual([]);
    settle();
    await p;
    expect(calls[0]).toEqual({ cmd: "delete_circuit", args: { id: "c1" } });
    spy.mockRestore();
  });
});
