// A click on the plain map in mode "sequence": the sequence whose footprint holds the cell opens
// framed near the cell, or starts with the launch modifier; anything open over the map keeps it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetBotStore } from "../bot/store";

const started: unknown[] = [];
vi.mock("../bot/launch", () => ({ guardedStart: async (context: unknown) => (started.push(context), true) }));
import { useHuntView } from "../hunts/open";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { setBot, testBackend } from "../routes/testBackend";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { useViewedSequence } from "./entity";
import { mapCellClicked, sequencesCovering } from "./mapClick";
import { useScreenStore } from "./screenStore";
import { entityActions } from "./slots";

const FOOTPRINTS = [
  { sequenceId: "a", stepCells: [[1, 1], [2, 1]] },
  { sequenceId: "b", cells: [[2, 1], [3, 1]] },
  { sequenceId: "w2", stepCells: [[2, 1]] },
];
const configure = entityActions.configure;
let opened: unknown[][];

beforeEach(() => {
  resetBotStore();
  setBot("stopped");
  started.length = 0;
  testBackend();
  opened = [];
  entityActions.configure = (...args) => void opened.push(args);
  useScreenStore.setState({ mapMode: "sequence" });
  useAppStore.setState({ selectedWorldId: 1, activeOverlay: null });
  useViewedSequence.setState({ id: null });
  useHuntView.setState({ placeId: null });
  useSequenceBuilderStore.getState().reset();
  useWorldmapData.setState({
    sequences: [
      { id: "w2", name: "Ailleurs", world_map: 2 },
      { id: "a", name: "Alpha", world_map: 1 },
      { id: "b", name: "Bêta", world_map: 1 },
    ] as never,
    footprints: FOOTPRINTS,
    footprintsLoaded: true,
  });
});
afterEach(() => {
  entityActions.configure = configure;
});

describe("a click on the map", () => {
  it.each([
    [[2, 1], ["a", "b", "w2"]],
    [[3, 1], ["b"]],
    [[9, 9], []],
  ] as const)("the cell %j is covered by %j", (cell, ids) => expect(sequencesCovering(FOOTPRINTS, ["a", "b", "w2"], cell)).toEqual(ids));

  it("opens the shown world's first covering sequence, framed near the cell; another world's is left out", async () => {
    await mapCellClicked([2, 1], { altKey: false, metaKey: false }, "Linux x86_64");
    expect(opened).toEqual([["sequence", "a", [2, 1]]]);
    await mapCellClicked([9, 9], { altKey: false, metaKey: false }, "Linux x86_64");
    expect(opened).toHaveLength(1);
  });

  it("with the launch modifier (Alt; Command only on macOS) starts it instead", async () => {
    await mapCellClicked([3, 1], { altKey: false, metaKey: true }, "Linux x86_64");
    expect(opened).toEqual([["sequence", "b", [3, 1]]]);
    opened = [];
    await mapCellClicked([3, 1], { altKey: true, metaKey: false }, "Linux x86_64");
    expect(opened).toEqual([]);
    expect(started).toEqual([{ name: "Bêta", mode: "sequence", id: "b" }]);
  });

  it("reads the footprints first when they are not loaded yet", async () => {
    const backend = testBackend({ get_sequences_footprints: FOOTPRINTS });
    useWorldmapData.setState({ footprints: null, footprintsLoaded: false });
    await mapCellClicked([3, 1], { altKey: false, metaKey: false }, "Linux x86_64");
    expect(backend.of("get_sequences_footprints")).toHaveLength(1);
    expect(opened).toEqual([["sequence", "b", [3, 1]]]);
  });

  it.each([
    ["in mode circuit", () => useScreenStore.setState({ mapMode: "circuit" })],
    ["with a sequence open", () => useViewedSequence.setState({ id: "a" })],
    ["with a hunt spot open", () => useHuntView.setState({ placeId: "treasure-chest" })],
    ["with an overlay open", () => useAppStore.setState({ activeOverlay: "journal" })],
  ])("does nothing %s", async (_, arrange) => {
    arrange();
    await mapCellClicked([2, 1], { altKey: true, metaKey: false }, "Linux x86_64");
    await mapCellClicked([2, 1], { altKey: false, metaKey: false }, "Linux x86_64");
    expect([opened, started]).toEqual([[], []]);
  });
});
