import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import { mapCellClicked, mapCellRightClicked } from "../mapscreen/mapClick";
import { builderCellPressed, builderDoorClicked, passageKeys, stepLabelsAt } from "./builderMap";
import { builderDoorLines, builderDoorPreview } from "./builderDoors";
import { useAppStore } from "../stores/app";
import { levelDoors, resetWorldSources, type LevelDoor } from "../world/sources";
import { resetJudgeOutageForTests, useSequenceBuilderStore, type BuilderStep } from "./builderStore";
import { journalCodes, setBot, testBackend, type TestBackend } from "./testBackend";
import { mapAt, RECORDED_GRAPH } from "./walkGraph.fixture";
import { useWorldmapData } from "./worldmapData";

let backend: TestBackend;
/** What the worker answers "editor_graph": the recorded graph, or an incomplete answer. */
let graphAnswer: unknown;
const noMods = { altKey: false, metaKey: false };

beforeEach(() => {
  useJournalStore.getState().clear();
  useSequenceBuilderStore.getState().reset();
  useWorldmapData.getState().resetForAccountSwitch();
  useAppStore.setState({ selectedWorldId: 1, selectedLevel: 0, selectedLevelPlaces: null });
  resetWorldSources();
  resetJudgeOutageForTests();
  setBot("stopped");
  graphAnswer = { cells: RECORDED_GRAPH.cells, passages: RECORDED_GRAPH.passages };
  backend = testBackend({
    sequence_editor_request: ({ request }: Record<string, unknown>) => {
      const r = request as { op: string; steps?: unknown[] };
      if (r.op === "editor_graph") return typeof graphAnswer === "function" ? (graphAnswer as (r: unknown) => unknown)(r) : graphAnswer;
      if (r.op === "judge_chain") return { zones: r.steps!.map(() => [1]), breaks: [], detail: null };
      return { path: null };
    },
    // the left column is zone 7, every other map zone 8
    get_subareas_for_maps: ({ mapIds }: Record<string, unknown>) => (mapIds as number[]).map((m) => [m, m % 10 === 0 ? 7 : 8]),
    resolve_outdoor_map_ids_from_coords: ({ coords }: Record<string, unknown>) => Object.fromEntries((coords as [number, number][]).map(([x, y]) => [`${x},${y}`, mapAt(x, y)])),
    list_subarea_resource_maps: ({ request }: Record<string, unknown>) =>
      (request as { subareaId: string }).subareaId === "7" ? [0, 1, 2].map((y) => ({ id: String(mapAt(0, y)), x: 0, y, resourceTypes: [] })) : [],
    compute_zone_tour: ({ request }: Record<string, unknown>) =>
      (request as { mapIds: string[] }).mapIds.map((id, i, all) => ({ id, direction: i + 1 < all.length ? "bottom" : "top", transit: false, x: 0, y: i })),
  });
});
afterEach(() => vi.restoreAllMocks());

const store = () => useSequenceBuilderStore.getState();
const cells = () => store().steps.map((s) => [s.pos_x, s.pos_y]);

