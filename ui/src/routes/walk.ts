// The walk graph of a world (or a place) as the route worker answers "editor_graph", and the
// shortest walk between two maps over it: through walkable zones and allowed passages only,
// preferring to keep going in the same direction.

export type Direction = "right" | "left" | "top" | "bottom";
export interface EditorGraph {
  cells: [number, number, number][];
  passages: [number, number, [number, number][]][];
  doors?: [number, number, [number, number][]][];
}
export interface WalkStep {
  map: number;
  x: number;
  y: number;
  /** The zone of the map the walk arrives in (null when the graph does not tell). */
  zone: number | null;
}

export interface WalkGraph {
  mapAt(x: number, y: number): number | undefined;
  cellOf(map: number): [number, number] | undefined;
  walk(fromMap: number, fromZones: readonly number[] | null, toMap: number): WalkStep[] | null;
  /** The doors out of a map: the map each leads to, with its zone transitions. */
  doorsFrom(map: number): { to: number; zones: [number, number][] }[];
}

const offset: Record<Direction, [number, number]> = { right: [1, 0], left: [-1, 0], bottom: [0, 1], top: [0, -1] };
export function stepDirection(dx: number, dy: number): Direction | null {
  for (const [d, [ox, oy]] of Object.entries(offset) as [Direction, [number, number]][]) if (dx === ox && dy === oy) return d;
  return null;
}

export function walkGraph(graph: EditorGraph): WalkGraph {
  const byCell = new Map<string, number>();
  const cellOf = new Map<number, [number, number]>();
  for (const [x, y, map] of graph.cells) {
    byCell.set(`${x},${y}`, map);
    cellOf.set(map, [x, y]);
  }
  const edges = new Map<number, { to: number; zones: [number, number][] }[]>();
  for (const [from, to, zones] of graph.passages) {
    if (!edges.has(from)) edges.set(from, []);
    edges.get(from)!.push({ to, zones });
  }
  const doors = new Map<number, { to: number; zones: [number, number][] }[]>();
  for (const [from, to, zones] of graph.doors ?? []) {
    if (!doors.has(from)) doors.set(from, []);
    doors.get(from)!.push({ to, zones });
  }
  return {
    doorsFrom: (map) => doors.get(map) ?? [],
    mapAt: (x, y) => byCell.get(`${x},${y}`),
    cellOf: (map) => cellOf.get(map),
    walk(fromMap, fromZones, toMap) {
      if (fromMap === toMap) return [];
      type Node = { map: number; zone: number | null; dir: Direction | null; parent: Node | null };
      const keyOf = (map: number, zone: number | null) => `${map}:${zone ?? "*"}`;
      const starts: Node[] = (fromZones && fromZones.length > 0 ? fromZones : [null]).map((zone) => ({ map: fromMap, zone, dir: null, parent: null }));
      const seen = new Set(starts.map((n) => keyOf(n.map, n.zone)));
      let frontier = starts;
      while (frontier.length > 0) {
        const next: Node[] = [];
        for (const node of frontier) {
          const here = cellOf.get(node.map);
          const out = (edges.get(node.map) ?? [])
            .map((e) => {
              const there = cellOf.get(e.to);
              const dir = here && there ? stepDirection(there[0] - here[0], there[1] - here[1]) : null;
              return { ...e, dir };
            })
            // the walk keeps its direction first
            .sort((a, b) => Number(b.dir !== null && b.dir === node.dir) - Number(a.dir !== null && a.dir === node.dir));
          for (const e of out) {
            const arrivals = node.zone === null ? (e.zones.length > 0 ? [...new Set(e.zones.map(([, z]) => z))] : [null]) : e.zones.filter(([f]) => f === node.zone).map(([, z]) => z);
            if (node.zone !== null && e.zones.length === 0) arrivals.push(null as never);
            for (const zone of arrivals) {
              const key = keyOf(e.to, zone);
              if (seen.has(key)) continue;
              seen.add(key);
              const child: Node = { map: e.to, zone, dir: e.dir, parent: node };
              if (e.to === toMap) {
                const path: WalkStep[] = [];
                for (let n: Node | null = child; n && n.parent; n = n.parent) {
                  const [x, y] = cellOf.get(n.map) ?? [NaN, NaN];
                  path.unshift({ map: n.map, x, y, zone: n.zone });
                }
                return path;
              }
              next.push(child);
            }
          }
        }
        frontier = next;
      }
      return null;
    },
  };
}
