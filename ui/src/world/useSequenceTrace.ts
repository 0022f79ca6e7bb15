// The trace of the hovered sequences on the map: their step cells tinted by harvest, the path
// growing one segment every 16 ms with the builder's glow, and the start flag.
import type L from "leaflet";
import { useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import { useSequenceDetailStore } from "../routes/sequenceDetail";
import { walkGraph as buildWalker } from "../routes/walk";
import { eachCellRect } from "./cellRects";
import type { DrawingEngine, Sprite } from "./engine";
import { cellCentre, cellCorner } from "./geometry";
import { grownSegments, LEG_STYLES } from "./layerRules";
import { walkGraph } from "./sources";
import type { CellWalk } from "./circuitLegs";
import { inWorldOf, sequenceTrace, type InWorld, type Trace, type TraceStep, type Walker } from "./traces";

const HARVEST_TINT = "rgba(74, 222, 128, 0.30)";
const WALK_TINT = "rgba(148, 163, 184, 0.24)";

/** The walker of a world from its walk graph (straight lines until it is there), and which steps lie in that world. */
interface WorldWalk { walk: Walker; inWorld: InWorld; between: CellWalk; places(map: number): boolean }
const walkers = new Map<number, Promise<WorldWalk | null>>();
export function walkerOf(world: number): Promise<WorldWalk | null> {
  let w = walkers.get(world);
  if (!w) {
    w = walkGraph(world).then((g) => {
      if (!g.complete || !g.cells.size) {
        walkers.delete(world);
        return null;
      }
      const graph = buildWalker({ cells: [...g.cells].map(([k, map]) => [...(k.split(",").map(Number) as [number, number]), map] as [number, number, number]), passages: g.passages as [number, number, [number, number][]][] });
      const walk: Walker = (from, to) => {
        const here = graph.cellOf(from);
        const path = here ? graph.walk(from, null, to) : null;
        return here && path ? [here, ...path.map((s) => [s.x, s.y] as [number, number])] : null;
      };
      return {
        walk,
        // the same walk between two cells, through the maps that stand on them
        between: (a: readonly [number, number], b: readonly [number, number]) => {
          const from = graph.mapAt(a[0], a[1]), to = graph.mapAt(b[0], b[1]);
          return from === undefined || to === undefined ? null : walk(from, to);
        },
        // an outside step on a cell this world does not have belongs to another world (a map the graph
        // left out because its cell was taken is still this world's)
        inWorld: (s: TraceStep) => s.level !== 0 || graph.cellOf(s.map) !== undefined || g.cells.has(`${s.x},${s.y}`),
        places: (map: number) => graph.cellOf(map) !== undefined,
      };
    }).catch(() => {
      walkers.delete(world);
      return null;
    });
    walkers.set(world, w);
  }
  return w;
}

/** The world of each map, asked once per map (a failure is asked again next time). */
const mapWorlds = new Map<number, Promise<number | null>>();
export function worldOfMap(map: number): Promise<number | null> {
  if (!Number.isSafeInteger(map)) return Promise.resolve(null);
  let w = mapWorlds.get(map);
  if (!w) {
    w = backendApi.getWorldForMap(map).then(
      (v) => (typeof v === "number" ? v : null),
      () => {
        mapWorlds.delete(map);
        return null;
      },
    );
    mapWorlds.set(map, w);
  }
  return w;
}

/**
 * Which steps lie in the shown world: the maps its walk graph places are its own; the world of
 * every other map is asked, since another world's maps may sit on cells this world has too.
 */
async function stepsInWorld(world: number, walk: WorldWalk | null, entries: readonly (readonly TraceStep[] | null)[]): Promise<InWorld> {
  const unplaced = [...new Set(entries.flatMap((e) => (e ?? []).map((s) => s.map)))].filter((m) => !walk?.places(m));
  const worlds = await Promise.all(unplaced.map(worldOfMap));
  return inWorldOf(world, new Map(unplaced.map((m, i) => [m, worlds[i] ?? null])), walk?.inWorld ?? null);
}

/** Half the side of the open sequence's play tile, which stands on the start cell's centre. */
const PLAY_TILE_HALF = 17;

/** The walk between two cells of a world once its walk graph is there (null before, and when it cannot be had). */
export function useWorldWalk(world: number): CellWalk | null {
  const [walk, setWalk] = useState<{ world: number; between: CellWalk } | null>(null);
  useEffect(() => {
    let live = true;
    void walkerOf(world).then((w) => {
      if (live && w) setWalk({ world, between: w.between });
    });
    return () => {
      live = false;
    };
  }, [world]);
  return walk && walk.world === world ? walk.between : null;
}

/** A flag badge over its cell (the start), or under it (the arrival of a closed loop, clear of the play tile). */
function flagSprite(text: string, under = false): Sprite {
  const width = Math.max(48, text.length * 7 + 26);
  return {
    width,
    height: 20,
    anchor: [width / 2, under ? -(PLAY_TILE_HALF + 2) : 24],
    draw(ctx, x, y) {
      ctx.beginPath();
      ctx.roundRect(x, y, width, 20, 6);
      ctx.fillStyle = "rgba(9, 9, 11, 0.88)";
      ctx.fill();
      ctx.strokeStyle = LEG_STYLES.builder.light;
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.fillStyle = "#f4f4f5";
      ctx.font = "bold 11px sans-serif";
      ctx.textAlign = "left";
      ctx.textBaseline = "middle";
      ctx.fillText(`⚑ ${text}`, x + 7, y + 10.5);
    },
  };
}

export interface SequenceTraceInput {
  engine: DrawingEngine;
  world: number;
  level: number;
  /** The hovered sequences (none: no trace). */
  ids: readonly string[];
  startLabel: string;
  /** The badge of a loop that comes back to its start. */
  arrivalLabel?: string;
  /** Steps to draw instead of the saved ones (the open sequence's optimized path); kept the same object while they do not change. */
  steps?: Readonly<Record<string, readonly TraceStep[]>>;
  /** Engine key of the trace's layers (one per kind of trace drawn at once). */
  layerKey?: string;
  /** Whether the route is a closed loop, when its owner knows (the builder); else read from the steps. */
  closed?: boolean;
  /** Whether the path grows from its start (16 ms a segment); a trace being edited is drawn whole. */
  grow?: boolean;
  /** Opacity of the whole trace (a receded trace is drawn fainter). */
  alpha?: number;
}

/** Draws the traces of the hovered sequences; answers the traces drawn. */
export function useSequenceTrace({ engine, world, level, ids, startLabel, arrivalLabel = "", steps, layerKey = "sequence-trace", closed, grow = true, alpha = 1 }: SequenceTraceInput): Trace[] {
  const [traces, setTraces] = useState<Trace[]>([]);
  const key = ids.join("\n");
  const given = steps ? ids.map((id) => steps[id] ?? null) : null;
  useEffect(() => {
    if (!ids.length) return setTraces([]);
    let live = true;
    void (async () => {
      const [walk, entries] = await Promise.all([
        walkerOf(world),
        Promise.all(ids.map((id, i) => given?.[i] ?? useSequenceDetailStore.getState().ensure(id, "steps").then((e) => e.steps.map((s) => ({ map: s.map_id, x: s.pos_x, y: s.pos_y, level: s.level, harvest: s.harvest }))).catch(() => null))),
      ]);
      if (!live) return;
      const inWorld = await stepsInWorld(world, walk, entries);
      if (!live) return;
      setTraces(entries.flatMap((e) => (e && e.length ? [sequenceTrace(e, level, walk?.walk ?? null, inWorld)] : [])));
    })();
    return () => {
      live = false;
    };
  }, [key, world, level, steps]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!traces.length) return;
    const cells = traces.flatMap((tr) => tr.cells);
    const offCells = engine.register(`${layerKey}-cells`, {
      plane: "cells",
      items: [],
      alpha,
      draw(ctx, toPoint) {
        eachCellRect(ctx, toPoint, cells, (x, y, w, h, c) => {
          ctx.fillStyle = c.harvest ? HARVEST_TINT : WALK_TINT;
          ctx.fillRect(x, y, w, h);
        });
      },
    });
    const style = LEG_STYLES.builder;
    const runs = traces.flatMap((tr) => tr.runs);
    const segments = runs.reduce((n, r) => n + Math.max(0, r.length - 1), 0);
    const startedAt = grow ? performance.now() : -Infinity;
    const sprite = flagSprite(startLabel);
    const arrival = arrivalLabel ? flagSprite(arrivalLabel, true) : null;
    const starts = traces.flatMap((tr, i) => {
      if (!tr.start || !startLabel) return [];
      const latlng: [number, number] = [(cellCorner(tr.start[0], tr.start[1])[0] + cellCentre(tr.start[0], tr.start[1])[0]) / 2, cellCentre(tr.start[0], tr.start[1])[1]];
      const start = { key: `trace-start-${i}`, latlng, sprite };
      return (closed ?? tr.closed) && arrival ? [start, { key: `trace-arrival-${i}`, latlng: cellCentre(tr.start[0], tr.start[1]), sprite: arrival }] : [start];
    });
    let growing = true;
    const layer = {
      plane: "lines" as const,
      items: starts,
      alpha,
      frame: true,
      draw(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point, clock: { now: number }) {
        const grown = grownSegments(segments, clock.now - startedAt);
        let left = grown;
        const shown: L.Point[][] = [];
        for (const run of runs) {
          if (left <= 0) break;
          const part = run.slice(0, Math.min(run.length, left + 1));
          left -= part.length - 1;
          shown.push(part.map(([x, y]) => toPoint(cellCentre(x, y))));
        }
        const stroke = (colour: string, width: number, blur: number) => {
          ctx.save();
          ctx.strokeStyle = colour;
          ctx.lineWidth = width;
          ctx.lineJoin = "round";
          ctx.lineCap = "round";
          if (blur) {
            ctx.shadowColor = colour;
            ctx.shadowBlur = blur;
          }
          ctx.beginPath();
          for (const pts of shown) pts.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
          ctx.stroke();
          ctx.restore();
        };
        // glows from the widest blur down, then the line
        for (const g of style.glow) stroke(g.color, 3, g.blur);
        stroke(style.main, 3, 0);
        if (growing && grown >= segments) {
          growing = false;
          // fully grown: no need to repaint every frame any more
          queueMicrotask(() => {
            if (live) off = engine.register(layerKey, { ...layer, frame: false });
          });
        }
      },
    };
    let live = true;
    let off = engine.register(layerKey, layer);
    return () => {
      live = false;
      offCells();
      off();
    };
  }, [engine, traces, startLabel, arrivalLabel, layerKey, closed, grow, alpha]);
  return traces;
}
