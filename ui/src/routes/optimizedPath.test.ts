import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatchRefresh } from "../api/refresh";
import { createOptimizedPathView, optimizedPathTimings } from "./optimizedPath";
import { testBackend } from "./testBackend";

afterEach(() => vi.useRealTimers());

describe("optimised path", () => {
  it("asks 300 ms after the last change, only with disabled maps, with the ids as texts, and keeps computing 800 ms", async () => {
    vi.useFakeTimers();
    dispatchRefresh("sequences:refreshed");
    const backend = testBackend({ compute_optimized_path: ({ request }: Record<string, unknown>) => ({ maps: (request as { disabledMapIds: unknown[] }).disabledMapIds }) });
    const states: { path: unknown; computing: boolean }[] = [];
    const view = createOptimizedPathView((s) => states.push(s));
    view.set("user_a", []);
    expect(states).toEqual([{ path: null, computing: false }]);
    view.set("user_a", [1]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs - 10);
    view.set("user_a", [1, 2]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs);
    expect(backend.of("compute_optimized_path")).toEqual([{ request: { sequenceId: "user_a", disabledMapIds: ["1", "2"] } }]);
    expect(states.at(-1)).toEqual({ path: null, computing: true });
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.minComputingMs);
    expect(states.at(-1)).toEqual({ path: { maps: ["1", "2"] }, computing: false });
    view.set("user_a", [3]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs);
    // the shown path stays while the next one computes
    expect(states.at(-1)).toEqual({ path: { maps: ["1", "2"] }, computing: true });
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.minComputingMs - 1);
    expect(states.at(-1)!.computing).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(states.at(-1)).toEqual({ path: { maps: ["3"] }, computing: false });
    view.dispose();
  });

  it("uses a path already computed at once, with no computing state", async () => {
    vi.useFakeTimers();
    dispatchRefresh("sequences:refreshed");
    const backend = testBackend({ compute_optimized_path: { steps: [] } });
    const states: { path: unknown; computing: boolean }[] = [];
    const view = createOptimizedPathView((s) => states.push(s));
    view.set("s", ["7"]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs + optimizedPathTimings.minComputingMs);
    states.length = 0;
    view.set("s", []);
    view.set("s", [7]);
    expect(states).toEqual([{ path: null, computing: false }, { path: { steps: [] }, computing: false }]);
    expect(backend.of("compute_optimized_path")).toHaveLength(1);
    view.dispose();
  });

  it("keeps the plain trace when the path finder fails, and drops an answer made void by a newer change", async () => {
    vi.useFakeTimers();
    dispatchRefresh("sequences:refreshed");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let release!: (v: unknown) => void;
    testBackend({
      compute_optimized_path: ({ request }: Record<string, unknown>) => {
        const ids = (request as { disabledMapIds: string[] }).disabledMapIds;
        if (ids[0] === "1") return Promise.reject(new Error("Pathfinder error: no route"));
        return new Promise((r) => (release = r));
      },
    });
    const states: { path: unknown; computing: boolean }[] = [];
    const view = createOptimizedPathView((s) => states.push(s));
    view.set("s", ["1"]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs + optimizedPathTimings.minComputingMs);
    expect(states.at(-1)).toEqual({ path: null, computing: false });
    expect(warn.mock.calls.some((c) => c[0] === "Erreur calcul chemin optimisé:")).toBe(true);
    view.set("s", ["2"]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs);
    view.set("s", []);
    release({ steps: ["late"] });
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.minComputingMs);
    expect(states.at(-1)).toEqual({ path: null, computing: false });
    view.dispose();
    warn.mockRestore();
  });
});
