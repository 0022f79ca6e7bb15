// Pure placement of the map's page elements: tooltips beside their point, and the edge buttons
// that point to targets outside the view.
export type Rect = { x: number; y: number; width: number; height: number };
export type Size = { width: number; height: number };
export type Side = "right-below" | "right-above" | "left-below" | "left-above";

const overlap = (a: Rect, b: Rect) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));
const outside = (r: Rect, view: Size, margin: number) => {
  const inside = overlap(r, { x: margin, y: margin, width: view.width - 2 * margin, height: view.height - 2 * margin });
  return r.width * r.height - inside;
};

export interface TooltipAsk {
  point: { x: number; y: number };
  size: Size;
  offset?: { x: number; y: number };
  /** Areas to avoid, each with its weight (the open stack fan counts 3). */
  avoid?: { rect: Rect; weight: number }[];
  /** Whether above is tried before below. */
  aboveFirst?: boolean;
}
/** Right-below, right-above, left-below, left-above: the one least outside the view (8 px margin) and least over areas to avoid. */
export function placeTooltip(ask: TooltipAsk, view: Size): { side: Side; rect: Rect } {
  const { point, size } = ask;
  const off = ask.offset ?? { x: 12, y: 12 };
  const sides: Side[] = ask.aboveFirst ? ["right-above", "right-below", "left-above", "left-below"] : ["right-below", "right-above", "left-below", "left-above"];
  let best: { side: Side; rect: Rect; score: number } | null = null;
  for (const side of sides) {
    const right = side.startsWith("right");
    const below = side.endsWith("below");
    const rect = { x: right ? point.x + off.x : point.x - off.x - size.width, y: below ? point.y + off.y : point.y - off.y - size.height, ...size };
    const score = 4 * outside(rect, view, 8) + (ask.avoid ?? []).reduce((s, a) => s + a.weight * overlap(rect, a.rect), 0);
    if (!best || score < best.score) best = { side, rect, score };
  }
  return { side: best!.side, rect: best!.rect };
}

export type Insets = { top: number; right: number; bottom: number; left: number };
export const EDGE_INSET = 56;

/**
 * An edge button: null while the target is inside the view; else the target clamped into the view
 * inset by 56 px (and the screen's insets) with the arrow's angle. `pinned` (the player in another
 * world or level) puts it at the bottom-left corner.
 */
export function edgeButton(target: { x: number; y: number } | null, view: Size, insets: Insets, pinned = false): { x: number; y: number; angleDeg: number; pinned: boolean } | null {
  if (pinned) return { x: insets.left + EDGE_INSET, y: view.height - insets.bottom - EDGE_INSET, angleDeg: 0, pinned: true };
  if (!target) return null;
  const inView = target.x >= insets.left && target.x <= view.width - insets.right && target.y >= insets.top && target.y <= view.height - insets.bottom;
  if (inView) return null;
  const x = Math.min(Math.max(target.x, insets.left + EDGE_INSET), view.width - insets.right - EDGE_INSET);
  const y = Math.min(Math.max(target.y, insets.top + EDGE_INSET), view.height - insets.bottom - EDGE_INSET);
  return { x, y, angleDeg: (Math.atan2(target.y - y, target.x - x) * 180) / Math.PI, pinned: false };
}
