import { describe, expect, it } from "vitest";
import { startTrace } from "./tracing";

describe("drag tracing", () => {
  it("counts each new cell once, only from its middle part, the press cell first once left", async () => {
    const applied: string[] = [];
    const trace = startTrace(0, 0, false, async (x, y) => {
      await new Promise((r) => setTimeout(r, 1));
      applied.push(`${x},${y}`);
    });
    trace.move(0, 0, 0.5, 0.5); // still on the press cell
    trace.move(1, 0, 0.1, 0.5); // the edge of the next cell: not yet
    trace.move(1, 0, 0.21, 0.5);
    expect(applied).toEqual([]);
    trace.move(1, 0, 0.22, 0.78); // its middle part
    trace.move(1, 0, 0.5, 0.5); // the same cell again
    trace.move(2, 0, 0.79, 0.5); // past the middle
    trace.move(2, 1, 0.6, 0.3);
    await trace.done();
    expect(applied).toEqual(["0,0", "1,0", "2,1"]);
  });

  it("a press on a step is not applied again", async () => {
    const applied: string[] = [];
    const trace = startTrace(3, 3, true, (x, y) => void applied.push(`${x},${y}`));
    trace.move(3, 4, 0.5, 0.5);
    await trace.done();
    expect(applied).toEqual(["3,4"]);
  });
});
