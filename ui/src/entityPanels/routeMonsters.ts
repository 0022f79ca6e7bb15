// The monsters present on a route, named and levelled from the bestiary for the combat block.
import { useMemo } from "react";
import { useCombatNames, type CombatNames } from "../stats/combatNames";
import type { RouteMonster } from "./CombatBlock";

/**
 * Each monster once, with its name (null while the bestiary lacks it), its lowest grade level and
 * its family (the race; null for a monster the bestiary does not know).
 */
export function routeMonsters(ids: readonly number[], names: Pick<CombatNames, "lookup" | "monsterName" | "familyName">): RouteMonster[] {
  return [...new Set(ids)].map((id) => {
    const info = names.lookup.monster(id);
    const levels = [...(info?.gradeLevels.values() ?? [])].filter((l) => l > 0);
    return { id, name: names.monsterName(id), level: levels.length ? Math.min(...levels) : null, familyId: info ? info.raceId : null, familyName: info ? names.familyName(info.raceId) : null };
  });
}

/** The route's monsters for a panel; null while the route's monsters are not known. */
export function useRouteMonsters(ids: readonly number[] | null): RouteMonster[] | null {
  const names = useCombatNames();
  const key = ids ? ids.join(",") : null;
  return useMemo(() => (key === null ? null : routeMonsters(key ? key.split(",").map(Number) : [], names)), [key, names]);
}