describe("the builder on the map", () => {
  it("in free mode a click walks the shown world's graph from the last step, a right click truncates; with no builder open nothing reaches it", async () => {
    await mapCellClicked([0, 0], noMods);
    expect(backend.of("sequence_editor_request")).toEqual([]);
    store().startCreate();
    store().setBuilderMode("free");
    await mapCellClicked([0, 0], noMods);
    // the wall between columns 1 and 2 on the upper rows sends the walk down to the bottom row
    await mapCellClicked([2, 0], noMods);
    expect(cells()).toEqual([[0, 0], [1, 0], [1, 1], [1, 2], [2, 2], [2, 1], [2, 0]]);
    expect(backend.of("sequence_editor_request").filter((a) => (a.request as { op: string }).op === "editor_graph")).toHaveLength(1);
    await mapCellRightClicked([1, 2]);
    expect(cells()).toEqual([[0, 0], [1, 0], [1, 1]]);
  });

  it("in zone mode a click adds the zone under the cell and builds its tour; a right click on it takes the zone away", async () => {
    store().startCreate();
    expect(store().builderMode).toBe("zone");
    await mapCellClicked([0, 1], noMods);
    expect(store().selectedZones).toEqual([7]);
    expect(backend.of("compute_zone_tour")).toEqual([{ request: { mapIds: [mapAt(0, 0), mapAt(0, 1), mapAt(0, 2)].map(String), startMapId: String(mapAt(0, 1)) } }]);
    expect(store().loopClosed).toBe(true);
    expect(cells()).toHaveLength(3);
    await mapCellRightClicked([0, 2]);
    expect(store().selectedZones).toEqual([]);
    expect(store().steps).toEqual([]);
  });

  it("in zone mode without the worker's graph the cell's map comes from the world's tables", async () => {
    graphAnswer = { cells: null };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store().startCreate();
    await mapCellClicked([0, 2], noMods);
    expect(store().selectedZones).toEqual([7]);
    expect(backend.of("resolve_outdoor_map_ids_from_coords")[0]).toEqual({ coords: [[0, 2]], worldMap: 1, level: 0 });
    expect(cells()).toHaveLength(3);
  });

  it("an incomplete graph answer counts as the worker unavailable: the click adds nothing and the journal says so once", async () => {
    graphAnswer = { cells: null };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store().startCreate();
    store().setBuilderMode("free");
    await mapCellClicked([0, 0], noMods);
    await mapCellClicked([1, 0], noMods);
    expect(store().steps).toEqual([]);
    expect(journalCodes().filter((c) => c === "sequenceJudgeUnavailable")).toHaveLength(1);
  });

  it("a press that can extend the route traces the cells entered in their middle part; a right press erases; otherwise the map keeps the press", async () => {
    const none = { ctrlKey: false, altKey: false, metaKey: false };
    const at = (x: number, y: number, button = 0, f = 0.5) => ({ x, y, fx: f, fy: f, button });
    expect(builderCellPressed(at(0, 2), none)).toBeNull();
    store().startCreate();
    store().setBuilderMode("free");
    // an empty route in free mode pans, and so does any press with a modifier
    expect(builderCellPressed(at(0, 2), none)).toBeNull();
    await mapCellClicked([0, 2], noMods);
    expect(builderCellPressed(at(0, 2), { ...none, ctrlKey: true })).toBeNull();
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "Space" }));
    expect(builderCellPressed(at(0, 2), none)).toBeNull();
    window.dispatchEvent(new KeyboardEvent("keyup", { code: "Space" }));
    const drag = builderCellPressed(at(0, 2), none)!;
    drag.move(at(0, 2));
    drag.move(at(1, 2, 0, 0.9)); // a corner of the next cell does not count
    expect(drag.end()).toBe(false);
    drag.move(at(1, 2));
    drag.move(at(2, 2));
    drag.move(at(3, 2));
    expect(drag.end()).toBe(true);
    await expect.poll(cells).toEqual([[0, 2], [1, 2], [2, 2], [3, 2]]);
    const erase = builderCellPressed(at(3, 2, 2), none)!;
    erase.move(at(2, 2, 2));
    await expect.poll(cells).toEqual([[0, 2], [1, 2]]);
    expect("builderTrace" in document.body.dataset).toBe(true);
    // a step with a direction on an open route cannot be extended from, and the pointer says so
    useSequenceBuilderStore.setState({ steps: store().steps.map((s) => ({ ...s, direction: "right" })) });
    expect(builderCellPressed(at(3, 2), none)).toBeNull();
    expect("builderTrace" in document.body.dataset).toBe(false);
  });

  it("in zone mode a drag adds each zone it enters once", async () => {
    store().startCreate();
    const drag = builderCellPressed({ x: 0, y: 0, fx: 0.5, fy: 0.5, button: 0 }, { ctrlKey: false, altKey: false, metaKey: false })!;
    for (const [x, y] of [[1, 0], [0, 1], [2, 2]] as const) drag.move({ x, y, fx: 0.5, fy: 0.5, button: 0 });
    await expect.poll(() => store().selectedZones).toEqual([7, 8]);
  });
});

