// The open sequence on the map: its optimized path read back into trace steps, the cell of its
// play button, what a click on one of its cells does, and the place badge of a route that starts
// inside a level, and what its cell tooltip says of a map's resources and monsters.
import type { RouteMonster } from "../entityPanels/CombatBlock";
import { toggleMap, withMapFilter, type MapResource, type RouteMap } from "../entityPanels/mapList";
import { resourceLevel, resourceName } from "../mapscreen/resources";
import type { EntitySettings } from "../settings/records";
import type { TraceStep } from "./traces";

type Json = Record<string, unknown>;
export type OpenSettings = Pick<EntitySettings, "harvestEnabled" | "disabledResourceTypes" | "combat" | "travelMode" | "campingMapId" | "manualDisabledMapIds" | "manualEnabledMapIds" | "disabledMapIds">;

/**
 * The answer of the path finder as trace steps: {id (text), direction or null, transit, x, y (absent
 * on transit steps)}. Transit steps and steps without a place are left out; each map keeps the
 * level the sequence gives it (0 for a map the sequence does not hold). Null for an unreadable answer.
 */
export function readOptimizedSteps(answer: unknown, sequence: readonly TraceStep[]): TraceStep[] | null {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === "object" && Array.isArray((answer as Json).steps) ? ((answer as Json).steps as unknown[]) : null;
  if (!list) return null;
  const known = new Map(sequence.map((s) => [s.map, s]));
  const steps: TraceStep[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== "object") return null;
    const s = raw as Json;
    const map = typeof s.id === "string" && /^-?\d+$/.test(s.id.trim()) ? Number(s.id) : typeof s.id === "number" ? s.id : NaN;
    if (!Number.isSafeInteger(map)) return null;
    if (s.transit === true) continue;
    const x = s.x;
    const y = s.y;
    if (typeof x !== "number" || typeof y !== "number" || !Number.isInteger(x) || !Number.isInteger(y)) continue;
    const own = known.get(map);
    steps.push({ map, x, y, level: own?.level ?? 0, harvest: own?.harvest ?? false });
  }
  return steps;
}

/** The route's distinct maps in route order, as the map list knows them. */
export function routeMapsOf(steps: readonly TraceStep[]): RouteMap[] {
  const seen = new Map<number, RouteMap>();
  for (const s of steps) if (!seen.has(s.map)) seen.set(s.map, { mapId: String(s.map), x: s.x, y: s.y, resourceTypes: null, monsterIds: null });
  return [...seen.values()];
}

/**
 * Where the play button sits: on the camp map in camping travel mode (when it is on the shown level),
 * else on the first step of the shown level; null when the sequence cannot be launched.
 */
export function playCell(steps: readonly TraceStep[], level: number, s: Pick<OpenSettings, "travelMode" | "campingMapId">, launchable: boolean): [number, number] | null {
  if (!launchable) return null;
  const camp = s.travelMode === "camping" ? steps.find((st) => String(st.map) === s.campingMapId) : undefined;
  if (s.travelMode === "camping") return camp && camp.level === level ? [camp.x, camp.y] : null;
  const first = steps.find((st) => st.level === level);
  return first ? [first.x, first.y] : null;
}

export type CellAction = { kind: "toggle"; key: "sequence.toggleEnable" | "sequence.toggleDisable"; noun: "sequence.toggleNounMap" | "sequence.toggleNounRoom" } | { kind: "camp"; key: "activities.campHere" | "activities.campRemove" };

/** What a click on a map of the open sequence does (inside a level a map is a room). */
export function cellAction(mapId: string, s: OpenSettings, disabled: ReadonlySet<string>, level: number): CellAction {
  if (s.travelMode === "camping") return { kind: "camp", key: s.campingMapId === mapId ? "activities.campRemove" : "activities.campHere" };
  return { kind: "toggle", key: disabled.has(mapId) ? "sequence.toggleEnable" : "sequence.toggleDisable", noun: level === 0 ? "sequence.toggleNounMap" : "sequence.toggleNounRoom" };
}

/** The settings after a click on a map: toggled, or the camp set or removed, with the map filter the panel stores. */
export function clickedSettings(maps: readonly RouteMap[], s: OpenSettings, mapId: string): Partial<EntitySettings> {
  const patch: Partial<EntitySettings> = s.travelMode === "camping" ? { campingMapId: s.campingMapId === mapId ? null : mapId } : toggleMap(maps, s, mapId);
  return { ...patch, disabledMapIds: withMapFilter(maps, { ...s, ...patch }) };
}

/** The disabled maps of the route that the path finder must avoid (ids as texts, sorted). */
export function avoidedMaps(maps: readonly RouteMap[], s: Pick<OpenSettings, "disabledMapIds">): string[] {
  const onRoute = new Set(maps.map((m) => m.mapId));
  return [...new Set(s.disabledMapIds.filter((id) => onRoute.has(id)))].sort();
}

/**
 * A route whose first step lies inside a level is shown at its entrance: on the exterior its place
 * badge sits on the start cell the sequence list gives (the level-0 door); null when it starts outside.
 */
export function placeBadgeCell(steps: readonly TraceStep[], level: number, startCoords: [number, number] | null): [number, number] | null {
  const first = steps[0];
  if (!first || first.level === 0 || level !== 0 || !startCoords) return null;
  return startCoords;
}

type Say = (key: string, values?: Record<string, string | number>) => string;
/** A name followed by its level when it has one. */
const levelled = (name: string, level: number | null, say: Say): string => (level === null ? name : `${name} (${say("mapFilter.level", { level })})`);

/**
 * The tooltip lines of a map's resources (name, level, count; most plentiful first) and of its
 * monsters (name and level, lowest level first), each under its heading; a part not known yet,
 * or empty, says nothing.
 */
export function mapFactsLines(resources: readonly MapResource[] | null | undefined, monsters: readonly RouteMonster[] | null | undefined, say: Say): string[] {
  const lines: string[] = [];
  if (resources?.length) {
    const listed = [...resources].sort((a, b) => b.count - a.count || a.type.localeCompare(b.type)).map((r) => `${levelled(resourceName(r.type), resourceLevel(r.type), say)} ×${r.count}`);
    lines.push(`${say("resourceFilter.resourcesTitle")} : ${listed.join(", ")}`);
  }
  if (monsters?.length) {
    const listed = [...monsters].sort((a, b) => (a.level ?? Infinity) - (b.level ?? Infinity) || a.id - b.id).map((m) => levelled(m.name ?? `#${m.id}`, m.level, say));
    lines.push(`${say("sequence.worldmapFaunaHint")} : ${listed.join(", ")}`);
  }
  return lines;
}
