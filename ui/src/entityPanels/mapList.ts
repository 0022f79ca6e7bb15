// The maps of a route for the panel's map list, and the map filter over them: a map is disabled
// when the user disabled it, or when it has no activity left and the user did not enable it. In
// camping mode every map but the camp is left out.
import type { EntitySettings } from "../settings/records";

export interface RouteMap {
  mapId: string;
  x: number;
  y: number;
  /** The resource types the map holds; null when not known. */
  resourceTypes: readonly string[] | null;
  /** The monsters met there; null while the fauna is not known. */
  monsterIds: readonly number[] | null;
}

type Filtered = Pick<EntitySettings, "harvestEnabled" | "disabledResourceTypes" | "combat" | "travelMode" | "campingMapId" | "manualDisabledMapIds" | "manualEnabledMapIds">;

/** Whether harvest or combat still has something to do on the map. */
export function hasActivity(m: RouteMap, s: Filtered): boolean {
  const harvest = s.harvestEnabled && (m.resourceTypes === null || m.resourceTypes.some((t) => !s.disabledResourceTypes.includes(t)));
  const left = new Set([...s.combat.excludedMonsterIds, ...s.combat.untargetedMonsterIds]);
  const combat = s.combat.enabled && (m.monsterIds === null || m.monsterIds.some((id) => !left.has(id)));
  return harvest || combat;
}

/** The maps of the route left out, in route order. */
export function disabledMaps(maps: readonly RouteMap[], s: Filtered): string[] {
  if (s.travelMode === "camping") return maps.filter((m) => m.mapId !== s.campingMapId).map((m) => m.mapId);
  const off = new Set(s.manualDisabledMapIds ?? []);
  const on = new Set(s.manualEnabledMapIds ?? []);
  return maps.filter((m) => off.has(m.mapId) || (!hasActivity(m, s) && !on.has(m.mapId))).map((m) => m.mapId);
}

/** A click on a map row: a disabled map comes back (enabled by hand when it has no activity), an enabled one is disabled by hand. */
export function toggleMap(maps: readonly RouteMap[], s: Filtered, mapId: string): Pick<EntitySettings, "manualDisabledMapIds" | "manualEnabledMapIds"> {
  const map = maps.find((m) => m.mapId === mapId);
  const off = new Set(s.manualDisabledMapIds ?? []);
  const on = new Set(s.manualEnabledMapIds ?? []);
  if (map && disabledMaps(maps, s).includes(mapId)) {
    off.delete(mapId);
    if (!hasActivity(map, s)) on.add(mapId);
  } else {
    off.add(mapId);
    on.delete(mapId);
  }
  const sorted = (x: Set<string>) => [...x].sort();
  return { manualDisabledMapIds: sorted(off), manualEnabledMapIds: sorted(on) };
}

/** The stored filter of a record: the effective disabled maps of the route, kept with the entries off the route. */
export function withMapFilter(maps: readonly RouteMap[], s: Filtered & Pick<EntitySettings, "disabledMapIds">): string[] {
  const onRoute = new Set(maps.map((m) => m.mapId));
  return [...new Set([...s.disabledMapIds.filter((id) => !onRoute.has(id)), ...disabledMaps(maps, s)])].sort();
}

/** The row label of a route step: the first is the start, the others numbered. */
export const stepLabel = (index: number): { key: "activities.mapStart" | "activities.mapStep"; values: { number: number } } =>
  index === 0 ? { key: "activities.mapStart", values: { number: 1 } } : { key: "activities.mapStep", values: { number: index + 1 } };
