// Cell rectangles on a plane's canvas, for the layers that paint areas of cells.
import type L from "leaflet";
import { cellCorner } from "./geometry";
import type { EngineLayer } from "./engine";
import { firstFrom, sortLayer } from "./spriteOrder";

/**
 * The canvas rectangle of every cell that lies on the canvas. Cells map linearly to the canvas,
 * so two projections place them all: a drag over many cells costs no projection per cell. A long
 * list is visited by rows (sorted once per list), only the rows on the canvas.
 */
export function eachCellRect<C extends { x: number; y: number }>(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point, cells: readonly C[], fn: (x: number, y: number, w: number, h: number, cell: C) => void): void {
  if (!cells.length) return;
  const o = toPoint(cellCorner(0, 0)), u = toPoint(cellCorner(1, 1));
  const w = u.x - o.x, h = u.y - o.y;
  const { width, height } = canvasSize(ctx);
  const visit = (cell: C) => {
    const px = o.x + cell.x * w, py = o.y + cell.y * h;
    if (px + w < 0 || py + h < 0 || px > width || py > height) return;
    fn(px, py, w, h, cell);
  };
  if (cells.length < ROWS_FROM || !(h > 0)) {
    for (const cell of cells) visit(cell);
    return;
  }
  const rows = rowsOf(cells);
  for (let k = firstFrom(rows, 1, (-h - o.y) / h); k < rows.length && o.y + rows.y[k]! * h <= height; k++) visit(cells[rows.order[k]!]!);
}
/** Lists this long are visited by rows. */
export const ROWS_FROM = 1024;
const rowIndex = new WeakMap<readonly { y: number }[], { length: number; y: Float64Array; order: Uint32Array }>();
function rowsOf(cells: readonly { y: number }[]) {
  let rows = rowIndex.get(cells);
  if (!rows) {
    const ys = Float64Array.from(cells, (c) => c.y);
    const { order } = sortLayer(ys, ys, 0, 0);
    rows = { length: cells.length, y: Float64Array.from(order, (i) => ys[i]!), order };
    rowIndex.set(cells, rows);
  }
  return rows;
}

/** A plane canvas's size in page pixels, and its device scale. */
export function canvasSize(ctx: CanvasRenderingContext2D): { width: number; height: number; dpr: number } {
  const dpr = ctx.getTransform().a || 1;
  return { width: ctx.canvas.width / dpr, height: ctx.canvas.height / dpr, dpr };
}

/** Cells filled in one colour, optionally outlined with a dashed inner border. */
export interface CellTint {
  cells: readonly { x: number; y: number }[];
  fill: string;
  outline?: string;
  /** Laid over the fill: a pattern made for the canvas painted on (null when it cannot be made). */
  pattern?: (ctx: CanvasRenderingContext2D) => CanvasPattern | null;
}
/** Paints each tint in turn: its cells filled, then outlined 1.5 px inside their border. */
export function paintTints(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point, tints: readonly CellTint[]): void {
  for (const tint of tints) {
    const pattern = tint.pattern?.(ctx) ?? null;
    eachCellRect(ctx, toPoint, tint.cells, (x, y, w, h) => {
      ctx.fillStyle = tint.fill;
      ctx.fillRect(x, y, w, h);
      if (pattern) {
        ctx.fillStyle = pattern;
        ctx.fillRect(x, y, w, h);
      }
      if (!tint.outline) return;
      ctx.setLineDash([4, 4]);
      ctx.strokeStyle = tint.outline;
      ctx.strokeRect(x + 1.5, y + 1.5, w - 3, h - 3);
      ctx.setLineDash([]);
    });
  }
}
/** An engine layer of tinted cells in the cells plane; none when no tint has a cell. */
export function tintedCells(tints: readonly CellTint[]): EngineLayer | null {
  const shown = tints.filter((t) => t.cells.length > 0);
  if (!shown.length) return null;
  return { plane: "cells", items: [], draw: (ctx, toPoint) => paintTints(ctx, toPoint, shown) };
}

/**
 * An 8 × 8 hatch tile: a faint fill of the colour (alpha `fillAlpha`) crossed by one diagonal
 * stroke, made once per colour and kept; the pattern is made for each canvas from that tile.
 */
const hatchTiles = new Map<string, HTMLCanvasElement | null>();
export const HATCH_SIZE = 8;
export function hatchPattern(rgb: string, fillAlpha: number, strokeAlpha: number): (ctx: CanvasRenderingContext2D) => CanvasPattern | null {
  const id = `${rgb}|${fillAlpha}|${strokeAlpha}`;
  return (ctx) => {
    let tile = hatchTiles.get(id);
    if (tile === undefined) {
      tile = typeof document === "undefined" ? null : document.createElement("canvas");
      const c = tile?.getContext("2d");
      if (tile && c) {
        tile.width = tile.height = HATCH_SIZE;
        c.fillStyle = `rgba(${rgb}, ${fillAlpha})`;
        c.fillRect(0, 0, HATCH_SIZE, HATCH_SIZE);
        c.strokeStyle = `rgba(${rgb}, ${strokeAlpha})`;
        c.lineWidth = 1.5;
        c.beginPath();
        // the stroke runs corner to corner and on past both ends, so that tiles join into lines
        c.moveTo(-1, HATCH_SIZE + 1);
        c.lineTo(HATCH_SIZE + 1, -1);
        c.stroke();
      } else tile = null;
      hatchTiles.set(id, tile);
    }
    return tile ? ctx.createPattern(tile, "repeat") : null;
  };
}
