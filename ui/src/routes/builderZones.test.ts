import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import { mapCellClicked, mapCellRightClicked } from "../mapscreen/mapClick";
import { DEFAULT_FILTER, useMapFilter } from "../mapscreen/mapFilter";
import { typesOf } from "../mapscreen/resources";
import { useAppStore } from "../stores/app";
import { resetWorldSources } from "../world/sources";
import { builderHover, cellZoneAt } from "./builderMap";
import { builderResourceMaps, filterCategories, resetBuilderResources } from "./builderResources";
import { previewWalk, resetJudgeOutageForTests, useBuilderPreview, useSequenceBuilderStore, type BuilderStep } from "./builderStore";
import { setBot, testBackend, type TestBackend } from "./testBackend";
import { walkGraph } from "./walk";
import { mapAt, RECORDED_GRAPH } from "./walkGraph.fixture";
import { useWorldmapData } from "./worldmapData";

// Level 2 of world 1 shows the recorded block's cells as two places: "5" the two upper rows, "6"
// the bottom row. Its sub-area 30 covers the columns 0 to 2, sub-area 31 the cells [3, 0] and
// [4, 0]; [3, 1] and [4, 1] lie in no sub-area. Maps of level 2 are 2000 + 10·y + x.
const inside = (x: number, y: number): number => 2000 + 10 * y + x;
const COORDS_LEVEL_2: [number, number, number][] = [];
for (let x = 0; x < 5; x++) for (let y = 0; y < 3; y++) if (x <= 2) COORDS_LEVEL_2.push([x, y, 30]);
COORDS_LEVEL_2.push([3, 0, 31], [4, 0, 31]);
const row = (y: number): [number, number][] => [0, 1, 2, 3, 4].map((x) => [x, y]);
const GROUPS = [
  { id: "5", level: 2, cells: [...row(0), ...row(1)], useful: true },
  { id: "6", level: 2, cells: row(2), useful: false },
];

let backend: TestBackend;
/** Map ids holding each category's resources, per level; a category set to "fail" cannot be read. */
let markers: Record<string, Record<number, number[]> | "fail">;

beforeEach(() => {
  useJournalStore.getState().clear();
  useSequenceBuilderStore.getState().reset();
  useWorldmapData.getState().resetForAccountSwitch();
  useMapFilter.setState({ ...DEFAULT_FILTER, saved: [] });
  useAppStore.setState({ selectedWorldId: 1, selectedLevel: 2, selectedLevelPlaces: ["5"] });
  resetWorldSources();
  resetBuilderResources();
  resetJudgeOutageForTests();
  setBot("stopped");
  markers = {};
  backend = testBackend({
    sequence_editor_request: ({ request }: Record<string, unknown>) => {
      const r = request as { op: string; steps?: unknown[] };
      if (r.op === "editor_graph") return { cells: RECORDED_GRAPH.cells, passages: RECORDED_GRAPH.passages };
      if (r.op === "judge_chain") return { zones: r.steps!.map(() => [1]), breaks: [], detail: null };
      return { path: null };
    },
    list_level_doors: { doors: [], groups: GROUPS },
    list_zones: [{ id: 30, nameId: 1 }, { id: 31, nameId: 2 }],
    get_subarea_coords: ({ level }: Record<string, unknown>) => (level === 2 ? COORDS_LEVEL_2 : []),
    list_world_levels: [{ level: 0, mapCount: 15 }, { level: 2, mapCount: 15 }],
    resolve_outdoor_map_ids_from_coords: ({ coords, level }: Record<string, unknown>) =>
      Object.fromEntries((coords as [number, number][]).map(([x, y]) => [`${x},${y}`, level === 2 ? inside(x, y) : mapAt(x, y)])),
    get_resource_map_markers: ({ category, level }: Record<string, unknown>) => {
      const m = markers[category as string];
      if (m === "fail") throw new Error("base illisible");
      return (m?.[level as number] ?? []).map((id) => ({ map_id: id, pos_x: 0, pos_y: 0, types: [{ resource_type: "x", count: 1 }] }));
    },
    compute_zone_tour: ({ request }: Record<string, unknown>) =>
      (request as { mapIds: string[] }).mapIds.map((id, i, all) => ({ id, direction: i + 1 < all.length ? "bottom" : "top", transit: false, x: 0, y: i })),
  });
});
afterEach(() => vi.restoreAllMocks());

