// The drawing engine's small animations: values that ease towards a target over a fixed time
// (layer, item and plane alpha, tone, hover and press scale), and the frame and dash clocks that
// layers ask for. Pure: time is always passed in, so tests move it by hand.

export const TWEEN_MS = Object.freeze({ item: 250, tone: 450, entry: 450, hover: 260, pressIn: 180, pressOut: 220, entryWaitMax: 3_000 });
/** Scale of a pressed item at the end of the press. */
export const PRESS_SCALE = 1.35;
/** Marching dashes advance this many pixels per second. */
export const DASH_PX_PER_S = 24;

const smooth = (p: number) => p * p * (3 - 2 * p);
/** The press ease: 1 + 2.4t³ + 1.4t² with t = progress − 1 (0 → 1, overshooting on the way). */
export const pressEase = (progress: number): number => {
  const t = Math.min(1, Math.max(0, progress)) - 1;
  return 1 + 2.4 * t * t * t + 1.4 * t * t;
};

/** A value easing from where it is towards its target. */
export class Tween {
  private from: number;
  private target: number;
  private start = 0;
  private ms = 0;
  private ease: (p: number) => number = smooth;
  constructor(value: number) {
    this.from = value;
    this.target = value;
  }
  /** The value at `now`. */
  at(now: number): number {
    if (this.ms <= 0 || now >= this.start + this.ms) return this.target;
    const p = Math.max(0, (now - this.start) / this.ms);
    return this.from + (this.target - this.from) * this.ease(p);
  }
  /** Heads for `target` over `ms` from `now` (starting from the value shown at `now`). */
  to(target: number, ms: number, now: number, ease: (p: number) => number = smooth): void {
    if (target === this.target) return;
    this.from = this.at(now);
    this.target = target;
    this.start = now;
    this.ms = ms;
    this.ease = ease;
  }
  /** Jumps to a value at once. */
  set(value: number): void {
    this.from = this.target = value;
    this.ms = 0;
  }
  get goal(): number {
    return this.target;
  }
  running(now: number): boolean {
    return this.ms > 0 && now < this.start + this.ms;
  }
}

/** Tweens by key, made on first use at their first value. */
export class TweenBook {
  private tweens = new Map<string, Tween>();
  /** The current value of `key` heading for `target` over `ms`. */
  value(key: string, target: number, ms: number, now: number, first = target, ease?: (p: number) => number): number {
    let t = this.tweens.get(key);
    if (!t) this.tweens.set(key, (t = new Tween(first)));
    t.to(target, ms, now, ease);
    return t.at(now);
  }
  get(key: string): Tween | undefined {
    return this.tweens.get(key);
  }
  running(now: number): boolean {
    for (const t of this.tweens.values()) if (t.running(now)) return true;
    return false;
  }
  /** Forgets keys that `keep` refuses (layers and items gone). */
  prune(keep: (key: string) => boolean): void {
    for (const k of [...this.tweens.keys()]) if (!keep(k)) this.tweens.delete(k);
  }
}

/**
 * The clocks layers draw with: `now` for frame-driven drawing, and the marching-dash offset, which
 * advances only while the map is not suspended (a flight or a passage freezes the dashes).
 */
export class DashClock {
  private offset = 0;
  private last: number | null = null;
  tick(now: number, suspended: boolean): number {
    if (this.last !== null && !suspended) this.offset = (this.offset + ((now - this.last) / 1000) * DASH_PX_PER_S) % 1_000_000;
    this.last = now;
    return this.offset;
  }
  get dash(): number {
    return this.offset;
  }
}

/** Entry fade of a new layer: it waits until its sprites are ready, at most 3,000 ms, then fades in. */
export function entryStart(registeredAt: number, readyAt: number | null, now: number): number | null {
  if (readyAt !== null) return readyAt;
  return now - registeredAt >= TWEEN_MS.entryWaitMax ? registeredAt + TWEEN_MS.entryWaitMax : null;
}
