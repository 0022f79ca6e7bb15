// The level passage: the map slides out to a black stage, the level changes, the new view is set
// and the map slides back in. A newer request cancels the running one; the same target while it
// runs is ignored; a request while the stage is black is queued and replayed after it.
import type { LevelPassage, LevelTarget } from "../stores/app";

export type Direction = "up" | "down";
export type PassagePhase = "idle" | "preparing" | "out" | "black" | "in";

export interface PassageStage {
  /** Prepares the target's pictures (going down), bounded by the stage. */
  prepare(target: LevelTarget): Promise<void>;
  takeOut(direction: Direction): Promise<void>;
  /** Sets the arrival view of the new level without animation. */
  arrive(direction: Direction, target: LevelTarget): void;
  /** Resolves once the new view has painted behind the black stage. */
  painted(): Promise<void>;
  bringBack(direction: Direction): Promise<void>;
  /** Removes the black frame at once (cancel, failure). */
  reset(): void;
}

type Request = { direction: Direction; target: LevelTarget; animate: boolean; apply: () => void };
const sameTarget = (a: LevelTarget, b: LevelTarget) => a.level === b.level && JSON.stringify([...(a.places ?? [])].sort()) === JSON.stringify([...(b.places ?? [])].sort());

export function createPassage(stage: PassageStage, onPhase: (p: PassagePhase) => void = () => {}): LevelPassage & { phase(): PassagePhase } {
  let generation = 0;
  let phase: PassagePhase = "idle";
  let current: Request | null = null;
  let queued: Request | null = null;
  const setPhase = (p: PassagePhase) => {
    phase = p;
    onPhase(p);
  };

  async function play(req: Request): Promise<void> {
    const gen = ++generation;
    current = req;
    const live = () => gen === generation;
    try {
      if (req.direction === "down") {
        setPhase("preparing");
        await stage.prepare(req.target);
        if (!live()) return;
      }
      setPhase("out");
      await stage.takeOut(req.direction);
      if (!live()) return;
      setPhase("black");
      req.apply();
      stage.arrive(req.direction, req.target);
      await stage.painted();
      if (!live()) return;
      setPhase("in");
      await stage.bringBack(req.direction);
      if (!live()) return;
      setPhase("idle");
      current = null;
      const next = queued;
      queued = null;
      if (next) run(next);
    } catch {
      if (!live()) return;
      stage.reset();
      setPhase("idle");
      current = null;
    }
  }

  function run(req: Request): void {
    if (!req.animate) {
      generation++;
      stage.reset();
      setPhase("idle");
      current = null;
      req.apply();
      stage.arrive(req.direction, req.target);
      return;
    }
    if (current && sameTarget(current.target, req.target)) return;
    if (phase === "black") {
      queued = req;
      return;
    }
    void play(req);
  }

  return {
    run: (direction, target, animate, apply) => run({ direction, target, animate, apply }),
    stay: () => {},
    cancel() {
      generation++;
      queued = null;
      current = null;
      if (phase !== "idle") stage.reset();
      setPhase("idle");
    },
    phase: () => phase,
  };
}
