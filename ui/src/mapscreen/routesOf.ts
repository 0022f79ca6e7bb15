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

type Listed = { id: string; name: string; filename?: string; [k: string]: unknown };

/** The fields sequences and circuits share in the catalogue. */
function common(r: Listed, counts: Map<string, number>) {
  const file = sourceFileOf(r);
  return {
    id: String(r.id),
    name: String(r.name ?? ""),
    createdAt: createdAt(r.created_at),
    runs: counts.get(file) ?? counts.get(String(r.id)) ?? 0,
    categories: categoriesOf(r.categories),
    monsterIds: numbers(r.monster_ids),
    monsterNames: [] as string[],
    zone: null,
    sourceFile: file,
  };
}

export function sequenceRoute(s: SequenceRecord, counts: Map<string, number>): SearchRoute {
  const rc = (s.resource_counts && typeof s.resource_counts === "object" ? s.resource_counts : {}) as Record<string, unknown>;
  return {
    ...common(s, counts),
    kind: "sequence",
    resources: strings(s.resources).map((k) => k.toLowerCase()),
    resourceCounts: Object.fromEntries(Object.entries(rc).map(([k, v]) => [k.toLowerCase(), Number(v) || 0])),
    mapCount: Number(s.map_count) || 0,
  };
}

export function circuitRoute(c: DerivedCircuit, counts: Map<string, number>): SearchRoute {
  return {
    ...common(c, counts),
    kind: "circuit",
    resources: c.resources ?? [],
    resourceCounts: {},
    mapCount: 0,
    sequenceCount: c.sequenceIds?.length ?? (Number(c.sequence_count) || 0),
  };
}

/** A route of the shown world (a route without a world is in world 1). */
export const inWorld = (r: { world_map?: unknown }, world: number): boolean => (typeof r.world_map === "number" ? r.world_map : 1) === world;

export type { CatalogueRoute };
