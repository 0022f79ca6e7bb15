// The maps of a route for the panel's map list, over the settings' map filter: a map is disabled
// when the user disabled it, or when it has no activity left and the user did not enable it. In
// camping mode every map but the camp is left out. An older entry stored without the user's own
// gestures shows its stored filter until the panel has rebuilt them from the map data.
import { effectiveDisabledMapIds, mapHasActivity, mapIdList, rebuildManualLists, toggleMap as toggleFilter, type EntitySettings } from "../settings/records";

export interface MapResource {
  type: string;
  count: number;
}

export interface RouteMap {
  mapId: string;
  x: number;
  y: number;
  /** The resource types the map holds; null when not known. */
  resourceTypes: readonly string[] | null;
  /** The resources with their quantities, most first (shown on the row). */
  resources?: readonly MapResource[];
  /** The monsters met there; null while the fauna is not known. */
  monsterIds: readonly number[] | null;
}

type Filtered = Pick<EntitySettings, "harvestEnabled" | "disabledResourceTypes" | "combat" | "travelMode" | "campingMapId" | "disabledMapIds" | "manualDisabledMapIds" | "manualEnabledMapIds">;

/** Whether harvest or combat still has something to do on the map. */
export const hasActivity = (m: RouteMap, s: Filtered): boolean => mapHasActivity(m, s);

const recorded = (s: Filtered): boolean => s.manualDisabledMapIds !== undefined && s.manualEnabledMapIds !== undefined;

/** The user's gestures as far as they are known: an entry without them keeps its stored filter as gestures. */
function gestures(maps: readonly RouteMap[], s: Filtered): Filtered {
  if (recorded(s)) return s;
  const onRoute = new Set(maps.map((m) => m.mapId));
  return { ...s, manualDisabledMapIds: s.manualDisabledMapIds ?? s.disabledMapIds.filter((id) => onRoute.has(id)), manualEnabledMapIds: s.manualEnabledMapIds ?? [] };
}

/** The maps of the route left out, in route order. */
export function disabledMaps(maps: readonly RouteMap[], s: Filtered): string[] {
  const off = new Set(effectiveDisabledMapIds(gestures(maps, s), maps));
  return maps.filter((m) => off.has(m.mapId)).map((m) => m.mapId);
}

/** A click on a map row: a disabled map comes back (enabled by hand when it has no activity), an enabled one is disabled by hand. */
export function toggleMap(maps: readonly RouteMap[], s: Filtered, mapId: string): Pick<EntitySettings, "manualDisabledMapIds" | "manualEnabledMapIds"> {
  const map = maps.find((m) => m.mapId === mapId) ?? { mapId, x: 0, y: 0, resourceTypes: null, monsterIds: null };
  const { manualDisabledMapIds, manualEnabledMapIds } = toggleFilter(gestures(maps, s), map, maps);
  return { manualDisabledMapIds, manualEnabledMapIds };
}

/** The stored filter of a record: the effective disabled maps of the route, kept with the entries off the route. */
export function withMapFilter(maps: readonly RouteMap[], s: Filtered): string[] {
  const onRoute = new Set(maps.map((m) => m.mapId));
  return mapIdList([...s.disabledMapIds.filter((id) => !onRoute.has(id)), ...disabledMaps(maps, s)]);
}

/**
 * The gestures of an older entry, rebuilt once the map data is known (every map's resources read,
 * and its fauna while combat is on); null when there is nothing to rebuild or not yet.
 */
export function rebuiltGestures(maps: readonly RouteMap[], s: Filtered, resourcesKnown: boolean): { manualDisabledMapIds: string[]; manualEnabledMapIds: string[] } | null {
  if (recorded(s) || maps.length === 0 || !resourcesKnown) return null;
  return rebuildManualLists(s, maps);
}

/** The resources of each map from the sequence's steps and its per-step resource rows: a map without rows holds none. */
export function resourcesByMap(items: readonly { map_id?: unknown; step_order?: unknown }[], byStep: unknown): Map<string, MapResource[]> {
  const steps = byStep && typeof byStep === "object" ? (byStep as Record<string, unknown>) : {};
  const out = new Map<string, MapResource[]>();
  for (const item of items) {
    const mapId = typeof item.map_id === "number" || typeof item.map_id === "string" ? String(item.map_id) : null;
    if (mapId === null || out.has(mapId)) continue;
    const rows = steps[String(item.step_order)];
    const list = (Array.isArray(rows) ? rows : []).flatMap((r): MapResource[] => {
      const type = typeof r?.resource_type === "string" ? r.resource_type.trim().toLowerCase() : "";
      const count = typeof r?.count === "number" && Number.isFinite(r.count) ? r.count : 0;
      return type && count > 0 ? [{ type, count }] : [];
    });
    out.set(mapId, list.sort((a, b) => b.count - a.count || a.type.localeCompare(b.type)));
  }
  return out;
}

/** The row label of a route step: the first is the start, the others numbered. */
export const stepLabel = (index: number): { key: "activities.mapStart" | "activities.mapStep"; values: { number: number } } =>
  index === 0 ? { key: "activities.mapStart", values: { number: 1 } } : { key: "activities.mapStep", values: { number: index + 1 } };
