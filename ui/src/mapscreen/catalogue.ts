// The catalogue lists' rules: the search text, the filter, the sorts and their sections.
import { resourceName, type ResourceCategory } from "./resources";

/** Case and accents folded, Œ and Æ spelled out, spaces squeezed. */
export function normalise(text: string): string {
  return text
    .replace(/œ/gi, "oe")
    .replace(/æ/gi, "ae")
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();
}

export interface CatalogueRoute {
  id: string;
  name: string;
  /** Creation time in epoch seconds, or null when unknown. */
  createdAt: number | null;
  runs: number;
  categories: ResourceCategory[];
  resources: string[];
  monsterIds: number[];
  monsterNames: string[];
  zone: string | null;
  /** The key of its run counts and history rows. */
  sourceFile: string | null;
  mapCount: number;
  /** The route's yield figures from its past runs; absent until it has some. */
  yields?: Partial<Record<YieldSort, number>>;
}

/** The text a route is searched in: name, resources, category labels and monster names. */
export const searchText = (r: CatalogueRoute, categoryLabel: (c: ResourceCategory) => string): string =>
  normalise([r.name, ...r.resources.map(resourceName), ...r.categories.map(categoryLabel), ...r.monsterNames].join(" "));

export interface ListFilter {
  query: string;
  categories: readonly ResourceCategory[];
  monsters: readonly number[];
}

export function passes(r: CatalogueRoute, f: ListFilter, categoryLabel: (c: ResourceCategory) => string): boolean {
  const q = normalise(f.query);
  if (q && !searchText(r, categoryLabel).includes(q)) return false;
  return traitsPass(r, f);
}

/** Whether a route or entity has one of the chosen categories and one of the chosen monsters (an empty choice keeps all). */
export const traitsPass = (r: { categories: readonly ResourceCategory[]; monsterIds: readonly number[] }, f: { categories: readonly ResourceCategory[]; monsters: readonly number[] }): boolean =>
  (!f.categories.length || r.categories.some((c) => f.categories.includes(c))) && (!f.monsters.length || r.monsterIds.some((m) => f.monsters.includes(m)));

export type SectionLabel = { key: string; values?: Record<string, string | number> };
export interface Section<T> {
  id: string;
  label: SectionLabel;
  items: T[];
}

const collator = new Intl.Collator("fr", { sensitivity: "base" });
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

/** The letter section of a name: A–Z (Œ under O, Æ under A), anything else "#". */
export function letterOf(name: string): string {
  const first = normalise(name.trim()).charAt(0).toUpperCase();
  return /^[A-Z]$/.test(first) ? first : "#";
}

const DAY_MS = 86_400_000;
/** The age section of a creation time against now (local midnight for "today"). */
export function ageSection(createdAtS: number | null, nowMs: number): string {
  if (createdAtS === null || !Number.isFinite(createdAtS)) return "recency.older";
  const t = createdAtS * 1000;
  const midnight = new Date(nowMs);
  midnight.setHours(0, 0, 0, 0);
  if (t >= midnight.getTime()) return "recency.today";
  if (nowMs - t < 7 * DAY_MS) return "recency.week";
  if (nowMs - t < 30 * DAY_MS) return "recency.month";
  return "recency.older";
}

/** The run-count section: never run, 1 to 9, 10 and more. */
export function runsSection(runs: number): SectionLabel {
  if (runs <= 0) return { key: "catalogue.section.neverRun" };
  if (runs < 10) return { key: "catalogue.section.range", values: { min: 1, max: 9 } };
  return { key: "catalogue.section.atLeast", values: { min: 10 } };
}

export const SEQUENCE_SORTS = ["recent", "oldest", "mostUsed", "leastUsed", "alphaAsc", "alphaDesc"] as const;
export const YIELD_SORTS = ["kamasPerHour", "xpPerHour", "resourcesPerHour", "duration"] as const;
/** The sort menu of the sequence and circuit lists, in its order. */
export const CATALOGUE_SORT_MENU = [...SEQUENCE_SORTS, "kamasPerHour", "xpPerHour", "duration", "resourcesPerHour"] as const;

/** A route's yield figures from its statistics (the duration is the average seconds of one loop). */
export function yieldsOf(f: { kamasPerHour: number | null; xpPerHour: number | null; resourcesPerHour: number | null; unitSeconds: number | null } | undefined): Partial<Record<YieldSort, number>> | undefined {
  if (!f) return undefined;
  const out: Partial<Record<YieldSort, number>> = {};
  const put = (k: YieldSort, v: number | null) => v !== null && Number.isFinite(v) && (out[k] = v);
  put("kamasPerHour", f.kamasPerHour);
  put("xpPerHour", f.xpPerHour);
  put("resourcesPerHour", f.resourcesPerHour);
  put("duration", f.unitSeconds);
  return out;
}
export type YieldSort = (typeof YIELD_SORTS)[number];
export const isYieldSort = (sort: string): sort is YieldSort => (YIELD_SORTS as readonly string[]).includes(sort);

/** Section bounds of each yield figure, highest first; the duration in minutes. */
const YIELD_STEPS: Record<YieldSort, readonly number[]> = {
  kamasPerHour: [1_000_000, 500_000, 100_000],
  xpPerHour: [1_000_000, 500_000, 100_000],
  resourcesPerHour: [1_000, 500, 100],
  duration: [60, 30, 10],
};

