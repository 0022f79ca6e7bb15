// What a door says while the sequence builder is open: in free mode a click adds the door to the
// route (Alt only looks through it), and an entrance counts the route's steps behind it.
import type { BuilderState } from "./builderStore";
import type { LevelDoor, PlaceGroup } from "../world/sources";

export interface BuilderDoorLines {
  /** Steps of the route inside the places the door leads to (0 for an exit). */
  traced: number;
  /** The click's action, and the Alt click's; null outside free mode. */
  action: "sequence.builderDoorEnter" | "sequence.builderDoorLeave" | null;
  viewOnly: "sequence.builderDoorViewOnly" | null;
}

/** Cells of the places an entrance leads to (none for an exit). */
const behindDoor = (door: LevelDoor, groups: readonly PlaceGroup[]): [number, number][] =>
  door.targetLevel === 0 ? [] : groups.filter((g) => g.level === door.targetLevel && (door.toGroups ?? []).includes(g.id)).flatMap((g) => g.cells);

/**
 * The door's preview while the route has steps behind it: the target cells and, in route order, the
 * steps among them (null when none lies there: the door's map picture is shown instead).
 */
export function builderDoorPreview(door: LevelDoor, steps: BuilderState["steps"], groups: readonly PlaceGroup[]): { cells: [number, number][]; trace: [number, number][] } | null {
  const cells = behindDoor(door, groups);
  const keys = new Set(cells.map(([x, y]) => `${x},${y}`));
  const trace = steps.filter((st) => st.level === door.targetLevel && keys.has(`${st.pos_x},${st.pos_y}`)).map((st) => [st.pos_x, st.pos_y] as [number, number]);
  return trace.length ? { cells, trace } : null;
}

export function builderDoorLines(door: LevelDoor, s: Pick<BuilderState, "mode" | "builderMode" | "steps">, groups: readonly PlaceGroup[]): BuilderDoorLines | null {
  if (s.mode === "idle") return null;
  const behind = new Set(behindDoor(door, groups).map(([x, y]) => `${x},${y}`));
  const traced = s.steps.filter((st) => st.level === door.targetLevel && behind.has(`${st.pos_x},${st.pos_y}`)).length;
  const free = s.builderMode === "free" && !door.conditioned;
  return {
    traced,
    action: free ? (door.targetLevel === 0 ? "sequence.builderDoorLeave" : "sequence.builderDoorEnter") : null,
    viewOnly: free ? "sequence.builderDoorViewOnly" : null,
  };
}
