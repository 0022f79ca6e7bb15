// The shapes and small rules the circuit and sequence stores share.

export type Json = Record<string, unknown>;

export interface Block extends Json {
  id: string;
  type: string;
}

export interface Circuit {
  type: "circuit";
  id: string;
  name: string;
  bank: string;
  blocks: Block[];
  transportExclusions?: Record<string, unknown[]>;
  loopClosed?: boolean;
}

export interface SequenceRecord extends Json {
  id: string;
  filename?: string;
  name: string;
  is_default?: boolean;
  cloud_pending?: boolean;
  seasonal_closed?: boolean;
  world_map?: number;
  /** Set when a value of the stored row did not read; the unreadable fields are null. */
  unreadable?: boolean;
}

export interface CircuitRecord extends Json {
  id: string;
  filename?: string;
  name: string;
  world_map?: number;
  /** Set when a value of the stored row did not read; the unreadable fields are null. */
  unreadable?: boolean;
}

/** A listed row whose id did not read: it is shown, but nothing can be opened or changed by it. */
export const hasReadableId = (row: { id: unknown }): boolean => typeof row.id === "string" && row.id !== "";

export const uuid = (): string => globalThis.crypto.randomUUID();
export const generateSequenceId = (): string => `user_${uuid()}`;
export const generateBlockId = (type: string): string => `${type}_${uuid()}`;

/** A block the bot can run: a sequence with a source, a dungeon with an id, a depot with its bank, a hand-chosen transport with both ends. */
export function isCompleteBlock(b: Block): boolean {
  if (b.type === "sequence") return typeof b.source === "string" && b.source !== "";
  if (b.type === "dungeon") return b.dungeonId !== null && b.dungeonId !== undefined && b.dungeonId !== "";
  if (b.type === "depot") return typeof b.bank === "string" && b.bank !== "";
  if (b.type === "transport") return b.isManual === false || (Array.isArray(b.poiCoords) && Array.isArray(b.destCoords));
  return true;
}
export const isMember = (b: Block): boolean => b.type === "sequence" || b.type === "dungeon";
export const completeMembers = (blocks: readonly Block[]): Block[] => blocks.filter((b) => isMember(b) && isCompleteBlock(b));

/** A member's key: its sequence id, or "d:" and its dungeon id. */
export const memberKey = (b: Block): string => (b.type === "dungeon" ? `d:${String(b.dungeonId)}` : String(b.source));

/** Keeps only the exclusion keys of pairs of members that still follow each other. */
export function pruneExclusions(blocks: readonly Block[], exclusions: Record<string, unknown[]> | undefined): Record<string, unknown[]> {
  if (!exclusions) return {};
  const members = completeMembers(blocks).map(memberKey);
  const pairs = new Set(members.slice(1).map((key, i) => `${members[i]}->${key}`));
  return Object.fromEntries(Object.entries(exclusions).filter(([k]) => pairs.has(k)));
}

/** Names compare trimmed and lower-cased. */
export const sameName = (a: unknown, b: unknown): boolean => String(a ?? "").trim().toLowerCase() === String(b ?? "").trim().toLowerCase();

const sortKeys = (o: Record<string, unknown> | undefined): Record<string, unknown> =>
  Object.fromEntries(Object.entries(o ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));

/** The signature the editor compares to know whether a circuit has unsaved changes. */
export function circuitDraftSig(c: Circuit | null): string {
  if (!c) return "";
  return JSON.stringify({ name: c.name, bank: c.bank, blocks: c.blocks, loopClosed: c.loopClosed ?? false, transportExclusions: sortKeys(c.transportExclusions) });
}

export const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
