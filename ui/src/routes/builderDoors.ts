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

export function builderDoorLines(door: LevelDoor, s: Pick<BuilderState, "mode" | "builderMode" | "steps">, groups: readonly PlaceGroup[]): BuilderDoorLines | null {
  if (s.mode === "idle") return null;
  const behind = new Set(
    door.targetLevel === 0 ? [] : groups.filter((g) => g.level === door.targetLevel && (door.toGroups ?? []).includes(g.id)).flatMap((g) => g.cells.map(([x, y]) => `${x},${y}`)),
  );
  const traced = s.steps.filter((st) => st.level === door.targetLevel && behind.has(`${st.pos_x},${st.pos_y}`)).length;
  const free = s.builderMode === "free" && !door.conditioned;
  return {
    traced,
    action: free ? (door.targetLevel === 0 ? "sequence.builderDoorLeave" : "sequence.builderDoorEnter") : null,
    viewOnly: free ? "sequence.builderDoorViewOnly" : null,
  };
}
