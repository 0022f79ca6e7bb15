// What the pre-launch gate reads for its world and dungeon steps: the maps a run crosses, their
// access requirements and paid sub-areas, grouped with their badges, and the per-account lists
// of zones and dungeons the user chose not to be warned about again.
import { backendApi } from "../api/backend";
import { useAccountStore } from "../stores/account";
import { intOrNull } from "./execution";
import type { EntityKind } from "./runView";

export interface AccessRequirement {
  id: number;
  scopeKey: string;
  scopeNameId: number | null;
  scopeName: string | null;
  worldMap: number | null;
  tags: string[];
  minLevel: number | null;
  costKamas: number | null;
  description: string | null;
  uncertain: boolean;
}
export interface PaidSubarea {
  subareaId: number;
  worldMap: number | null;
  nameId: number | null;
}
export type BadgeKind = "free" | "level" | "portal" | "quest" | "item" | "achievement" | "subscription";
export interface Badge {
  kind: BadgeKind;
  level?: number;
}
export interface AccessGroup {
  key: string;
  worldMap: number | null;
  scopeNameId: number | null;
  scopeName: string | null;
  requirements: AccessRequirement[];
  /** Paid zones shown alone (a world crossed only through paid sub-areas). */
  paid: PaidSubarea[];
  badges: Badge[];
  cost: number | null;
}

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

/** One answer row of `get_access_requirements_for_maps`, read defensively. */
export function readRequirement(row: unknown): AccessRequirement | null {
  if (!row || typeof row !== "object") return null;
  const r = row as Record<string, unknown>;
  const id = intOrNull(r.id);
  if (id === null) return null;
  return {
    id,
    scopeKey: typeof r.scopeKey === "string" ? r.scopeKey : "",
    scopeNameId: intOrNull(r.scopeNameId),
    scopeName: text(r.scopeName),
    worldMap: intOrNull(r.worldMap),
    tags: typeof r.tags === "string" ? r.tags.split(",").map((t) => t.trim()).filter(Boolean) : [],
    minLevel: intOrNull(r.minLevel),
    costKamas: intOrNull(r.costKamas),
    description: text(r.description),
    uncertain: r.fiabilite === "incertain",
  };
}
export function readPaidSubarea(row: unknown): PaidSubarea | null {
  if (!row || typeof row !== "object") return null;
  const r = row as Record<string, unknown>;
  const subareaId = intOrNull(r.subareaId);
  return subareaId === null ? null : { subareaId, worldMap: intOrNull(r.worldMap), nameId: intOrNull(r.nameId) };
}

/** A requirement worth showing: described, its world has a text, or it sets a condition. */
export function keptRequirement(r: AccessRequirement, hasWorldText: (worldMap: number) => boolean): boolean {
  if (r.description) return true;
  if (r.worldMap !== null && hasWorldText(r.worldMap)) return true;
  return r.tags.some((t) => t !== "libre") || (r.minLevel ?? 0) > 0 || (r.costKamas ?? 0) > 0;
}

// ---- the maps of a run
const mapIdsOf = (sequence: unknown): number[] => {
  const items = (sequence as { items?: unknown } | null)?.items;
  return (Array.isArray(items) ? items : []).map((s) => intOrNull((s as { map_id?: unknown; mapId?: unknown })?.map_id ?? (s as { mapId?: unknown })?.mapId)).filter((id): id is number => id !== null);
};
export type CircuitBlock = Record<string, unknown>;
/** The circuit's blocks (the command answers them parsed); one read can serve several readers. */
export const circuitBlocks = async (id: string): Promise<CircuitBlock[]> => {
  const circuit = (await backendApi.getCircuit(id)) as { blocks?: unknown };
  return Array.isArray(circuit.blocks) ? (circuit.blocks as CircuitBlock[]) : [];
};

/** The distinct maps of the run's sequences (a sequence: itself; a circuit: its members; others: none). */
export async function runMapIds(kind: EntityKind, id: string, blocks?: Promise<CircuitBlock[]>): Promise<number[]> {
  let sequenceIds: string[] = [];
  if (kind === "sequence") sequenceIds = [id];
  else if (kind === "circuit") sequenceIds = [...new Set((await (blocks ?? circuitBlocks(id))).filter((b) => b.type === "sequence" && b.source != null).map((b) => String(b.source)))];
  const sequences = await Promise.all(sequenceIds.map((sid) => backendApi.getSequence(sid).catch(() => null)));
  return [...new Set(sequences.flatMap(mapIdsOf))];
}

