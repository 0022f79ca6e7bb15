// The monsters present on a route, named and levelled from the bestiary for the combat block.
import { useMemo } from "react";
import { useCombatNames, type CombatNames } from "../stats/combatNames";
import { MISC_FAMILY } from "../stats/combat";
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

/** The bestiary's monsters of the families the route's monsters belong to, that the route lacks. */
export function absentMonsters(route: readonly RouteMonster[], names: Pick<CombatNames, "lookup" | "monsterName" | "familyName" | "raceMembers">): RouteMonster[] {
  const onRoute = new Set(route.map((m) => m.id));
  // the misc family gathers monsters of no race: it is no family to complete
  const races = [...new Set(route.flatMap((m) => (m.familyId === null || m.familyId === MISC_FAMILY ? [] : [m.familyId])))];
  return routeMonsters(races.flatMap((r) => names.raceMembers(r).filter((id) => !onRoute.has(id))), names);
}

/** The route's monsters for a panel; null while the route's monsters are not known. */
export function useRouteMonsters(ids: readonly number[] | null): { monsters: RouteMonster[] | null; absent: RouteMonster[] } {
  const names = useCombatNames();
  const key = ids ? ids.join(",") : null;
  return useMemo(() => {
    if (key === null) return { monsters: null, absent: [] };
    const monsters = routeMonsters(key ? key.split(",").map(Number) : [], names);
    return { monsters, absent: absentMonsters(monsters, names) };
  }, [key, names]);
}
