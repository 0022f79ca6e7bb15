// The blocks of a circuit: what the palette creates, the pause's derived fields, and why a
// builder's circuit cannot be saved yet.
import { completeMembers, generateBlockId, isCompleteBlock, type Block, type Circuit } from "../routes/shared";
import { pauseMidAndSpread, type EntitySettings } from "../settings/records";

export const REPEAT_MIN = 1;
export const REPEAT_MAX = 25;
export const NAME_MAX = 100;

export type PaletteKind = "sequence" | "dungeon" | "transport" | "depot" | "pause" | "hunt";
export const PALETTE: readonly PaletteKind[] = ["sequence", "dungeon", "transport", "depot", "pause", "hunt"];

export interface PaletteEntry {
  kind: PaletteKind;
  /** The tooltip that says why the kind is disabled, or null when it can be added. */
  disabledReason: string | null;
}

/** The palette in its order, the enabled kinds first; hunts are not available yet, and transports only by hand when automatic ones are off. */
export function paletteEntries(optimizedPath: boolean): PaletteEntry[] {
  const entries = PALETTE.map((kind) => ({
    kind,
    disabledReason: kind === "hunt" ? "common.comingSoon" : kind === "transport" && optimizedPath ? "circuit.transportDisabledWhenOptimized" : null,
  }));
  return [...entries.filter((e) => !e.disabledReason), ...entries.filter((e) => e.disabledReason)];
}

export const clampRepeat = (n: unknown): number => {
  const v = Math.round(Number(n));
  return Number.isFinite(v) ? Math.min(REPEAT_MAX, Math.max(REPEAT_MIN, v)) : REPEAT_MIN;
};

/** The fields a pause stores besides its range: the mean duration and the variance around it. */
export function pauseFields(range: readonly [number, number], behavior: string): Record<string, unknown> {
  const [lo, hi] = [Math.max(1, Math.round(Math.min(range[0], range[1]))), Math.max(1, Math.round(Math.max(range[0], range[1])))];
  return {
    durationRange: [lo, hi],
    behavior,
    durationMinutes: Math.max(1, Math.round((lo + hi) / 2)),
    randomVariance: Math.min(100, Math.round(((hi - lo) / (lo + hi)) * 100)),
    disconnectDuringPause: behavior === "closed",
  };
}

/** The pauses between repeats a sequence block carries, from its member's settings (all 0 when off). */
export function memberPauseFields(s: Pick<EntitySettings, "pausesEnabled" | "pauseIntervalRange" | "pauseDurationRange">) {
  if (!s.pausesEnabled) return { pauseEvery: 0, pauseEveryRange: [0, 0] as [number, number], pauseDuration: 0, pauseRandomVariance: 0 };
  const { duration, variance } = pauseMidAndSpread(s.pauseDurationRange);
  const [lo, hi] = s.pauseIntervalRange;
  return { pauseEvery: lo, pauseEveryRange: [lo, hi] as [number, number], pauseDuration: duration, pauseRandomVariance: variance };
}

/** The blocks of a circuit with every sequence block of `source` given these pause fields; null when none changes. */
export function alignedMemberBlocks(blocks: readonly Block[], source: string, fields: Record<string, unknown>): Block[] | null {
  const differs = (b: Block) => b.type === "sequence" && b.source === source && Object.entries(fields).some(([k, v]) => JSON.stringify(b[k]) !== JSON.stringify(v));
  if (!blocks.some(differs)) return null;
  return blocks.map((b) => (differs(b) ? ({ ...b, ...fields } as Block) : b));
}

/** The range a pause shows: its own, or the one its duration and variance describe (older circuits). */
export function pauseRange(b: Block): [number, number] {
  if (Array.isArray(b.durationRange) && b.durationRange.length === 2) return [Number(b.durationRange[0]), Number(b.durationRange[1])];
  const d = Math.max(1, Number(b.durationMinutes ?? 13));
  const v = Math.min(100, Math.max(0, Number(b.randomVariance ?? 0))) / 100;
  return [Math.max(1, Math.round(d * (1 - v))), Math.max(1, Math.round(d * (1 + v)))];
}

/** A new block of a palette kind, incomplete where it needs a choice. */
export function newBlock(kind: Exclude<PaletteKind, "hunt">): Block {
  const id = generateBlockId(kind);
  switch (kind) {
    case "sequence":
      return { id, type: "sequence", source: "", repeat: 1 };
    case "dungeon":
      return { id, type: "dungeon", dungeonId: null, repeat: 1, onDefeat: "retry", defeatsTolerated: 3, lastRoom: null };
    case "pause":
      return { id, type: "pause", ...pauseFields([5, 20], "moving") };
    case "depot":
      return { id, type: "depot", bank: "nearest", bankCoords: null, depositAll: true };
    case "transport":
      return { id, type: "transport", isManual: true, poiId: null, poiType: null, poiSubtype: null, poiHintId: null, poiCoords: null, destCoords: null, destTextId: null, destCost: 0 };
  }
}

export type SaveBlocked = "noCompleteMember" | "incompleteBlock" | "loopOpen" | "nameDuplicate" | "nameTooLong" | "unchanged";

/** Why the builder's save is refused, in the order the user has to mend it; null when it can be saved. */
export function saveBlockedReason(c: Circuit, state: { duplicateName: boolean; dirty: boolean }): SaveBlocked | null {
  if (completeMembers(c.blocks).length < 1) return "noCompleteMember";
  if (c.blocks.some((b) => !isCompleteBlock(b))) return "incompleteBlock";
  if (!c.loopClosed) return "loopOpen";
  if (c.id === "" && state.duplicateName) return "nameDuplicate";
  if (c.name.length > NAME_MAX) return "nameTooLong";
  if (c.id !== "" && !state.dirty) return "unchanged";
  return null;
}
