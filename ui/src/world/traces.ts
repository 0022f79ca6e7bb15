// A sequence's trace on the map: its step cells and the path between consecutive steps, walked
// over the walk graph where it knows both maps, else straight cell by cell, as runs of cells.
import { cellRuns } from "./layerRules";

export interface TraceStep {
  map: number;
  x: number;
  y: number;
  level: number;
  harvest: boolean;
}
/** Cells walked from one map to another (both ends included), or null when the graph cannot tell. */
export type Walker = (fromMap: number, toMap: number) => [number, number][] | null;
/** Whether a step lies in the shown world (a trip through another world is not drawn on this one). */
export type InWorld = (step: TraceStep) => boolean;

/**
 * The shown world's steps by the world each map was found in; a map whose world is not known is
 * left to `guess` (kept when there is none). Cells alone cannot tell: another world's maps often
 * lie on cells that this world has too.
 */
export function inWorldOf(world: number, worldOfMap: ReadonlyMap<number, number | null>, guess: InWorld | null = null): InWorld {
  return (s) => {
    const found = worldOfMap.get(s.map);
    if (found !== undefined && found !== null) return found === world;
    return guess ? guess(s) : true;
  };
}

export interface Trace {
  /** The step cells, each once, with whether the bot harvests there. */
  cells: { x: number; y: number; harvest: boolean }[];
  /** Runs of the path: one list of corner cells per stretch. */
  runs: [number, number][][];
  start: [number, number] | null;
  /** The route comes back to its start. */
  closed: boolean;
  /** The maps of the steps drawn (those of the shown level and world). */
  maps: number[];
}

/** Cells of a straight stretch: along x first, then along y. */
function straight(a: [number, number], b: [number, number]): [number, number][] {
  return a[0] === b[0] || a[1] === b[1] ? [a, b] : [a, [b[0], a[1]], b];
}

/**
 * The trace of the steps of one level of the shown world: a jump to another level or world, or a
 * step left out, breaks the path into stretches; the loop back to the start is drawn when the last
 * step of the shown world neighbours it, so a loop that returns through another world keeps its
 * way home once it is back.
 */
export function sequenceTrace(steps: readonly TraceStep[], level: number, walk: Walker | null = null, inWorld: InWorld | null = null): Trace {
  const cells = new Map<string, { x: number; y: number; harvest: boolean }>();
  const maps = new Set<number>();
  const runs: [number, number][][] = [];
  let stretch: [number, number][] = [];
  let prev: TraceStep | null = null;
  const flush = () => {
    if (stretch.length > 1) runs.push(cellRuns(stretch));
    stretch = [];
  };
  const link = (a: TraceStep, b: TraceStep) => {
    const walked = walk?.(a.map, b.map) ?? null;
    const part = walked && walked.length > 1 ? walked : straight([a.x, a.y], [b.x, b.y]);
    if (!stretch.length) stretch.push(...part);
    else stretch.push(...part.slice(1));
  };
  const here = inWorld ? steps.filter(inWorld) : steps;
  for (const s of steps) {
    if (s.level !== level || (inWorld && !inWorld(s))) {
      flush();
      prev = null;
      continue;
    }
    maps.add(s.map);
    const k = `${s.x},${s.y}`;
    const had = cells.get(k);
    cells.set(k, { x: s.x, y: s.y, harvest: (had?.harvest ?? false) || s.harvest });
    if (prev) link(prev, s);
    else stretch.push([s.x, s.y]);
    prev = s;
  }
  const first = here[0];
  const last = here[here.length - 1];
  // the route ends here (prev is its last step) on a cell next to its start
  const closed = !!first && !!last && here.length > 2 && prev === last && first.level === level && Math.abs(first.x - last.x) + Math.abs(first.y - last.y) <= 1;
  if (closed && (first!.x !== last!.x || first!.y !== last!.y)) link(last!, first!);
  flush();
  const start = first && first === steps[0] && first.level === level ? [first.x, first.y] as [number, number] : null;
  return { cells: [...cells.values()], runs, start, closed, maps: [...maps] };
}
