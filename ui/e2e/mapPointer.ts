// Pointing at the world map's cells in browser tests: where a cell lies on the page, dragging it
// into view, and hovering its centre.
import type { Harness } from "./harness";

export const pointOf = (h: Harness, x: number, y: number) =>
  h.page.evaluate(([cx, cy]) => (window as unknown as { __pellmoraMap: { cellPoint(x: number, y: number): { x: number; y: number } } }).__pellmoraMap.cellPoint(cx!, cy!), [x, y]);
/** Drags the map until the cell lies near the centre of the view. */
export async function bringIntoView(h: Harness, x: number, y: number): Promise<void> {
  const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
  for (let i = 0; i < 4; i++) {
    const p = await pointOf(h, x, y);
    const dx = box.width / 2 - p.x, dy = box.height / 2 - p.y;
    if (Math.abs(dx) < 40 && Math.abs(dy) < 40) return;
    const sx = box.x + box.width / 2 - Math.sign(dx) * Math.min(Math.abs(dx), box.width / 2 - 20) / 2;
    const sy = box.y + box.height / 2 - Math.sign(dy) * Math.min(Math.abs(dy), box.height / 2 - 20) / 2;
    await h.page.mouse.move(sx, sy);
    await h.page.mouse.down();
    await h.page.mouse.move(sx + Math.sign(dx) * Math.min(Math.abs(dx), box.width / 2 - 20), sy + Math.sign(dy) * Math.min(Math.abs(dy), box.height / 2 - 20), { steps: 12 });
    await h.page.mouse.up();
    await h.page.waitForTimeout(300);
  }
}
export async function hoverCell(h: Harness, x: number, y: number, dx = 0): Promise<void> {
  await bringIntoView(h, x, y);
  const box = (await h.page.getByTestId("map-canvas").boundingBox())!;
  const p = await pointOf(h, x, y);
  await h.page.mouse.move(box.x + p.x + dx + 3, box.y + p.y + 3, { steps: 2 });
  await h.page.mouse.move(box.x + p.x + dx, box.y + p.y, { steps: 2 });
}
