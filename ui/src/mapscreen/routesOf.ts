// The catalogue's view of the loaded lists: each sequence or circuit as a catalogue route, with
// its run count from the usage counts.
import type { DerivedCircuit } from "../routes/worldmapData";
import type { SequenceRecord } from "../routes/shared";
import type { CatalogueRoute } from "./catalogue";
import { RESOURCE_CATEGORIES, type ResourceCategory } from "./resources";
import type { SearchRoute } from "./scoring";

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number") : []);
const categoriesOf = (v: unknown): ResourceCategory[] => strings(v).filter((c): c is ResourceCategory => (RESOURCE_CATEGORIES as readonly string[]).includes(c));

/** Run counts by source file, from either the list the backend answers or a record. */
export function runCounts(usage: unknown): Map<string, number> {
  const out = new Map<string, number>();
  if (Array.isArray(usage)) {
    for (const row of usage) {
      const o = (row ?? {}) as Record<string, unknown>;
      if (typeof o.source_file === "string") out.set(o.source_file, Number(o.run_count) || 0);
    }
  } else if (usage && typeof usage === "object") for (const [k, v] of Object.entries(usage)) out.set(k, Number(v) || 0);
  return out;
}

const createdAt = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && Number.isFinite(Date.parse(v)) ? Date.parse(v) / 1000 : null);

export const sourceFileOf = (r: { id: string; filename?: string }): string => r.filename ?? r.id;

export function sequenceRoute(s: SequenceRecord, counts: Map<string, number>): SearchRoute {
  const file = sourceFileOf(s);
  const rc = (s.resource_counts && typeof s.resource_counts === "object" ? s.resource_counts : {}) as Record<string, unknown>;
  return {
    kind: "sequence",
    id: String(s.id),
    name: String(s.name ?? ""),
    createdAt: createdAt(s.created_at),
    runs: counts.get(file) ?? counts.get(String(s.id)) ?? 0,
    categories: categoriesOf(s.categories),
    resources: strings(s.resources).map((k) => k.toLowerCase()),
    resourceCounts: Object.fromEntries(Object.entries(rc).map(([k, v]) => [k.toLowerCase(), Number(v) || 0])),
    monsterIds: numbers(s.monster_ids),
    monsterNames: [],
    zone: null,
    sourceFile: file,
    mapCount: Number(s.map_count) || 0,
  };
}

export function circuitRoute(c: DerivedCircuit, counts: Map<string, number>): SearchRoute {
  const file = sourceFileOf(c);
  return {
    kind: "circuit",
    id: String(c.id),
    name: String(c.name ?? ""),
    createdAt: createdAt(c.created_at),
    runs: counts.get(file) ?? counts.get(String(c.id)) ?? 0,
    categories: categoriesOf(c.categories),
    resources: c.resources ?? [],
    resourceCounts: {},
    monsterIds: numbers(c.monster_ids),
    monsterNames: [],
    zone: null,
    sourceFile: file,
    mapCount: 0,
    sequenceCount: c.sequenceIds?.length ?? (Number(c.sequence_count) || 0),
  };
}

/** A route of the shown world (a route without a world is in world 1). */
export const inWorld = (r: { world_map?: unknown }, world: number): boolean => (typeof r.world_map === "number" ? r.world_map : 1) === world;

export type { CatalogueRoute };