const store = () => useSequenceBuilderStore.getState();
const noMods = { altKey: false, metaKey: false };
const tourTargets = () => backend.of("compute_zone_tour").map((a) => (a.request as { mapIds: string[] }).mapIds.map(Number));
const markerReads = () => backend.of("get_resource_map_markers").map((a) => `${a.category}@${a.level}`).sort();
// the zone of [1, 0] inside place "5": sub-area 30 on the two upper rows, in the geometry's order
const ZONE_30 = [inside(0, 0), inside(0, 1), inside(1, 0), inside(1, 1), inside(2, 0), inside(2, 1)];

describe("the zone under a cell inside a level", () => {
  it.each([
    { name: "the cell's sub-area, kept to the shown place", places: ["5"], cell: [1, 0], want: { key: "1:2:5:subarea:30", subareaId: 30, cells: [[0, 0], [0, 1], [1, 0], [1, 1], [2, 0], [2, 1]] } },
    { name: "the same sub-area seen from both places", places: ["5", "6"], cell: [1, 2], want: { key: "1:2:5+6:subarea:30", subareaId: 30, cells: [[0, 0], [0, 1], [0, 2], [1, 0], [1, 1], [1, 2], [2, 0], [2, 1], [2, 2]] } },
    { name: "a cell in no sub-area: the place group holding it", places: ["5"], cell: [4, 1], want: { key: "1:2:group:5", subareaId: null, cells: [...row(0), ...row(1)] } },
    { name: "without chosen places the useful groups are shown", places: null, cell: [3, 0], want: { key: "1:2:5:subarea:31", subareaId: 31, cells: [[3, 0], [4, 0]] } },
    { name: "a cell the level does not show", places: ["5"], cell: [1, 2], want: null },
  ])("$name", async ({ places, cell, want }) => {
    const zone = await cellZoneAt(1, 2, places, cell as [number, number]);
    expect(zone).toEqual(want && { ...want, level: 2 });
  });
});