describe("doors in the builder", () => {
  // place 5 at level −1 holds [1, 2] (map 3001) and [2, 2] (3002); its door stands on [1, 2] outside
  const doorRow = { level: 0, x: 1, y: 2, mapId: mapAt(1, 2), targetLevel: -1, toGroups: [5], arrival: [1, 2], conditioned: false };
  beforeEach(() => {
    backend.answers.list_level_doors = { doors: [doorRow], groups: [{ id: 5, level: -1, cells: [[1, 2], [2, 2]], useful: true }] };
    graphAnswer = (r: unknown) =>
      (r as { place?: string }).place === "5"
        ? { cells: [[1, 2, 3001], [2, 2, 3002]], passages: [[3001, 3002, []], [3002, 3001, []]] }
        : { cells: RECORDED_GRAPH.cells, passages: RECORDED_GRAPH.passages, doors: [[mapAt(1, 2), 3001, []]] };
  });

  it("in free mode a door click walks to the door and through it and the view enters the place; with Alt, or in zone mode, the map only crosses", async () => {
    const [door] = (await levelDoors(1)).doors as [LevelDoor];
    store().startCreate();
    expect(await builderDoorClicked(door, { altKey: false })).toBe(false);
    store().setBuilderMode("free");
    await mapCellClicked([0, 2], noMods);
    expect(await builderDoorClicked(door, { altKey: true })).toBe(false);
    expect(store().steps).toHaveLength(1);
    expect(await builderDoorClicked(door, { altKey: false })).toBe(true);
    expect(store().steps.map((s) => [s.pos_x, s.pos_y, s.level, s.map_id])).toEqual([
      [0, 2, 0, mapAt(0, 2)],
      [1, 2, 0, mapAt(1, 2)],
      [1, 2, -1, 3001],
    ]);
    expect(useAppStore.getState()).toMatchObject({ selectedLevel: -1, selectedLevelPlaces: ["5"], levelArrivalCell: [1, 2] });
    // inside, a click goes on from the crossing over the place's own graph
    await mapCellClicked([2, 2], noMods);
    expect(store().steps.at(-1)).toMatchObject({ map_id: 3002, level: -1 });
    // the cell tooltip names the steps of the shown level on the cell
    expect(stepLabelsAt(store().steps, 1, 2, -1)).toBe("Étape 3");
    expect(stepLabelsAt(store().steps, 1, 2, 0)).toBe("Étape 2");
    expect(stepLabelsAt(store().steps, 4, 0, 0)).toBeNull();
  });

  it.each([
    { name: "an entrance in free mode", mode: "free" as const, door: {}, want: { traced: 1, action: "sequence.builderDoorEnter", viewOnly: "sequence.builderDoorViewOnly" } },
    { name: "an exit in free mode", mode: "free" as const, door: { level: -1, targetLevel: 0, toGroups: null }, want: { traced: 0, action: "sequence.builderDoorLeave", viewOnly: "sequence.builderDoorViewOnly" } },
    { name: "a conditioned door", mode: "free" as const, door: { conditioned: true }, want: { traced: 1, action: null, viewOnly: null } },
    { name: "an entrance in zone mode", mode: "zone" as const, door: {}, want: { traced: 1, action: null, viewOnly: null } },
  ])("the door tooltip in the builder: $name", ({ mode, door, want }) => {
    const d: LevelDoor = { level: 0, fromGroup: null, x: 1, y: 2, mapId: 1, targetLevel: -1, toGroups: ["5"], arrival: [1, 2], conditioned: false, ...door };
    const at = (x: number, y: number, level: number): BuilderStep => ({ map_id: x, pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level });
    // one step behind the door, one outside on a cell of the place, one inside another place
    const steps = [at(1, 2, 0), at(2, 2, -1), at(4, 4, -1)];
    const groups = [{ id: "5", level: -1, cells: [[1, 2], [2, 2]] as [number, number][], useful: true, mapCount: 2, monsterIds: [], resources: [] }];
    expect(builderDoorLines(d, { mode: "create", builderMode: mode, steps }, groups)).toEqual(want);
    expect(builderDoorLines(d, { mode: "idle", builderMode: mode, steps }, groups)).toBeNull();
  });

  it.each([
    { name: "an entrance with steps behind it shows its cells and those steps in order", door: {}, want: { cells: [[1, 2], [2, 2]], trace: [[2, 2], [1, 2]] } },
    { name: "an exit has no preview of the trace", door: { level: -1, targetLevel: 0, toGroups: null }, want: null },
    { name: "an entrance to another place with no step there", door: { toGroups: ["6"] }, want: null },
  ])("the door preview: $name", ({ door, want }) => {
    const d: LevelDoor = { level: 0, fromGroup: null, x: 1, y: 2, mapId: 1, targetLevel: -1, toGroups: ["5"], arrival: [1, 2], conditioned: false, ...door };
    const at = (x: number, y: number, level: number): BuilderStep => ({ map_id: x, pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level });
    // the same cells outside do not count; a step in another place is left out
    const steps = [at(1, 2, 0), at(2, 2, -1), at(4, 4, -1), at(1, 2, -1)];
    const groups = [
      { id: "5", level: -1, cells: [[1, 2], [2, 2]] as [number, number][], useful: true, mapCount: 2, monsterIds: [], resources: [] },
      { id: "6", level: -1, cells: [[7, 7]] as [number, number][], useful: true, mapCount: 1, monsterIds: [], resources: [] },
    ];
    expect(builderDoorPreview(d, steps, groups)).toEqual(want);
  });

  it("level passages count both ways; malformed rows are left out", () => {
    expect([...passageKeys([[1, 2], ["3", 4], [5], "x", null])].sort()).toEqual(["1-2", "2-1", "3-4", "4-3"]);
  });
});
