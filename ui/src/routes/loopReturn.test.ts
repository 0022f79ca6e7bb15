import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLoopReturnCache, isWalkedReturn, loopReturn, loopReturnForTrace, loopReturnTimings, sizeLoopReturnCache } from "./loopReturn";
import { setBot, testBackend, type TestBackend } from "./testBackend";

let backend: TestBackend;
const route = (n: number) => [{ map: n, direction: "right" }, { map: n + 1, direction: null }];
beforeEach(() => {
  clearLoopReturnCache();
  setBot("stopped");
  backend = testBackend({ sequence_editor_request: { steps: [{ type: "autopilot", from: [0, 0], to: [1, 0], waypoints: [[0, 0], [1, 0]] }], cells: [[0, 0], [1, 0]] } });
});
afterEach(() => vi.useRealTimers());

describe("loop returns", () => {
  it("shares a request in flight and keeps the answer; the oldest answers go past the size", async () => {
    const [a, b] = [loopReturn(route(1)), loopReturn(route(1))];
    expect(a).toBe(b);
    expect(isWalkedReturn(await a)).toBe(true);
    await loopReturn(route(1));
    expect(backend.of("sequence_editor_request")).toHaveLength(1);
    sizeLoopReturnCache(0);
    for (let i = 2; i < 202; i++) await loopReturn(route(i * 10));
    await loopReturn(route(1));
    expect(backend.of("sequence_editor_request")).toHaveLength(202);
    // raised with the number of sequences
    sizeLoopReturnCache(300);
    for (let i = 300; i < 700; i++) await loopReturn(route(i * 10));
    await loopReturn(route(3000));
    expect(backend.of("sequence_editor_request")).toHaveLength(602);
  });

  it("an answer carrying the worker's own keys is read as the way back", async () => {
    backend.answers.sequence_editor_request = { id: 9, done: true, steps: [{ type: "autopilot", from: [0, 0], to: [1, 0], waypoints: [[0, 0], [1, 0]], extra: true }], cells: [[0, 0], [1, 0]] };
    const answer = await loopReturn(route(40));
    expect(isWalkedReturn(answer)).toBe(true);
    expect(answer).toMatchObject({ cells: [[0, 0], [1, 0]] });
  });

  it("remembers a failure, asks again after a run made it unavailable, and a trace waits at most 300 ms", async () => {
    backend.answers.sequence_editor_request = () => {
      throw new Error("retour de boucle illisible");
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await loopReturn(route(1))).toBeNull();
    expect(await loopReturn(route(1))).toBeNull();
    expect(backend.of("sequence_editor_request")).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith("[loop-return] retour de boucle indisponible", expect.any(Error));
    setBot("running");
    expect(await loopReturn(route(5))).toBeNull();
    setBot("stopped");
    backend.answers.sequence_editor_request = { steps: null, cells: null };
    expect(await loopReturn(route(5))).toEqual({ steps: null, cells: null });
    vi.useFakeTimers();
    backend.answers.sequence_editor_request = () => new Promise(() => {});
    const trace = loopReturnForTrace(route(9));
    await vi.advanceTimersByTimeAsync(loopReturnTimings.traceWaitMs);
    expect(await trace).toBeNull();
    warn.mockRestore();
  });
});
