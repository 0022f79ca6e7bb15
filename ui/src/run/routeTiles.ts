// The run header's tiles of a sequence or circuit: one per block of the route (a single one for a
// sequence), done, current or upcoming in the current loop, and the share of the route covered.
import type { Execution } from "../bot/execution";
import type { ExecutionContext, RouteBlock } from "../bot/runView";

export interface RouteTile {
  index: number;
  name: string;
  mapCount: number | null;
  dungeon: boolean;
  state: "done" | "current" | "upcoming";
  step: { index: number; count: number } | null;
  /** 0 to 1. */
  progress: number;
}
export interface RouteView {
  tiles: RouteTile[];
  /** Share of the route covered in this loop (0 to 1), or null when unknown. */
  share: number | null;
  /** For circuits: the 1-based position of the current block, and the number of blocks. */
  position: { index: number; total: number } | null;
}

const stepShare = (step: { index: number; count: number } | null): number | null =>
  step && step.count > 0 ? Math.min(1, Math.max(0, step.index / step.count)) : null;

/** The tiles of the route, or null when the view does not know the route's blocks. */
export function routeView(e: Execution, context: ExecutionContext): RouteView | null {
  const circuit = context.mode === "circuit";
  const blocks: RouteBlock[] | null = context.blocks?.length ? context.blocks : context.mode === "sequence" ? [{ name: context.name, mapCount: null, kind: "sequence" }] : null;
  if (!blocks) return null;
  // the current route block: an inserted block (index -1) stands for the block it interrupted
  const routeBlock = e.suspendedBlock ?? (e.currentBlock && e.currentBlock.blockIndex > 0 ? e.currentBlock : null);
  const current = circuit ? (routeBlock?.blockIndex ?? null) : routeBlock || e.currentBlock ? 1 : null;
  const loop = e.loops[e.loops.length - 1];
  const closed = new Set((loop?.blocks ?? []).filter((b) => b.blockIndex > 0).map((b) => (circuit ? b.blockIndex : 1)));
  const step = stepShare(e.currentStep);
  const tiles = blocks.map((b, i): RouteTile => {
    const index = i + 1;
    const state = index === current ? "current" : closed.has(index) ? "done" : "upcoming";
    return {
      index,
      name: b.name,
      mapCount: b.mapCount,
      dungeon: b.kind === "dungeon",
      state,
      step: state === "current" ? e.currentStep : null,
      progress: state === "done" ? 1 : state === "current" ? (step ?? 0) : 0,
    };
  });
  const known = step !== null || closed.size > 0;
  const share = known ? tiles.reduce((a, t) => a + t.progress, 0) / tiles.length : null;
  return { tiles, share, position: circuit && current !== null ? { index: current, total: blocks.length } : null };
}
