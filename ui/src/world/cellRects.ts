// Cell rectangles on a plane's canvas, for the layers that paint areas of cells.
import type L from "leaflet";
import { cellCorner } from "./geometry";

/**
 * The canvas rectangle of every cell that lies on the canvas. Cells map linearly to the canvas,
 * so two projections place them all: a drag over many cells costs no projection per cell.
 */
export function eachCellRect<C extends { x: number; y: number }>(ctx: CanvasRenderingContext2D, toPoint: (ll: L.LatLngExpression) => L.Point, cells: readonly C[], fn: (x: number, y: number, w: number, h: number, cell: C) => void): void {
  if (!cells.length) return;
  const o = toPoint(cellCorner(0, 0)), u = toPoint(cellCorner(1, 1));
  const w = u.x - o.x, h = u.y - o.y;
  const { width, height } = canvasSize(ctx);
  for (const cell of cells) {
    const px = o.x + cell.x * w, py = o.y + cell.y * h;
    if (px + w < 0 || py + h < 0 || px > width || py > height) continue;
    fn(px, py, w, h, cell);
  }
}

/** A plane canvas's size in page pixels, and its device scale. */
export function canvasSize(ctx: CanvasRenderingContext2D): { width: number; height: number; dpr: number } {
  const dpr = ctx.getTransform().a || 1;
  return { width: ctx.canvas.width / dpr, height: ctx.canvas.height / dpr, dpr };
}