/** The requirements and paid sub-areas of these maps (asked 500 at a time); a failure counts as none. */
export async function collectAccess(mapIds: readonly number[], hasWorldText: (worldMap: number) => boolean): Promise<{ requirements: AccessRequirement[]; paidSubareas: PaidSubarea[] }> {
  const [reqRows, paidRows] = await Promise.all([
    backendApi.getAccessRequirementsForMaps(mapIds).catch(() => []),
    backendApi.getPaidSubareasForMaps(mapIds).catch(() => []),
  ]);
  const requirements = (Array.isArray(reqRows) ? reqRows : []).map(readRequirement).filter((r): r is AccessRequirement => !!r && keptRequirement(r, hasWorldText));
  const paidSubareas = (Array.isArray(paidRows) ? paidRows : []).map(readPaidSubarea).filter((p): p is PaidSubarea => !!p);
  return { requirements, paidSubareas };
}

/** The ids compared with the dismissed list: requirement ids, and −(world map) − 1 per world with paid zones. */
export function worldAccessIds(requirements: readonly AccessRequirement[], paid: readonly PaidSubarea[]): number[] {
  const ids = new Set(requirements.map((r) => r.id));
  for (const p of paid) ids.add(p.worldMap === null ? -1 : -p.worldMap - 1);
  return [...ids].sort((a, b) => a - b);
}

// ---- grouping and badges
const TAG_BADGES: Record<string, BadgeKind> = {
  libre: "free",
  conditionne_portail: "portal",
  conditionne_quete: "quest",
  conditionne_objet_cle: "item",
  conditionne_succes: "achievement",
  conditionne_abonnement: "subscription",
};
const BADGE_ORDER: readonly BadgeKind[] = ["free", "level", "portal", "quest", "item", "achievement", "subscription"];

/** Each badge once, in a fixed order: from the tags, the highest level, and paid zones. */
export function badgesOf(requirements: readonly AccessRequirement[], paidZones: boolean): Badge[] {
  const kinds = new Set<BadgeKind>();
  for (const r of requirements) for (const tag of r.tags) if (Object.hasOwn(TAG_BADGES, tag)) kinds.add(TAG_BADGES[tag]!);
  const level = Math.max(0, ...requirements.map((r) => r.minLevel ?? 0));
  if (level > 0) kinds.add("level");
  if (paidZones) kinds.add("subscription");
  return BADGE_ORDER.filter((k) => kinds.has(k)).map((kind) => (kind === "level" ? { kind, level } : { kind }));
}

/** Whether some requirement sets a condition (a badge other than "free"). */
export const hasConditions = (requirements: readonly AccessRequirement[]): boolean => requirements.some((r) => badgesOf([r], false).some((b) => b.kind !== "free"));

/** Requirements grouped by scope (an empty scope by world); worlds known only by paid zones get their own group. */
export function groupAccess(requirements: readonly AccessRequirement[], paid: readonly PaidSubarea[]): AccessGroup[] {
  const groups = new Map<string, AccessGroup>();
  for (const r of requirements) {
    const key = r.scopeKey || `monde:${r.worldMap ?? "?"}`;
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { key, worldMap: r.worldMap, scopeNameId: r.scopeNameId, scopeName: r.scopeName, requirements: [], paid: [], badges: [], cost: null }));
    g.requirements.push(r);
  }
  const paidWorlds = new Set(paid.map((p) => p.worldMap));
  for (const world of paidWorlds) {
    if (requirements.some((r) => r.worldMap === world)) continue;
    const key = `payant:${world ?? "?"}`;
    groups.set(key, { key, worldMap: world, scopeNameId: null, scopeName: null, requirements: [], paid: paid.filter((p) => p.worldMap === world), badges: [], cost: null });
  }
  for (const g of groups.values()) {
    const worlds = new Set([g.worldMap, ...g.requirements.map((r) => r.worldMap)]);
    g.badges = badgesOf(g.requirements, [...worlds].some((w) => paidWorlds.has(w)));
    const cost = Math.max(0, ...g.requirements.map((r) => r.costKamas ?? 0));
    g.cost = cost > 0 ? cost : null;
  }
  return [...groups.values()];
}

