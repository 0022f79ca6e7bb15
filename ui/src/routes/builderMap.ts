// The builder on the map: the shown world's walk graph and level fill the builder's environment,
// and the map's cell clicks go to the builder while one is open — a cell in free mode, the zone
// under the cell in zone mode; a press that can extend the route traces (or, right, erases) over
// the cells the pointer enters.
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";
import { mapLevelIndex } from "../world/pointSources";
import { levelDoors, subareasForMaps, walkGraph as worldWalkGraph, zoneGeometry, type LevelDoor, type WalkGraph as WorldGraph } from "../world/sources";
import type { CellDrag, CellPointer } from "../world/controls";
import { t } from "../i18n";
import { setCellTooltipParts } from "../world/tooltips";
import { builderEnv, previewWalk, useBuilderPreview, useSequenceBuilderStore, zoneKey, type BuilderState, type BuilderStep, type BuilderZone, type CellZone } from "./builderStore";
import { builderResourceMaps } from "./builderResources";
import { useMapFilter } from "../mapscreen/mapFilter";
import { cellKey } from "../world/geometry";
import { chosenGroups, shownCells } from "../world/levels";
import { inMiddle, startTrace } from "./tracing";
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
  const links = (list: readonly unknown[]) =>
    list.filter((p): p is EditorGraph["passages"][number] => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]) && Array.isArray(p[2]));
  return walkGraph({ cells, passages: links(g.passages), doors: links(g.doors) });
}

// one builder graph per world graph read
const converted = new WeakMap<WorldGraph, WalkGraph | null>();
async function graphAt(level: number, place: string | null): Promise<WalkGraph | null> {
  const g = await worldWalkGraph(useAppStore.getState().selectedWorldId, level === 0 ? null : place);
  if (!converted.has(g)) converted.set(g, builderGraphOf(g));
  return converted.get(g)!;
}
const shownGraph = (): Promise<WalkGraph | null> => graphAt(useAppStore.getState().selectedLevel, shownPlace());

/** The map-id pairs of the level passages, both ways, as "a-b". */
export function passageKeys(passages: readonly unknown[]): Set<string> {
  const keys = new Set<string>();
  for (const p of passages)
    if (Array.isArray(p) && Number.isFinite(Number(p[0])) && Number.isFinite(Number(p[1]))) {
      keys.add(`${Number(p[0])}-${Number(p[1])}`);
      keys.add(`${Number(p[1])}-${Number(p[0])}`);
    }
  return keys;
}
let levelPassages = new Set<string>();

// while Space is held every press pans the map
let spaceHeld = false;
const onKey = (e: KeyboardEvent) => void (e.code === "Space" && (spaceHeld = e.type === "keydown"));

/** The labels of the route's steps on a cell of a level, in route order ("Étape 2 · Étape 7"), or null. */
export function stepLabelsAt(steps: readonly BuilderStep[], x: number, y: number, level: number): string | null {
  const labels = steps.flatMap((s, i) => (s.pos_x === x && s.pos_y === y && s.level === level ? [t("sequence.stepLabel", { number: i + 1 })] : []));
  return labels.length > 0 ? labels.join(" · ") : null;
}

