// The entity figures for screens outside the statistics (the dungeon catalogue and panel): the
// figures and the card helpers come in on demand, so those screens do not carry the statistics.
import { useEffect, useState } from "react";
import type * as CardFigures from "./cardFigures";
import type { EntityFigures, FiguresEntry } from "./entityFigures";

export type CardHelpers = typeof CardFigures;

/**
 * The dungeons' figures (null while loading or after a failed load, `failed` telling which) and the
 * card helpers (null until loaded); reloaded when the figures are invalidated.
 */
export function useDungeonFigures(): { figures: Map<string, EntityFigures> | null; failed: boolean; helpers: CardHelpers | null } {
  const [figures, setFigures] = useState<Map<string, EntityFigures> | null>(null);
  const [failed, setFailed] = useState(false);
  const [helpers, setHelpers] = useState<CardHelpers | null>(null);
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    void Promise.all([import("./entityFigures"), import("./cardFigures")]).then(([m, card]) => {
      if (!live) return;
      setHelpers(card);
      const load = () =>
        void m.loadDungeonFigures().then(
          (f) => {
            if (!live) return;
            setFigures(f);
            setFailed(false);
          },
          () => {
            if (!live) return;
            setFigures(null);
            setFailed(true);
          },
        );
      load();
      stop = m.subscribeEntityFigures(load);
    });
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return { figures, failed, helpers };
}

/** A dungeon's entry: its figures, pending while loading, unknown (undefined) after a failed load or when never played. */
export const dungeonEntry = (f: { figures: Map<string, EntityFigures> | null; failed: boolean }, dungeonId: number): FiguresEntry => (f.figures ? f.figures.get(String(dungeonId)) : f.failed ? undefined : "pending");
