import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useScheduleStore } from "../planning/scheduleStore";
import { useWorldmapData } from "../routes/worldmapData";
import type { Bestiary } from "./pointSources";
import { footprintOf, SequenceTipFacts } from "./SequenceTipFacts";

const BESTIARY: Bestiary = {
  superRaces: [{ id: 1, nameId: 900 }],
  races: [{ id: 1, superRaceId: 1, nameId: null }],
  monsters: [
    { id: 31, gfxId: 0, raceId: 1, lvlMin: 1, lvlMax: 5, nameId: null, icon: "icon-31.png", gradeLevels: new Map(), isBoss: false, isArchmonster: false },
    { id: 32, gfxId: 0, raceId: 1, lvlMin: 40, lvlMax: 40, nameId: null, icon: null, gradeLevels: new Map(), isBoss: true, isArchmonster: false },
  ],
  texts: new Map([[900, { textId: 900, fr: "Bouftous" }]]),
};
vi.mock("./pointSources", async (original) => ({ ...(await original<typeof import("./pointSources")>()), bestiary: () => Promise.resolve(BESTIARY) }));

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

describe("the facts row of a sequence marker's tooltip", () => {
  const slot = { id: "slot_1", day: 0, start_time: "08:00", end_time: "10:00" };
  const schedule = (enabled: boolean, slots: unknown[]) => ({ a: { id: "s", circuit_id: "a", enabled, slots, entity_type: "sequence", days: null } });
  it("opens with the category tiles of its sequences, then the fauna tiles, then the status icons", async () => {
    useWorldmapData.setState({
      sequences: [{ id: "a", name: "A", categories: ["poissons"], monster_ids: [31] }, { id: "b", name: "B", categories: ["bois", "poissons"], monster_ids: [32, 31] }] as never,
      usageCounts: {},
      footprints: [],
      circuits: [],
    });
    useScheduleStore.setState({ schedules: {} });
    const view = render(<SequenceTipFacts sequences={[{ id: "a" }, { id: "b" }]} builder={false} t={t} />);
    const row = view.getByTestId("sequence-facts-row");
    const order = () => [...row.querySelectorAll("[data-tile], [data-status]")].map((e) => e.getAttribute("data-tile") ?? e.getAttribute("data-status"));
    await waitFor(() => expect(order()).toEqual(["category", "category", "boss", "family", "env", "own", "scheduled", "frequent"]));
    expect([...row.querySelectorAll("[data-tile=category]")].map((e) => e.getAttribute("title"))).toEqual(["resourceCategory.bois", "resourceCategory.poissons"]);
    expect(row.querySelector("[data-tile=family] img")!.getAttribute("src")).toBe("icon-31.png");
  });

  it.each([
    ["no schedule", {}, false],
    ["a schedule without slot", schedule(true, []), false],
    ["a schedule with a slot", schedule(true, [slot]), true],
    ["a switched-off schedule that keeps its slot", schedule(false, [slot]), true],
  ] as const)("the clock with %s", (_, schedules, bright) => {
    useWorldmapData.setState({ sequences: [{ id: "a", name: "A" }] as never, usageCounts: {}, footprints: [], circuits: [] });
    useScheduleStore.setState({ schedules: schedules as never });
    const view = render(<SequenceTipFacts sequences={[{ id: "a" }]} builder={false} t={t} />);
    const clock = view.getByTestId("sequence-tooltip-facts").querySelector("[data-status=scheduled]")!;
    expect([clock.getAttribute("data-bright"), clock.getAttribute("aria-label")]).toEqual([String(bright), bright ? "catalogue.status.scheduled" : "catalogue.status.notScheduled"]);
  });
});
