// The layer's geometry: spotlight, the panes around it, where the card goes, when to scroll.
import type { Box } from "./anchors";

export interface Viewport {
  width: number;
  height: number;
}
export type Side = "right" | "left" | "bottom" | "top";

export const CARD_WIDTH = 340;
const GAP = 16;
const MARGIN = 12;

export function spotlight(box: Box, pad: number, padX = pad): Box {
  return { left: box.left - padX, top: box.top - pad, width: box.width + 2 * padX, height: box.height + 2 * pad };
}

/** A target partly under the expanded sidebar is cut at the sidebar's right edge. */
export function clipLeft(spot: Box, edge: number | null): Box {
  if (edge === null || spot.left >= edge || spot.left + spot.width <= edge) return spot;
  return { ...spot, left: edge, width: spot.left + spot.width - edge };
}

/** Four panes around the spotlight: the target stays usable, everything else is covered. */
export function panesAround(s: Box, v: Viewport): Box[] {
  const right = s.left + s.width;
  const bottom = s.top + s.height;
  return [
    { left: 0, top: 0, width: v.width, height: Math.max(0, s.top) },
    { left: 0, top: bottom, width: v.width, height: Math.max(0, v.height - bottom) },
    { left: 0, top: s.top, width: Math.max(0, s.left), height: s.height },
    { left: right, top: s.top, width: Math.max(0, v.width - right), height: s.height },
  ];
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

/** The card beside the spotlight, on the first side with room: right, left, bottom, top. */
export function placeCard(s: Box, cardHeight: number, v: Viewport): { side: Side; left: number; top: number } {
  const room: Record<Side, boolean> = {
    right: v.width - (s.left + s.width) >= CARD_WIDTH + GAP + MARGIN,
    left: s.left >= CARD_WIDTH + GAP + MARGIN,
    bottom: v.height - (s.top + s.height) >= cardHeight + GAP + MARGIN,
    top: s.top >= cardHeight + GAP + MARGIN,
  };
  const side = (["right", "left", "bottom", "top"] as Side[]).find((k) => room[k]) ?? "bottom";
  const maxLeft = Math.max(MARGIN, v.width - CARD_WIDTH - MARGIN);
  const maxTop = Math.max(MARGIN, v.height - cardHeight - MARGIN);
  const midTop = clamp(s.top + s.height / 2 - cardHeight / 2, MARGIN, maxTop);
  const midLeft = clamp(s.left + s.width / 2 - CARD_WIDTH / 2, MARGIN, maxLeft);
  switch (side) {
    case "right":
      return { side, left: s.left + s.width + GAP, top: midTop };
    case "left":
      return { side, left: s.left - GAP - CARD_WIDTH, top: midTop };
    case "bottom":
      return { side, left: midLeft, top: clamp(s.top + s.height + GAP, MARGIN, maxTop) };
    case "top":
      return { side, left: midLeft, top: s.top - GAP - cardHeight };
  }
}

/** The share of `box` visible inside `container` (0 to 1). */
export function visibleShare(box: Box, container: Box): number {
  const w = Math.max(0, Math.min(box.left + box.width, container.left + container.width) - Math.max(box.left, container.left));
  const h = Math.max(0, Math.min(box.top + box.height, container.top + container.height) - Math.max(box.top, container.top));
  const area = box.width * box.height;
  return area > 0 ? (w * h) / area : 0;
}

/** Boxes equal to the pixel: the follower counts stable frames with it. */
export const sameBox = (a: Box | null, b: Box | null): boolean =>
  a === b || (!!a && !!b && Math.round(a.left) === Math.round(b.left) && Math.round(a.top) === Math.round(b.top) && Math.round(a.width) === Math.round(b.width) && Math.round(a.height) === Math.round(b.height));
