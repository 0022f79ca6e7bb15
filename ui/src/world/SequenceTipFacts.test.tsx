import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useWorldmapData } from "../routes/worldmapData";
import { footprintOf, SequenceTipFacts } from "./SequenceTipFacts";

const t = (key: string, values?: Record<string, string | number>) => (values ? `${key}:${JSON.stringify(values)}` : key);
afterEach(cleanup);

describe("a sequence's footprint for its environment icon", () => {
  it.each([
    ["outdoor harvest cells", [{ sequenceId: "a", cells: [[1, 2]], underground: false }], { interior: false }],
    ["a step that cannot be placed", [{ sequenceId: "a", cells: [[1, 2]], underground: true }], { interior: true }],
    ["every step inside a level (no outdoor cell)", [{ sequenceId: "a", cells: [], underground: false }], { interior: true }],
    ["no row for it", [{ sequenceId: "b", cells: [] }], null],
    ["no footprints loaded", null, null],
  ] as const)("%s", (_, rows, want) => expect(footprintOf(rows, "a")).toEqual(want));
});

describe("the facts of a sequence marker's tooltip", () => {
  it("counts the runs of its sequences, names the circuits holding them, lights the status icons of the first", () => {
    useWorldmapData.setState({
      sequences: [{ id: "a", name: "A", is_default: true }, { id: "b", name: "B" }] as never,
      usageCounts: { a: 6, b: 1, c: 9 },
      footprints: [{ sequenceId: "a", cells: [], underground: true }],
      circuits: [{ id: "c1", name: "<b>Tournée</b>", sequencePositions: [{ id: "b", name: "B", coords: [0, 0] }], sequenceIds: ["b"] }, { id: "c2", name: "Autre", sequencePositions: [], sequenceIds: ["z"] }] as never,
    });
    const view = render(<SequenceTipFacts sequences={[{ id: "a" }, { id: "b" }]} builder={false} t={t} />);
    const facts = view.getByTestId("sequence-tooltip-facts");
    expect(facts.textContent).toContain('sequenceMarkers.runCount:{"count":7}');
    // a circuit's name is text
    expect(facts.textContent).toContain("<b>Tournée</b>");
    expect(facts.textContent).not.toContain("Autre");
    const icons = [...facts.querySelectorAll("[data-status]")].map((e) => [e.getAttribute("data-status"), e.getAttribute("data-bright"), e.getAttribute("aria-label")]);
    expect(icons).toEqual([
      ["env", "true", "catalogue.status.envInterior"],
      ["own", "false", "catalogue.status.pellmora"],
      ["scheduled", "false", "catalogue.status.notScheduled"],
      // 6 runs of at most 9 is at least a third: tier 2
      ["frequent", "true", "catalogue.status.frequent"],
    ]);
    expect(facts.querySelector(".hint")!.textContent).toBe("common.launch");
    view.rerender(<SequenceTipFacts sequences={[{ id: "a" }]} builder t={t} />);
    expect(view.getByTestId("sequence-tooltip-facts").querySelector(".hint")!.textContent).toBe("common.configure");
  });
});
