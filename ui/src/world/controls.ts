// What the screens around the map may ask of the shown map, and how the map asks for a world:
// the map view fills `recentre` and `camera` while mounted; the map screen sets `switchWorld`.
import { useAppStore } from "../stores/app";

/** A view in cell coordinates: the centre (cell x, cell y, fractions allowed) and the zoom. */
export interface CellView {
  center: [number, number];
  zoom: number;
}
/** The shown map's camera, in cells. */
export interface MapCamera {
  view(): CellView;
  viewport(): { w: number; h: number };
  /** The lowest zoom the map allows. */
  floorZoom(): number;
  /** The highest zoom the map allows. */
  maxZoom?(): number;
  setView(view: CellView): void;
  /** Pans or flies there; true when this flight (not a later one) ended. */
  flyTo(view: CellView, durationS: number): Promise<boolean>;
}

/** The pointer over a cell: the cell, where in it (fractions of its width and height), the button. */
export interface CellPointer {
  x: number;
  y: number;
  fx: number;
  fy: number;
  button: number;
}
/** A drag a screen took over from the map; `end` answers whether the click that follows is its own. */
export interface CellDrag {
  move(p: CellPointer): void;
  end(): boolean;
}

export const mapControls: {
  recentre: () => void;
  switchWorld: (id: number) => void;
  camera: MapCamera | null;
  /** A click on the map outside its markers, as a cell; the map screen fills it. */
  cellClicked: (cell: [number, number], e: { altKey: boolean; metaKey: boolean }) => void;
  /** A plain right click on a cell; the map screen fills it. */
  cellRightClicked: (cell: [number, number]) => void;
  /** A press on a cell; a drag answered keeps the map from panning until the release. */
  cellPressed: (press: CellPointer, e: { ctrlKey: boolean; altKey: boolean; metaKey: boolean }) => CellDrag | null;
  /** The cell under the pointer (null when it left the cells); the map screen fills it. */
  cellHovered: (cell: [number, number] | null) => void;
} = {
  recentre: () => {},
  switchWorld: (id) => useAppStore.getState().setSelectedWorldId(id),
  camera: null,
  cellClicked: () => {},
  cellRightClicked: () => {},
  cellPressed: () => null,
  cellHovered: () => {},
};
