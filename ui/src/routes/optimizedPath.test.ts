import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatchRefresh } from "../api/refresh";
import { createOptimizedPathView, optimizedPathTimings } from "./optimizedPath";
import { testBackend } from "./testBackend";

afterEach(() => vi.useRealTimers());

describe("optimised path", () => {
  it("asks 300 ms after the last change, only with disabled maps, and keeps computing 800 ms when it replaces a path", async () => {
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
    expect(backend.of("compute_optimized_path")).toEqual([{ request: { sequenceId: "user_a", disabledMapIds: [1, 2] } }]);
    expect(states.at(-1)).toEqual({ path: { maps: [1, 2] }, computing: false });
    view.set("user_a", [3]);
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.debounceMs);
    expect(states.at(-1)).toEqual({ path: { maps: [1, 2] }, computing: true });
    await vi.advanceTimersByTimeAsync(optimizedPathTimings.minComputingMs - 1);
    expect(states.at(-1)!.computing).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(states.at(-1)).toEqual({ path: { maps: [3] }, computing: false });
    view.dispose();
  });
});
