// Framing routes on the shown map: a fit flies there once the map has arrived (set at once while it
// loads, kept and replayed when it arrives in between), a route opened into its view gets the
// compact fit and the view it left is restored when it closes. A route's cells come from its
// footprint, else from the backend; only the latest request is answered.
import { backendApi } from "../api/backend";
import { useWorldmapData } from "../routes/worldmapData";
import { mapControls, type CellView } from "../world/controls";
import { useArrival } from "./arrivalRun";
import { alreadyAt, arrivalView, compactFit, FIT, FitChain, fitTiming, flyTarget, placeView, sequenceFrameCells } from "./fits";
import { useScreenStore } from "./screenStore";

type Cell = readonly [number, number];

const chain = new FitChain();
let pending: Cell[] | null = null;
let savedView: CellView | null = null;
let latestAsk = 0;

const railExpanded = () => useScreenStore.getState().railExpanded;

/** Frames the cells: set at once while the map loads, kept for the end of the arrival, else flown to with the dynamic dezoom. */
export function fitCells(cells: readonly Cell[]): void {
  if (cells.length < 2) return;
  const camera = mapControls.camera;
  const timing = fitTiming(useArrival.getState().phase);
  if (timing !== "fly" || !camera) {
    // replayed when the arrival ends (a view set now is not flown again)
    pending = [...cells];
    const v = camera && timing === "setNow" ? arrivalView(cells, camera.viewport()) : null;
    if (v && camera) camera.setView(v);
    return;
  }
  pending = null;
  const target = flyTarget(cells, camera.viewport(), chain, camera.view().zoom, railExpanded());
  if (!target || alreadyAt(camera.view(), target)) return chain.complete();
  void camera.flyTo(target, FIT.flyS).then((ended) => ended && chain.complete());
}

/** A route opened into its view: the view left is kept, the map flies to the compact fit (`padX` px clear on each side). */
export function enterFraming(cells: readonly Cell[], padX: number = FIT.compactPadX): void {
  const camera = mapControls.camera;
  if (!camera) return;
  savedView ??= camera.view();
  const fit = compactFit(cells, camera.viewport(), camera.floorZoom(), FIT.compactCap, padX);
  if (!fit) return;
  const target: CellView = { center: fit.center, zoom: fit.zoom };
  if (alreadyAt(camera.view(), target)) return;
  if (useArrival.getState().phase !== "ready") return camera.setView(target);
  void camera.flyTo(target, FIT.entryFlyS);
}

/** The open sequence's bounds, as its layer knows them from its steps: framed with room on the sides. */
export const reportOpenSequenceBounds = (cells: readonly Cell[]): void => enterFraming(cells, FIT.openSequencePadX);

/** A place's cell: "enter" keeps the view left and flies there, "fly" only flies (0.5 s, at the map's highest zoom, never under its floor). */
export function placeFraming(cell: Cell, how: "enter" | "fly"): void {
  const camera = mapControls.camera;
  if (!camera) return;
  if (how === "enter") savedView ??= camera.view();
  const target = placeView(cell, camera.floorZoom(), camera.maxZoom?.() ?? FIT.placeZoom);
  if (alreadyAt(camera.view(), target)) return;
  if (useArrival.getState().phase !== "ready") return camera.setView(target);
  void camera.flyTo(target, FIT.placeFlyS);
}

/** The view closed: two frames later the map is back where the route was opened from. */
export function exitFraming(): void {
  const view = savedView;
  savedView = null;
  if (!view) return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const camera = mapControls.camera;
      if (camera && !alreadyAt(camera.view(), view)) camera.setView(view);
    }),
  );
}

/** Another world: no fit waits for it, no view is restored in it. */
export function forgetFraming(): void {
  pending = null;
  savedView = null;
  latestAsk++;
  chain.complete();
}

const cellList = (v: unknown): Cell[] =>
  Array.isArray(v) ? v.filter((c): c is [number, number] => Array.isArray(c) && c.length >= 2 && Number.isFinite(c[0]) && Number.isFinite(c[1])).map((c) => [Number(c[0]), Number(c[1])] as const) : [];

/** A sequence's cells from the loaded footprints: its step cells, else its harvest cells. */
export function footprintCells(footprints: unknown, id: string): Cell[] | null {
  if (!Array.isArray(footprints)) return null;
  const row = footprints.find((f) => f && typeof f === "object" && String((f as { sequenceId?: unknown }).sequenceId) === id) as { cells?: unknown; stepCells?: unknown } | undefined;
  if (!row) return null;
  const steps = cellList(row.stepCells);
  return steps.length > 0 ? steps : cellList(row.cells);
}

async function sequenceCells(id: string): Promise<Cell[]> {
  const known = footprintCells(useWorldmapData.getState().footprints, id);
  if (known && known.length > 0) return known;
  return cellList(await backendApi.getSequenceCoords(id).catch(() => []));
}

/** The cells of a route: a sequence's, or a circuit's members' in block order. */
export async function routeCells(kind: "sequence" | "circuit", id: string, preferred: Cell | null = null): Promise<Cell[]> {
  if (kind === "sequence") return sequenceFrameCells(await sequenceCells(id), preferred);
  const circuit = useWorldmapData.getState().circuits.find((c) => String(c.id) === id);
  const members = await Promise.all((circuit?.sequenceIds ?? []).map(sequenceCells));
  return members.flat();
}

/** Frames a route by id; an answer for an earlier request is dropped. */
export async function frameRoute(kind: "sequence" | "circuit", id: string, how: "fit" | "enter", preferred: Cell | null = null): Promise<void> {
  const mine = ++latestAsk;
  const cells = await routeCells(kind, id, preferred);
  if (mine !== latestAsk) return;
  if (how === "enter") enterFraming(cells);
  else fitCells(cells);
}

/** Replays the fit asked during the arrival once it ends, forgets the view to restore on a mode change; answers the stop. */
export function startFraming(): () => void {
  const stopArrival = useArrival.subscribe((s, prev) => {
    if (s.phase !== "ready" || prev.phase === "ready" || !pending) return;
    const cells = pending;
    pending = null;
    fitCells(cells);
  });
  // a mode change closes every route: no view is waiting to come back
  const stopMode = useScreenStore.subscribe((s, prev) => s.mapMode !== prev.mapMode && (savedView = null));
  return () => (stopMode(), stopArrival());
}
