// @vitest-environment happy-dom
import { renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useEntityFigures } from "./figureHooks";

// the card helpers' chunk cannot be had (a lost connection while the screen loads it)
vi.mock("./cardFigures", () => {
  throw new Error("Failed to fetch dynamically imported module");
});

describe("the figures of screens outside the statistics, without their code", () => {
  it("read as a failed load, not an endless wait nor an unhandled error", async () => {
    const { result } = renderHook(() => useEntityFigures("routes"));
    await waitFor(() => expect(result.current.failed).toBe(true));
    expect(result.current).toMatchObject({ figures: null, helpers: null });
  });
});