let installed = false;
export function installBuilderMap(): void {
  if (installed) return;
  installed = true;
  builderEnv.graph = shownGraph;
  builderEnv.graphAt = graphAt;
  builderEnv.doors = () => levelDoors(useAppStore.getState().selectedWorldId);
  builderEnv.shownPlaces = () => useAppStore.getState().selectedLevelPlaces;
  builderEnv.crossDoor = (door) => useAppStore.getState().crossDoor(door, door.arrival);
  builderEnv.shownLevel = () => useAppStore.getState().selectedLevel;
  builderEnv.levelPassages = () => levelPassages;
  void mapLevelIndex().then((index) => void (levelPassages = passageKeys(index.passages)));
  window.addEventListener("keydown", onKey);
  window.addEventListener("keyup", onKey);
  window.addEventListener("blur", () => void (spaceHeld = false));
  // the map's pointer is a crosshair while a press would trace
  const mark = () => {
    if (canTrace(useSequenceBuilderStore.getState())) document.body.dataset.builderTrace = "";
    else delete document.body.dataset.builderTrace;
  };
  useSequenceBuilderStore.subscribe(mark);
  mark();
  // while a builder is open the cell tooltip lists the route's steps on the cell
  let open = false;
  const tooltip = () => {
    if (builderOpen() === open) return;
    open = builderOpen();
    setCellTooltipParts("builder", open ? { extra: (x, y) => stepLabelsAt(useSequenceBuilderStore.getState().steps, x, y, builderEnv.shownLevel()) } : null);
  };
  useSequenceBuilderStore.subscribe(tooltip);
  tooltip();
  // a zone tour follows the filter: its zones given as cells keep the maps of the new categories
  useMapFilter.subscribe((f, before) => {
    if (f.activeTypes === before.activeTypes) return;
    void builderHover(hovered);
    const s = useSequenceBuilderStore.getState();
    if (s.mode !== "idle" && s.selectedZones.some((z) => typeof z !== "number")) void s.recomputeTour();
  });
  // a new route (or mode) redraws the walk under the pointer
  useSequenceBuilderStore.subscribe((s, before) => {
    if (s.steps !== before.steps || s.builderMode !== before.builderMode || s.loopClosed !== before.loopClosed || s.mode !== before.mode) void builderHover(hovered);
  });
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

/**
 * The zone under a cell inside a level, given as the cells the level shows of it: the cell's
 * sub-area in the level's zone geometry, restricted to the shown places, else the shown place
 * group that holds the cell. Null for a cell the level does not show.
 */
export async function cellZoneAt(world: number, level: number, places: readonly string[] | null, cell: Cell): Promise<CellZone | null> {
  const [geometry, { groups }] = await Promise.all([zoneGeometry(world, level).catch(() => null), levelDoors(world)]);
  const shown = shownCells(level, groups, places);
  const key = cellKey(cell[0], cell[1]);
  if (shown && !shown.has(key)) return null;
  const chosen = chosenGroups(level, groups, places);
  const subareaId = geometry?.zoneOfCell.get(key);
  if (subareaId !== undefined) {
    const cells = (geometry!.cellsOfZone.get(subareaId) ?? []).filter(([x, y]) => !shown || shown.has(cellKey(x, y)));
    const placeKey = chosen.map((g) => g.id).sort().join("+");
    return { key: `${world}:${level}:${placeKey}:subarea:${subareaId}`, subareaId, level, cells: cells.map(([x, y]) => [x, y]) };
  }
  const group = chosen.find((g) => g.cells.some(([x, y]) => x === cell[0] && y === cell[1]));
  return group ? { key: `${world}:${level}:group:${group.id}`, subareaId: null, level, cells: group.cells.map(([x, y]) => [x, y]) } : null;
}

/** The zone under a cell of the shown map: its map's sub-area outside, the zone given as cells inside a level; or null. */
async function zoneAt(cell: Cell): Promise<BuilderZone | null> {
  const app = useAppStore.getState();
  if (app.selectedLevel !== 0) return cellZoneAt(app.selectedWorldId, app.selectedLevel, app.selectedLevelPlaces, cell);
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

// the cell under the pointer, kept so that the preview follows the route's changes
let hovered: Cell | null = null;
let hoverSeq = 0;
/** The cell under the pointer while the builder is open (null when it left): the walk a click would add. */
export async function builderHover(cell: Cell | null): Promise<void> {
  installBuilderMap();
  hovered = cell;
  const seq = ++hoverSeq;
  if (!cell || !builderOpen()) return void useBuilderPreview.setState({ preview: null });
  const app = useAppStore.getState();
  const [graph, resources] = await Promise.all([shownGraph(), builderResourceMaps(builderEnv.filterCategories(), app.selectedWorldId, app.selectedLevel)]);
  if (seq !== hoverSeq) return;
  useBuilderPreview.setState({ preview: previewWalk(useSequenceBuilderStore.getState(), graph, cell[0], cell[1], builderEnv.shownLevel(), resources) });
}

/** A door clicked while the builder is open; false when the builder leaves it to the map (zone mode, Alt held). */
export async function builderDoorClicked(door: LevelDoor, e: { altKey: boolean }): Promise<boolean> {
  if (!builderOpen() || e.altKey || useSequenceBuilderStore.getState().builderMode !== "free") return false;
  installBuilderMap();
  await useSequenceBuilderStore.getState().clickDoor(door);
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

/** Whether a left press traces: zone mode; an open route whose last step has no direction; a closed loop of two steps or more. */
export function canTrace(s: Pick<BuilderState, "mode" | "builderMode" | "steps" | "loopClosed">): boolean {
  if (s.mode === "idle") return false;
  const last = s.steps[s.steps.length - 1];
  return s.builderMode === "zone" || (s.loopClosed ? s.steps.length >= 2 : last !== undefined && last.direction === null);
}

/**
 * A press on a cell while the builder is open: a drag that traces when the route can be extended
 * (zone mode; an open route whose last step has no direction; a closed loop of two steps or more),
 * a right drag that erases in free mode on an open route without a zone tour; else null (the map
 * pans). Modifier keys and a held Space leave the press to the map.
 */
export function builderCellPressed(press: CellPointer, e: { ctrlKey: boolean; altKey: boolean; metaKey: boolean }): CellDrag | null {
  installBuilderMap();
  if (!builderOpen() || e.ctrlKey || e.altKey || e.metaKey || spaceHeld) return null;
  const s = useSequenceBuilderStore.getState();
  let apply: ((x: number, y: number) => Promise<void> | void) | null = null;
  if (press.button === 0) {
    if (!canTrace(s)) return null;
    if (s.builderMode === "zone") {
      // each zone entered counts once per drag
      const seen = new Set<string>();
      apply = async (x, y) => {
        const zone = await zoneAt([x, y]);
        if (zone === null || seen.has(zoneKey(zone)) || !builderOpen()) return;
        seen.add(zoneKey(zone));
        await useSequenceBuilderStore.getState().clickZone(zone, x, y);
      };
    } else apply = (x, y) => useSequenceBuilderStore.getState().clickCell(x, y);
  } else if (press.button === 2 && s.builderMode === "free" && !s.loopClosed && !s.zonesActive && s.steps.length > 0) {
    apply = (x, y) => useSequenceBuilderStore.getState().rightClickCell(x, y);
  }
  if (!apply) return null;
  const level = builderEnv.shownLevel();
  const isStep = s.steps.some((st) => st.pos_x === press.x && st.pos_y === press.y && st.level === level);
  const trace = startTrace(press.x, press.y, isStep, apply);
  let moved = false;
  return {
    move(p) {
      if ((p.x !== press.x || p.y !== press.y) && inMiddle(p.fx, p.fy)) moved = true;
      trace.move(p.x, p.y, p.fx, p.fy);
    },
    end: () => moved,
  };
}