describe("a zone given as cells in the tour", () => {
  it.each([
    { name: "no category in the filter: every map of the zone, no marker read", types: [] as string[], markers: {}, targets: ZONE_30, reads: [] as string[] },
    {
      name: "wood on two of its maps: those two, then the start",
      types: ["bois_de_frene"],
      markers: { bois: { 2: [inside(1, 1), inside(2, 0), 4444] } },
      targets: [inside(1, 1), inside(2, 0), inside(1, 0)],
      reads: ["bois@0", "bois@2"],
    },
    { name: "a map known only by the markers of another level", types: ["bois_de_frene"], markers: { bois: { 0: [inside(2, 1)] } }, targets: [inside(2, 1), inside(1, 0)], reads: ["bois@0", "bois@2"] },
    { name: "the filter's resources lie outside the zone: every map", types: ["bois_de_frene"], markers: { bois: { 2: [9999] } }, targets: ZONE_30, reads: ["bois@0", "bois@2"] },
    {
      name: "two categories, one unreadable: the other still chooses",
      types: ["fer", "bois_de_frene", "ble"],
      markers: { bois: { 2: [inside(0, 0)] }, minerais: "fail" as const },
      targets: [inside(0, 0), inside(1, 0)],
      reads: ["bois@0", "bois@2", "cereales@0", "cereales@2", "minerais@0", "minerais@2"],
    },
    { name: "fish on the start's map only", types: typesOf("poissons").map((r) => r.key), markers: { poissons: { 2: [inside(1, 0)] } }, targets: [inside(1, 0)], reads: ["poissons@0", "poissons@2"] },
  ])("$name", async (c) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    markers = c.markers as typeof markers;
    store().startCreate();
    useMapFilter.setState({ activeTypes: c.types });
    await mapCellClicked([1, 0], noMods);
    expect(store().selectedZones).toEqual([expect.objectContaining({ key: "1:2:5:subarea:30", level: 2 })]);
    // the start is the clicked cell's map at the shown level, and the cells are resolved there too
    expect(backend.of("resolve_outdoor_map_ids_from_coords").map((a) => a.level)).toEqual([2, 2]);
    expect(tourTargets()).toEqual([c.targets]);
    expect(markerReads()).toEqual(c.reads);
    expect(store()).toMatchObject({ loopClosed: true, zonesActive: true });
    expect(store().steps.every((s) => s.level === 2)).toBe(true);
    const failed = warn.mock.calls.filter((args) => args[0] === "⚠️ Ressources du builder indisponibles:");
    expect(failed).toHaveLength(Object.values(c.markers).filter((m) => m === "fail").length * 2);
  });

  it("the zone's cells are resolved once; a complete marker answer is kept, one with a failed part is asked again", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    markers = { bois: { 2: [inside(0, 0)] }, minerais: "fail" };
    store().startCreate();
    useMapFilter.setState({ activeTypes: ["bois_de_frene"] });
    await mapCellClicked([1, 0], noMods);
    await store().recomputeTour();
    expect(backend.of("resolve_outdoor_map_ids_from_coords")).toHaveLength(2);
    expect(markerReads()).toEqual(["bois@0", "bois@2"]);
    useMapFilter.setState({ activeTypes: ["bois_de_frene", "fer"] });
    await vi.waitFor(() => expect(tourTargets()).toHaveLength(3));
    await store().recomputeTour();
    // wood and ore together were asked twice: the failed ore part kept nothing
    expect(markerReads().filter((r) => r.startsWith("minerais"))).toHaveLength(4);
    expect(backend.of("resolve_outdoor_map_ids_from_coords")).toHaveLength(2);
  });

  it("a change of the filter recomputes the tour of a zone given as cells", async () => {
    markers = { herbes: { 2: [inside(2, 1)] } };
    store().startCreate();
    await mapCellClicked([1, 0], noMods);
    expect(tourTargets()).toEqual([ZONE_30]);
    useMapFilter.getState().setCategory("herbes", true);
    await vi.waitFor(() => expect(tourTargets()).toHaveLength(2));
    expect(tourTargets()[1]).toEqual([inside(2, 1), inside(1, 0)]);
  });

  it("a right click on the zone takes it away with the start placed inside it; a second zone adds its own maps", async () => {
    store().startCreate();
    await mapCellClicked([1, 0], noMods);
    await mapCellClicked([3, 0], noMods);
    expect(store().selectedZones.map((z) => (typeof z === "number" ? z : z.key))).toEqual(["1:2:5:subarea:30", "1:2:5:subarea:31"]);
    expect(tourTargets()[1]).toEqual([...ZONE_30, inside(3, 0), inside(4, 0)]);
    await mapCellRightClicked([2, 1]);
    expect(store().selectedZones.map((z) => (typeof z === "number" ? z : z.key))).toEqual(["1:2:5:subarea:31"]);
    expect(store().excludedMapIds).toEqual([inside(1, 0)]);
    expect(tourTargets()[2]).toEqual([inside(3, 0), inside(4, 0)]);
    await mapCellRightClicked([4, 0]);
    expect(store()).toMatchObject({ selectedZones: [], steps: [] });
  });

  it("a zone of a seasonally closed sub-area is ignored", async () => {
    useWorldmapData.setState({ closedSubareaIds: new Set([30]) });
    store().startCreate();
    await mapCellClicked([1, 0], noMods);
    expect(store().selectedZones).toEqual([]);
    expect(backend.of("compute_zone_tour")).toEqual([]);
  });
});