/** The section of a yield figure: never run without one; at least the top bound, between two bounds, under the lowest. */
export function yieldSection(sort: YieldSort, figure: number | undefined): SectionLabel {
  if (figure === undefined || !Number.isFinite(figure)) return { key: "catalogue.section.neverRun" };
  const value = sort === "duration" ? figure / 60 : figure;
  const steps = YIELD_STEPS[sort];
  if (value >= steps[0]!) return { key: "catalogue.section.atLeast", values: { min: steps[0]!, unit: sort } };
  for (let i = 1; i < steps.length; i++) if (value >= steps[i]!) return { key: "catalogue.section.range", values: { min: steps[i]!, max: steps[i - 1]!, unit: sort } };
  return { key: "catalogue.section.under", values: { max: steps[steps.length - 1]!, unit: sort } };
}

/** Routes in the order of a sort key, with the section label of each. */
export function sortRoutes(routes: readonly CatalogueRoute[], sort: string, nowMs: number): { route: CatalogueRoute; section: SectionLabel }[] {
  const byName = (a: CatalogueRoute, b: CatalogueRoute) => compareNames(a.name, b.name);
  const created = (r: CatalogueRoute) => r.createdAt ?? -Infinity;
  const list = [...routes];
  if (isYieldSort(sort)) {
    // the best first (the shortest for the duration); routes without a figure last, then by name
    const dir = sort === "duration" ? 1 : -1;
    const fig = (r: CatalogueRoute) => r.yields?.[sort];
    const known = (r: CatalogueRoute) => Number.isFinite(fig(r));
    list.sort((a, b) => Number(known(b)) - Number(known(a)) || (known(a) && known(b) ? dir * (fig(a)! - fig(b)!) : 0) || byName(a, b));
    return list.map((route) => ({ route, section: yieldSection(sort, fig(route)) }));
  }
  switch (sort) {
    case "oldest":
      list.sort((a, b) => created(a) - created(b) || byName(a, b));
      return list.map((route) => ({ route, section: { key: ageSection(route.createdAt, nowMs) } }));
    case "mostUsed":
    case "leastUsed": {
      const dir = sort === "mostUsed" ? -1 : 1;
      list.sort((a, b) => dir * (a.runs - b.runs) || byName(a, b));
      return list.map((route) => ({ route, section: runsSection(route.runs) }));
    }
    case "alphaAsc":
    case "alphaDesc": {
      const dir = sort === "alphaAsc" ? 1 : -1;
      list.sort((a, b) => dir * byName(a, b));
      return list.map((route) => ({ route, section: { key: "letter", values: { letter: letterOf(route.name) } } }));
    }
    default:
      list.sort((a, b) => created(b) - created(a) || byName(a, b));
      return list.map((route) => ({ route, section: { key: ageSection(route.createdAt, nowMs) } }));
  }
}

const sectionKey = (l: SectionLabel): string => (l.values ? `${l.key}:${Object.values(l.values).join("-")}` : l.key);

/** Consecutive items with the same section form one section; a key seen before gets "~n". */
export function intoSections<T>(items: readonly { route: T; section: SectionLabel }[]): Section<T>[] {
  const out: Section<T>[] = [];
  const seen = new Map<string, number>();
  for (const { route, section } of items) {
    const base = sectionKey(section);
    const last = out[out.length - 1];
    if (last && last.id.split("~")[0] === base && last.label.key === section.key) {
      last.items.push(route);
      continue;
    }
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    out.push({ id: n === 0 ? base : `${base}~${n}`, label: section, items: [route] });
  }
  return out;
}

export type ListRow<T> = { kind: "header"; section: Section<T>; closed: boolean } | { kind: "route"; route: T };

/** The rows a list shows: each header, and the routes of the sections not folded. */
export function listRows<T>(sections: readonly Section<T>[], closed: readonly string[]): ListRow<T>[] {
  return sections.flatMap((section) => {
    const folded = closed.includes(section.id);
    return [{ kind: "header" as const, section, closed: folded }, ...(folded ? [] : section.items.map((route) => ({ kind: "route" as const, route })))];
  });
}

export interface ResourceShare {
  type: string;
  count: number;
  /** Percent of all the route's resource cells, rounded. */
  share: number;
}
/** The resources of a route's detail from its aggregated counts: most first, with their shares; unreadable rows left out. */
export function resourceShares(dbResources: unknown): ResourceShare[] {
  const rows = (dbResources as { aggregated?: unknown } | null)?.aggregated;
  if (!Array.isArray(rows)) return [];
  const counts = rows
    .map((r) => ({ type: String((r as { resource_type?: unknown })?.resource_type ?? ""), count: Number((r as { count?: unknown })?.count) }))
    .filter((r) => r.type !== "" && r.type !== "charbon" && Number.isFinite(r.count) && r.count > 0);
  const total = counts.reduce((s, r) => s + r.count, 0);
  return counts.map((r) => ({ ...r, share: Math.round((r.count / total) * 100) })).sort((a, b) => b.count - a.count || compareNames(a.type, b.type));
}

/** The distinct monsters of a route's detail. */
export function detailMonsterCount(monsters: unknown): number {
  const ids = (monsters as { aggregated?: unknown } | null)?.aggregated;
  return Array.isArray(ids) ? new Set(ids.filter((x) => Number.isFinite(Number(x)))).size : 0;
}
