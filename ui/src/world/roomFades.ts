// The timing of a level's look: its tone eases to a new colour over 700 ms, and each room's
// picture fades in over 800 ms from its arrival, at once when it was there for the first paint.
import type { Rgb } from "./roomTone";

export const ROOM_TIMING = Object.freeze({ toneMs: 700, fadeMs: 800 });

const ease = (t: number): number => (t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t));

export interface ToneTween {
  from: Rgb;
  to: Rgb;
  at: number;
}
/** The tone at a moment of its tween. */
export function toneAt(tw: ToneTween, now: number): Rgb {
  const k = ease((now - tw.at) / ROOM_TIMING.toneMs);
  return [0, 1, 2].map((i) => tw.from[i]! + (tw.to[i]! - tw.from[i]!) * k) as unknown as Rgb;
}
/** A tween from where the current one stands now towards a new tone (none when it already heads there). */
export function retarget(current: ToneTween | null, to: Rgb, now: number): ToneTween {
  if (!current) return { from: to, to, at: now };
  if (current.to.every((v, i) => v === to[i])) return current;
  return { from: toneAt(current, now), to, at: now };
}
/** A room picture's opacity: 1 when it arrived before the level's first paint, else its fade. */
export function roomAlpha(arrivedAt: number | null, firstPaintAt: number | null, now: number): number {
  if (arrivedAt === null) return 0;
  if (firstPaintAt === null || arrivedAt <= firstPaintAt) return 1;
  return ease((now - arrivedAt) / ROOM_TIMING.fadeMs);
}
/** Whether the tone or any room is still moving at this moment. */
export function lookMoving(tw: ToneTween | null, arrivals: readonly (number | null)[], firstPaintAt: number | null, now: number): boolean {
  if (tw && now - tw.at < ROOM_TIMING.toneMs && tw.from.some((v, i) => v !== tw.to[i])) return true;
  return firstPaintAt !== null && arrivals.some((a) => a !== null && a > firstPaintAt && now - a < ROOM_TIMING.fadeMs);
}
