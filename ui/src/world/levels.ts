// Inside levels of a world: the cells a level shows, the labels of levels and places, and the
// lines of the level selector (a level's groups gathered by the zone that holds them).
import { cellKey } from "./geometry";
import type { LevelDoor, PlaceGroup } from "./sources";

export type LevelKind = "exterior" | "rooms" | "zone";
export const levelKind = (level: number): LevelKind => (level === 0 ? "exterior" : level === 1 ? "rooms" : "zone");

/** Groups shown at a level: the chosen ones, else the useful ones, else all of that level. */
export function chosenGroups(level: number, groups: readonly PlaceGroup[], places: readonly string[] | null): PlaceGroup[] {
  const ofLevel = groups.filter((g) => g.level === level);
  if (places && places.length > 0) return ofLevel.filter((g) => places.includes(g.id));
  const useful = ofLevel.filter((g) => g.useful);
  return useful.length > 0 ? useful : ofLevel;
}
/** Cells shown at a level as "x,y" keys; null at the exterior (every cell). */
export function shownCells(level: number, groups: readonly PlaceGroup[], places: readonly string[] | null): Set<string> | null {
  if (level === 0) return null;
  return new Set(chosenGroups(level, groups, places).flatMap((g) => g.cells.map(([x, y]) => cellKey(x, y))));
}

export interface LevelNames {
  exterior: string;
  rooms: string;
  zone: string;
  /** Name of the zone of a cell at a level, or null. */
  zoneOf(level: number, x: number, y: number): string | null;
}

/** The zone holding most of a group's cells (the first one seen on a tie), or null. */
export function mainZone(level: number, group: PlaceGroup, names: LevelNames): string | null {
  const counts = new Map<string, number>();
  for (const [x, y] of group.cells) {
    const name = names.zoneOf(level, x, y);
    if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  let best: string | null = null;
  for (const [name, n] of counts) if (best === null || n > counts.get(best)!) best = name;
  return best;
}

export function levelLabel(level: number, groups: readonly PlaceGroup[], names: LevelNames): string {
  if (level === 0) return names.exterior;
  if (level === 1) return names.rooms;
  const first = groups.filter((g) => g.level === level).sort(byId)[0];
  const cell = first?.cells[0];
  return (cell && names.zoneOf(level, cell[0], cell[1])) || names.zone;
}

const byText = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true });
const byId = (a: PlaceGroup, b: PlaceGroup) => byText(a.id, b.id);

export interface PlaceLine {
  level: number;
  name: string;
  groupIds: string[];
  entrances: [number, number][];
  cells: [number, number][];
  maps: number;
  monsters: number[];
  resources: Record<string, number>;
}

/** The lines of one level: its groups gathered by name. */
export function placesOfLevel(level: number, groups: readonly PlaceGroup[], doors: readonly LevelDoor[], names: LevelNames): PlaceLine[] {
  const ofLevel = groups.filter((g) => g.level === level).sort(byId);
  const label = levelLabel(level, groups, names);
  const lines = new Map<string, PlaceLine>();
  for (const g of ofLevel) {
    const name = ofLevel.length === 1 ? label : (mainZone(level, g, names) ?? label);
    const line = lines.get(name) ?? { level, name, groupIds: [], entrances: [], cells: [], maps: 0, monsters: [], resources: {} };
    line.groupIds.push(g.id);
    line.cells.push(...g.cells);
    line.maps += g.mapCount;
    line.monsters.push(...g.monsterIds);
    for (const r of g.resources) line.resources[r.resourceType] = (line.resources[r.resourceType] ?? 0) + r.count;
    lines.set(name, line);
  }
  for (const line of lines.values()) {
    line.groupIds.sort(byText);
    const entrances = new Map<string, [number, number]>();
    for (const d of doors)
      if (d.targetLevel === level && d.level !== level && (d.toGroups ?? []).some((id) => line.groupIds.includes(id))) entrances.set(cellKey(d.x, d.y), [d.x, d.y]);
    line.entrances = [...entrances.values()].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    line.monsters = [...new Set(line.monsters)].sort((a, b) => a - b);
    line.resources = Object.fromEntries(Object.entries(line.resources).sort(([a], [b]) => byText(a, b)));
  }
  return [...lines.values()];
}

/** The selector's two sections: "zones" (every level but 0 and 1) and "other zones" (level 1). */
export function levelSections(levels: readonly number[], groups: readonly PlaceGroup[], doors: readonly LevelDoor[], names: LevelNames): { zones: PlaceLine[]; otherZones: PlaceLine[] } {
  const lines = (wanted: number[]) => wanted.flatMap((l) => placesOfLevel(l, groups, doors, names)).sort((a, b) => byText(a.name, b.name));
  const inside = [...new Set(levels)].filter((l) => l !== 0);
  return { zones: lines(inside.filter((l) => l !== 1)), otherZones: lines(inside.filter((l) => l === 1)) };
}

/** Label of a set of places: the first group's zone, "+N" when it spans N further zones. */
export function placesLabel(level: number, groups: readonly PlaceGroup[], places: readonly string[], names: LevelNames): string {
  const chosen = groups.filter((g) => g.level === level && places.includes(g.id)).sort(byId);
  const zones = [...new Set(chosen.map((g) => mainZone(level, g, names) ?? levelLabel(level, groups, names)))];
  if (zones.length === 0) return levelLabel(level, groups, names);
  return zones.length > 1 ? `${zones[0]} +${zones.length - 1}` : zones[0]!;
}

/** A tile of a place line: a resource category or a monster family present there. */
export type PlaceTile = { kind: "category"; key: string } | { kind: "family"; key: number };
export const PLACE_TILE_SLOTS = 3;
const CATEGORIES = ["minerais", "bois", "cereales", "herbes", "poissons"];
/**
 * The three tile slots of a place line: its resource categories (in the catalogue's order), then
 * its monster families (most monsters first); empty slots are null (drawn as placeholders).
 */
export function placeTiles(line: Pick<PlaceLine, "resources" | "monsters">, categoryOf: (type: string) => string | undefined, raceOf: (monster: number) => number | undefined): (PlaceTile | null)[] {
  const present = new Set(Object.keys(line.resources).filter((t) => (line.resources[t] ?? 0) > 0).map(categoryOf));
  const categories: PlaceTile[] = CATEGORIES.filter((c) => present.has(c)).map((key) => ({ kind: "category", key }));
  const perRace = new Map<number, number>();
  for (const m of line.monsters) {
    const r = raceOf(m);
    if (r !== undefined) perRace.set(r, (perRace.get(r) ?? 0) + 1);
  }
  const families: PlaceTile[] = [...perRace].sort((a, b) => b[1] - a[1] || a[0] - b[0]).map(([key]) => ({ kind: "family", key }));
  const tiles = [...categories, ...families].slice(0, PLACE_TILE_SLOTS);
  return [...tiles, ...Array<null>(PLACE_TILE_SLOTS - tiles.length).fill(null)];
}
