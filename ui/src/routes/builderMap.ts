// The builder on the map: the shown world's walk graph and level fill the builder's environment,
// and the map's cell clicks go to the builder while one is open — a cell in free mode, the zone
// under the cell in zone mode.
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";
import { subareasForMaps, walkGraph as worldWalkGraph, type WalkGraph as WorldGraph } from "../world/sources";
import { builderEnv, useSequenceBuilderStore } from "./builderStore";
import { walkGraph, type EditorGraph, type WalkGraph } from "./walk";

type Cell = readonly [number, number];

const shownPlace = (): string | null => useAppStore.getState().selectedLevelPlaces?.[0] ?? null;

/** The builder's form of a world graph; null when the worker did not answer it whole. */
export function builderGraphOf(g: WorldGraph): WalkGraph | null {
  if (!g.complete || g.cells.size === 0) return null;
  const cells: EditorGraph["cells"] = [];
  for (const [key, map] of g.cells) {
    const [x, y] = key.split(",").map(Number) as [number, number];
    if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(map)) cells.push([x, y, map]);
  }
  const passages = g.passages.filter((p): p is EditorGraph["passages"][number] => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]) && Array.isArray(p[2]));
  return walkGraph({ cells, passages });
}

// one builder graph per world graph read
const converted = new WeakMap<WorldGraph, WalkGraph | null>();
async function shownGraph(): Promise<WalkGraph | null> {
  const g = await worldWalkGraph(useAppStore.getState().selectedWorldId, shownPlace());
  if (!converted.has(g)) converted.set(g, builderGraphOf(g));
  return converted.get(g)!;
}

let installed = false;
export function installBuilderMap(): void {
  if (installed) return;
  installed = true;
  builderEnv.graph = shownGraph;
  builderEnv.shownLevel = () => useAppStore.getState().selectedLevel;
}

export const builderOpen = (): boolean => useSequenceBuilderStore.getState().mode !== "idle";

async function resolvedMap(cell: Cell): Promise<number | undefined> {
  const app = useAppStore.getState();
  try {
    const answer = (await backendApi.resolveOutdoorMapIdsFromCoords([[cell[0], cell[1]]], app.selectedWorldId, app.selectedLevel)) as Record<string, unknown> | null;
    const map = Number(answer?.[`${cell[0]},${cell[1]}`]);
    return Number.isFinite(map) && map > 0 ? map : undefined;
  } catch {
    return undefined;
  }
}

/** The sub-area of the map on a cell of the shown map, or null. */
async function zoneAt(cell: Cell): Promise<number | null> {
  const graph = await shownGraph();
  // without the worker's graph the cell is resolved by the world's own tables
  const map = graph?.mapAt(cell[0], cell[1]) ?? (await resolvedMap(cell));
  if (map === undefined) return null;
  return (await subareasForMaps([map]).catch(() => new Map<number, number | null>())).get(map) ?? null;
}

/** A left click on a cell while the builder is open; false when no builder takes it. */
export async function builderCellClicked(cell: Cell): Promise<boolean> {
  if (!builderOpen()) return false;
  installBuilderMap();
  const store = useSequenceBuilderStore.getState();
  if (store.builderMode === "free") {
    await store.clickCell(cell[0], cell[1]);
    return true;
  }
  const zone = await zoneAt(cell);
  if (zone !== null && builderOpen()) await useSequenceBuilderStore.getState().clickZone(zone, cell[0], cell[1]);
  return true;
}

/** A right click on a cell while the builder is open; false when no builder takes it. */
export async function builderCellRightClicked(cell: Cell): Promise<boolean> {
  if (!builderOpen()) return false;
  installBuilderMap();
  const store = useSequenceBuilderStore.getState();
  if (store.builderMode === "free") {
    store.rightClickCell(cell[0], cell[1]);
    return true;
  }
  const zone = await zoneAt(cell);
  if (zone !== null && builderOpen()) await useSequenceBuilderStore.getState().rightClickZone(zone);
  return true;
}
