// The planning rail's filters: each entity's resource categories and monsters, the choices the
// listed entities offer, and which entities a choice keeps.
import { resourceOf, RESOURCE_CATEGORIES, type ResourceCategory } from "../mapscreen/resources";
import { traitsPass } from "../mapscreen/catalogue";

export interface Traits {
  categories: ResourceCategory[];
  monsterIds: number[];
}
export interface RailFilter {
  categories: ResourceCategory[];
  monsters: number[];
}
export const NO_TRAITS: Traits = { categories: [], monsterIds: [] };
export const NO_FILTER: RailFilter = { categories: [], monsters: [] };

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The traits of a route: the categories it lists and those of its resources, in the categories' order; its monster ids once each. */
export function traitsOf(categories: unknown, resources: unknown, monsterIds: unknown): Traits {
  const named = new Set(list(categories).filter((c): c is string => typeof c === "string"));
  for (const r of list(resources)) if (typeof r === "string") named.add(resourceOf(r)?.category ?? "");
  return {
    categories: RESOURCE_CATEGORIES.filter((c) => named.has(c)),
    monsterIds: [...new Set(list(monsterIds).filter((m): m is number => Number.isInteger(m)))],
  };
}

/** Traits put together, as a circuit's from its members. */
export const mergeTraits = (all: readonly Traits[]): Traits => ({
  categories: RESOURCE_CATEGORIES.filter((c) => all.some((t) => t.categories.includes(c))),
  monsterIds: [...new Set(all.flatMap((t) => t.monsterIds))],
});

export const railPasses = (t: Traits, f: RailFilter): boolean => traitsPass(t, f);

/** The choices the entities offer, each with how many entities have it: categories in their order, monsters by id. */
export function railChoices(all: readonly Traits[]): { categories: { category: ResourceCategory; count: number }[]; monsters: { id: number; count: number }[] } {
  const monsters = new Map<number, number>();
  for (const t of all) for (const m of t.monsterIds) monsters.set(m, (monsters.get(m) ?? 0) + 1);
  return {
    categories: RESOURCE_CATEGORIES.map((category) => ({ category, count: all.filter((t) => t.categories.includes(category)).length })).filter((c) => c.count > 0),
    monsters: [...monsters].map(([id, count]) => ({ id, count })).sort((a, b) => a.id - b.id),
  };
}

/** A choice turned on or off. */
export const toggled = <T,>(chosen: readonly T[], value: T): T[] => (chosen.includes(value) ? chosen.filter((v) => v !== value) : [...chosen, value]);
