// A click on the plain map in mode "sequence": the sequences of the shown world whose footprint
// covers the cell; the first one is quick-started with the launch modifier held, else its view
// opens framed around the cell clicked. Clicks while the sequence builder is open go to it; while a
// route or a place is open they are theirs.
import { guardedStart } from "../bot/launch";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import type { CellDrag, CellPointer } from "../world/controls";
import { launchModifierHeld } from "../world/layerRules";
import { useCircuitView } from "../circuit/view";
import { useViewedSequence } from "./entity";
import { footprintCells } from "./framing";
import { currentPlace } from "./places";
import { useScreenStore } from "./screenStore";
import { entityActions } from "./slots";

type Cell = readonly [number, number];

/** The ids of the sequences whose footprint holds the cell, in the lists' order. */
export function sequencesCovering(footprints: unknown, ids: readonly string[], cell: Cell): string[] {
  return ids.filter((id) => (footprintCells(footprints, id) ?? []).some((c) => c[0] === cell[0] && c[1] === cell[1]));
}

/** Whether a map click is the screen's: mode "sequence", nothing open over the map. */
export const screenTakesClick = (): boolean =>
  useScreenStore.getState().mapMode === "sequence" &&
  useSequenceBuilderStore.getState().mode === "idle" &&
  !useCircuitView.getState().open &&
  useViewedSequence.getState().id === null &&
  currentPlace() === null &&
  useAppStore.getState().activeOverlay === null;

const builderOpen = (): boolean => useSequenceBuilderStore.getState().mode !== "idle";
// the builder's map side comes with its own chunk; a press needs it at once, so it is kept once loaded
type BuilderMap = typeof import("../routes/builderMap");
let loadedBuilderMap: BuilderMap | null = null;
const builderMap = (): Promise<BuilderMap> => import("../routes/builderMap").then((m) => (loadedBuilderMap = m));

useSequenceBuilderStore.subscribe((s) => void (s.mode !== "idle" && !loadedBuilderMap && builderMap()));

/** A press on a cell: a drag of the open builder's, or null for the map to pan. */
export function mapCellPressed(press: CellPointer, e: { ctrlKey: boolean; altKey: boolean; metaKey: boolean }): CellDrag | null {
  if (!builderOpen()) return null;
  if (!loadedBuilderMap) return void builderMap(), null;
  return loadedBuilderMap.builderCellPressed(press, e);
}

/** The cell under the pointer: the open builder shows the walk a click there would add. */
export async function mapCellHovered(cell: Cell | null): Promise<void> {
  if (builderOpen()) await (await builderMap()).builderHover(cell);
  else if (loadedBuilderMap) await loadedBuilderMap.builderHover(null);
}

/** A plain right click on a cell: the builder's while one is open. */
export async function mapCellRightClicked(cell: Cell): Promise<void> {
  if (builderOpen()) await (await builderMap()).builderCellRightClicked(cell);
}

export async function mapCellClicked(cell: Cell, e: { altKey: boolean; metaKey: boolean }, platform = typeof navigator === "undefined" ? "" : navigator.platform): Promise<void> {
  if (builderOpen()) return void (await (await builderMap()).builderCellClicked(cell));
  if (!screenTakesClick()) return;
  if (!useWorldmapData.getState().footprintsLoaded) {
    await useWorldmapData.getState().loadFootprints();
    // the screen may have moved on while they loaded
    if (!screenTakesClick()) return;
  }
  const data = useWorldmapData.getState();
  const world = useAppStore.getState().selectedWorldId;
  const shown = data.sequences.filter((s) => s.world_map === undefined || s.world_map === null || Number(s.world_map) === world);
  const [first] = sequencesCovering(data.footprints, shown.map((s) => String(s.id)), cell);
  if (first === undefined) return;
  if (launchModifierHeld(e, platform)) {
    const seq = shown.find((s) => String(s.id) === first)!;
    return void guardedStart({ name: String(seq.name), mode: "sequence", id: first });
  }
  entityActions.configure("sequence", first, cell);
}
