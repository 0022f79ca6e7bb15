// The entity figures for screens outside the statistics (the catalogues, the dungeon panel): the
// figures and the card helpers come in on demand, so those screens do not carry the statistics.
import { useEffect, useState } from "react";
import type * as CardFigures from "./cardFigures";
import type { EntityFigures, FiguresEntry } from "./entityFigures";

export type CardHelpers = typeof CardFigures;
export interface FiguresState {
  /** null while loading or after a failed load (`failed` tells which) */
  figures: Map<string, EntityFigures> | null;
  failed: boolean;
  /** the card helpers, null until loaded */
  helpers: CardHelpers | null;
}

/** The route or dungeon figures while `active`, reloaded when they are invalidated; a failed load is tried again then. */
export function useEntityFigures(which: "routes" | "dungeons", active = true): FiguresState {
  const [figures, setFigures] = useState<Map<string, EntityFigures> | null>(null);
  const [failed, setFailed] = useState(false);
  const [helpers, setHelpers] = useState<CardHelpers | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    let stop: (() => void) | null = null;
    void Promise.all([import("./entityFigures"), import("./cardFigures")]).then(([m, card]) => {
      if (!live) return;
      setHelpers(card);
      const load = () =>
        void (which === "routes" ? m.loadRouteFigures() : m.loadDungeonFigures()).then(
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
    }, () => {
      // the figures' code could not be loaded (a chunk that fails to arrive): shown as a failed load
      if (!live) return;
      setFigures(null);
      setFailed(true);
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [which, active]);
  return active ? { figures, failed, helpers } : { figures: null, failed: false, helpers: null };
}

export const useDungeonFigures = (): FiguresState => useEntityFigures("dungeons");

/** An entity's entry: its figures, pending while loading, unknown (undefined) after a failed load or when never played. */
export const figuresEntry = (f: Pick<FiguresState, "figures" | "failed">, key: string): FiguresEntry => (f.figures ? f.figures.get(key) : f.failed ? undefined : "pending");
export const dungeonEntry = (f: Pick<FiguresState, "figures" | "failed">, dungeonId: number): FiguresEntry => figuresEntry(f, String(dungeonId));
