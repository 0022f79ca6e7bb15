// @vitest-environment happy-dom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ROLL_DONE_MS, rollColumns, RollingValue } from "./roll";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the digit roll", () => {
  it("spins ten cells more per column from the left, the last column in 780 ms", () => {
    expect(rollColumns("12,5K")).toEqual([
      { char: "1", cells: 10, durationMs: 340 },
      { char: "2", cells: 20, durationMs: 560 },
      { char: "," },
      { char: "5", cells: 30, durationMs: 780 },
      { char: "K" },
    ]);
    expect(rollColumns("7")).toEqual([{ char: "7", cells: 10, durationMs: 340 }]);
  });

  it("rolls when the value grows, shakes when the unit changed, and is over at 1,300 ms", () => {
    vi.useFakeTimers();
    const { rerender } = render(<RollingValue text="950" value={950} />);
    expect(screen.queryByTestId("stats-rolling")).toBeNull();
    rerender(<RollingValue text="1,2K" value={1200} formatGain={String} />);
    const rolling = screen.getByTestId("stats-rolling");
    expect(rolling.className).toContain("shake");
    expect(rolling.querySelector(".stats-roll-gain")!.textContent).toBe("+250");
    expect(rolling.getAttribute("aria-label")).toBe("1,2K");
    act(() => void vi.advanceTimersByTime(ROLL_DONE_MS));
    expect(screen.queryByTestId("stats-rolling")).toBeNull();
    rerender(<RollingValue text="1K" value={1000} />);
    expect(screen.queryByTestId("stats-rolling")).toBeNull();
  });

  it("a rate rolls only the first time it turns positive", () => {
    vi.useFakeTimers();
    const { rerender } = render(<RollingValue text="–" value={null} rate />);
    rerender(<RollingValue text="–" value={0} rate />);
    rerender(<RollingValue text="500" value={500} rate />);
    expect(screen.getByTestId("stats-rolling")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(ROLL_DONE_MS));
    rerender(<RollingValue text="900" value={900} rate />);
    expect(screen.queryByTestId("stats-rolling")).toBeNull();
  });
});
