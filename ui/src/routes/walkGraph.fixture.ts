// A walk graph in the form the route worker answers "editor_graph": a 5 × 3 block of outdoor maps
// (map id 1000 + 10·y + x) with passages between neighbours in zone 1, a wall between columns 1
// and 2 on the two upper rows, and the map at [4, 0] reachable only into its zone 2 from below.
import type { EditorGraph } from "./walk";

export const mapAt = (x: number, y: number): number => 1000 + 10 * y + x;

function build(): EditorGraph {
  const cells: EditorGraph["cells"] = [];
  const passages: EditorGraph["passages"] = [];
  for (let y = 0; y < 3; y++) for (let x = 0; x < 5; x++) cells.push([x, y, mapAt(x, y)]);
  const link = (a: [number, number], b: [number, number], zones: [number, number][] = [[1, 1]]) => {
    passages.push([mapAt(...a), mapAt(...b), zones]);
    passages.push([mapAt(...b), mapAt(...a), zones.map(([f, t]) => [t, f])]);
  };
  for (let y = 0; y < 3; y++)
    for (let x = 0; x < 5; x++) {
      const wall = x === 1 && y < 2;
      if (x < 4 && !wall && !(x === 3 && y === 0)) link([x, y], [x + 1, y]);
      if (y < 2 && !(x === 4 && y === 0)) link([x, y], [x, y + 1]);
    }
  // [4, 0] has its own zone: entered from [4, 1] only
  link([4, 1], [4, 0], [[1, 2]]);
  return { cells, passages };
}

export const RECORDED_GRAPH: EditorGraph = build();