describe("resource maps of the builder", () => {
  it.each([
    { types: [], want: [] },
    { types: ["bois_de_frene", "bois_d_if"], want: ["bois"] },
    { types: ["fer", "charbon", "ortie", "inconnu"], want: ["herbes", "minerais"] },
    { types: ["ble", "poissons"], want: ["cereales", "poissons"] },
  ])("the filter's types $types give the categories $want", ({ types, want }) => {
    expect(filterCategories(types)).toEqual(want);
  });

  it("are kept per language, world, level and set of categories", async () => {
    markers = { bois: { 0: [1], 2: [2] }, herbes: { 2: [3] } };
    expect([...(await builderResourceMaps(["bois"], 1, 2))].sort()).toEqual([1, 2]);
    await builderResourceMaps(["bois", "bois"], 1, 2);
    expect(markerReads()).toEqual(["bois@0", "bois@2"]);
    expect([...(await builderResourceMaps(["herbes", "bois"], 1, 2))].sort()).toEqual([1, 2, 3]);
    await builderResourceMaps(["bois"], 1, 0);
    expect(markerReads()).toHaveLength(2 + 4 + 2);
    // a category the builder does not ask for reads nothing
    expect([...(await builderResourceMaps(["monstres"], 1, 2))]).toEqual([]);
  });
});

describe("the walk preview", () => {
  const step = (x: number, y: number): BuilderStep => ({ map_id: mapAt(x, y), pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level: 0 });
  const graph = walkGraph(RECORDED_GRAPH);
  it.each([
    { name: "no resource map", resources: [], want: { cells: [[1, 2], [2, 2], [3, 2]], kind: "ok" } },
    { name: "a resource on the walk", resources: [mapAt(2, 2), mapAt(4, 4)], want: { cells: [[1, 2], [2, 2], [3, 2]], kind: "ok", resourceCells: [[2, 2]] } },
    { name: "the target cell holds one", resources: [mapAt(3, 2), mapAt(1, 2)], want: { cells: [[1, 2], [2, 2], [3, 2]], kind: "ok", resourceCells: [[1, 2], [3, 2]] } },
  ])("$name", ({ resources, want }) => {
    const s = { mode: "create" as const, builderMode: "free" as const, steps: [step(0, 2)], loopClosed: false };
    expect(previewWalk(s, graph, 3, 2, 0, new Set(resources))).toEqual(want);
  });

  it("under the pointer, the walk's cells on maps of the filter's categories are marked", async () => {
    useAppStore.setState({ selectedLevel: 0, selectedLevelPlaces: null });
    markers = { minerais: { 0: [mapAt(1, 2)] } };
    store().startCreate("minerais");
    store().setBuilderMode("free");
    useSequenceBuilderStore.setState({ steps: [step(0, 2)] });
    await builderHover([2, 2]);
    expect(useBuilderPreview.getState().preview).toEqual({ cells: [[1, 2], [2, 2]], kind: "ok", resourceCells: [[1, 2]] });
  });
});

describe("the filter while the builder is open", () => {
  it("opening saves the map's filter and starts from the category's types; leaving brings it back", () => {
    useMapFilter.setState({ activeTypes: ["ortie"], levelRange: [20, 60] });
    store().startCreate("bois");
    expect(useMapFilter.getState().activeTypes).toEqual(typesOf("bois").map((r) => r.key));
    expect(useMapFilter.getState().levelRange).toEqual(DEFAULT_FILTER.levelRange);
    // a second start while open keeps the one saved state
    store().startCreate(null);
    expect(useMapFilter.getState().saved).toHaveLength(1);
    store().reset();
    expect(useMapFilter.getState()).toMatchObject({ activeTypes: ["ortie"], levelRange: [20, 60], saved: [] });
  });
});
