// What the hunt card's small map draws: the step's route from its start through the clues whose
// position is known, the walked maps, the leg under way and where the view is centred.
import type { WalkedMap } from "./bookkeeping";
import type { HuntState } from "./places";

export type Point = [number, number];
export interface HuntLeg {
  from: Point;
  to: Point;
  /** 1-based rank of the clue the leg leads to. */
  rank: number;
  /** The leg ends at the chest's guardian. */
  fight: boolean;
}
export interface HuntMapView {
  route: Point[];
  walked: Point[];
  leg: HuntLeg | null;
  centre: Point | null;
}

const at = (x: number | null, y: number | null): Point | null => (x !== null && y !== null ? [x, y] : null);

/** The map of a step: `player` is followed when known and the step shown is the one under way. */
export function huntMapView(state: HuntState, walked: readonly WalkedMap[], player: Point | null, following: boolean): HuntMapView {
  const start = at(state.startX, state.startY);
  const clues = state.clues.map((c, i) => ({ point: at(c.x, c.y), rank: i + 1, status: c.status }));
  const route = [...(start ? [start] : []), ...clues.flatMap((c) => (c.point ? [c.point] : []))];
  // the leg under way runs from the clue before the current one (or the step start) to it;
  // with no clue under way, from the step start to the last clue
  let leg: HuntLeg | null = null;
  const current = clues.findIndex((c) => c.status === "current");
  const target = current >= 0 ? clues[current] : clues[clues.length - 1];
  if (target?.point) {
    const before = current >= 0 ? clues.slice(0, current).reverse().find((c) => c.point)?.point ?? start : start;
    if (before) leg = { from: before, to: target.point, rank: target.rank, fight: state.final };
  }
  const centre = (following ? player : null) ?? leg?.from ?? route[0] ?? null;
  return { route, walked: walked.flatMap((w) => {
    const p = at(w.x, w.y);
    return p ? [p] : [];
  }), leg, centre };
}

/** The chest's items as the card lists them: the first four, then how many more. */
export function rewardLines<T>(items: readonly T[]): { shown: T[]; more: number } {
  return { shown: items.slice(0, 4), more: Math.max(0, items.length - 4) };
}