/** The paid zones a requirement carries: those of its world, on the world's first described requirement. */
export function paidZonesFor(r: AccessRequirement, requirements: readonly AccessRequirement[], paid: readonly PaidSubarea[]): PaidSubarea[] {
  const ofWorld = requirements.filter((x) => x.worldMap === r.worldMap);
  const carrier = ofWorld.find((x) => x.description) ?? ofWorld[0];
  return carrier === r ? paid.filter((p) => p.worldMap === r.worldMap) : [];
}

// ---- the world checklists of the texts
export interface ChecklistLine {
  kind: "quest" | "item" | "zone";
  label: string | null;
  itemId: number | null;
  subareaId: number | null;
  textId: number | null;
  url: string | null;
  step: ChecklistLine | null;
}
const secureUrl = (v: unknown): string | null => {
  if (typeof v !== "string") return null;
  try {
    return new URL(v).protocol === "https:" ? v : null;
  } catch {
    return null;
  }
};
export function readChecklistLine(v: unknown): ChecklistLine | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const kind = r.kind === "quest" || r.kind === "item" || r.kind === "zone" ? r.kind : null;
  const line: ChecklistLine = { kind: kind ?? "quest", label: text(r.label), itemId: intOrNull(r.itemId), subareaId: intOrNull(r.subareaId), textId: intOrNull(r.textId), url: secureUrl(r.url), step: readChecklistLine(r.step) };
  if (!kind || (line.label === null && line.itemId === null && line.subareaId === null && line.textId === null)) return null;
  return line;
}
/** A world's checklist as the texts hold it (not a list: none). */
export const readChecklist = (raw: unknown): ChecklistLine[] => (Array.isArray(raw) ? raw.map(readChecklistLine).filter((l): l is ChecklistLine => !!l) : []);

// ---- dungeons of a run
export interface DungeonEntry {
  dungeonId: number;
  count: number;
}
/** The dungeons a run enters and how many times (a dungeon run: once; a circuit: its dungeon blocks). */
export async function runDungeons(kind: EntityKind, id: string, blocks?: Promise<CircuitBlock[]>): Promise<DungeonEntry[]> {
  if (kind === "dungeon") {
    const dungeonId = Number(id);
    return Number.isInteger(dungeonId) ? [{ dungeonId, count: 1 }] : [];
  }
  if (kind !== "circuit") return [];
  const counts = new Map<number, number>();
  for (const b of await (blocks ?? circuitBlocks(id))) {
    if (b.type !== "dungeon") continue;
    const dungeonId = Number(b.dungeonId ?? b.source);
    if (!Number.isInteger(dungeonId)) continue;
    const options = (b.options ?? {}) as Record<string, unknown>;
    const n = intOrNull(b.repeat) ?? intOrNull(options.loopCount) ?? 1;
    counts.set(dungeonId, (counts.get(dungeonId) ?? 0) + Math.max(1, n));
  }
  return [...counts].map(([dungeonId, count]) => ({ dungeonId, count }));
}

// ---- per-account dismissals
export type DismissKind = "world" | "dungeon";
const dismissKey = (kind: DismissKind): string | null => {
  const id = useAccountStore.getState().user?.id;
  return id ? `pellmora_${kind}_access_dismissed_${id}` : null;
};
export function dismissedIds(kind: DismissKind): number[] {
  const key = dismissKey(kind);
  if (!key) return [];
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage?.getItem(key) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((x): x is number => typeof x === "number" && Number.isInteger(x)) : [];
  } catch {
    return [];
  }
}
/** Adds ids to the signed-in account's list, kept sorted ascending; without an account nothing is kept. */
export function addDismissed(kind: DismissKind, ids: readonly number[]): void {
  const key = dismissKey(kind);
  if (!key || !ids.length) return;
  const merged = [...new Set([...dismissedIds(kind), ...ids])].sort((a, b) => a - b);
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(merged));
  } catch {
    // storage errors are ignored: the step shows again
  }
}
export const allDismissed = (kind: DismissKind, ids: readonly number[]): boolean => {
  const seen = new Set(dismissedIds(kind));
  return ids.every((id) => seen.has(id));
};

// ---- game texts
/** Reference rows (worlds, items…) as id → name text id, from the rows' `key` and `nameId`. */
export const nameIdsOf = (rows: unknown, key: string): Map<number, number> =>
  new Map((Array.isArray(rows) ? (rows as Record<string, unknown>[]) : []).flatMap((r) => (typeof r?.[key] === "number" && typeof r.nameId === "number" ? [[r[key] as number, r.nameId as number] as const] : [])));
