// The dungeon catalogue: the records of `list_dungeons` read defensively, their difficulty grades
// (ranked within a level bracket), names of rooms and boss groups, the rules stored for a dungeon,
// its availability, and the catalogue's search, filters, sorts and sections.

export interface DungeonRoom {
  mapId: number;
  fightMapId: number | null;
  rank: number | null;
  nameId: number | null;
  played: boolean;
}
export interface BossGroup {
  gfxId: number;
  monsterIds: number[];
  nameIds: (number | null)[];
  lifeMin: number | null;
  lifeMax: number | null;
}
export interface DungeonKey {
  itemId: number;
  quantity: number;
}
export interface DungeonRecord {
  id: number;
  nameId: number | null;
  level: number;
  entranceMapId: number | null;
  worldMap: number | null;
  coords: [number, number] | null;
  zoneNameId: number | null;
  rooms: DungeonRoom[];
  bossRoomMapId: number | null;
  bosses: BossGroup[];
  monsterIds: number[];
  resourceTypes: number[];
  resourceCounts: number[];
  keys: DungeonKey[];
  keyring: boolean;
  locked: boolean;
  seasonalClosed: boolean;
}

import { shortRoomName } from "../bot/dungeonFacts";

type Row = Record<string, unknown>;
const int = (v: unknown): number | null => (typeof v === "number" && Number.isSafeInteger(v) ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const ints = (v: unknown): number[] => (Array.isArray(v) ? v.map(int).filter((n): n is number => n !== null) : []);
const rows = (v: unknown): Row[] => (Array.isArray(v) ? v.filter((r): r is Row => !!r && typeof r === "object" && !Array.isArray(r)) : []);

function readRoom(r: Row): DungeonRoom | null {
  const mapId = int(r.mapId);
  return mapId === null ? null : { mapId, fightMapId: int(r.fightMapId), rank: int(r.rank), nameId: int(r.nameId), played: r.played !== false };
}
function readBoss(r: Row): BossGroup {
  return {
    gfxId: int(r.gfxId) ?? 0,
    monsterIds: ints(r.monsterIds),
    // a boss group's names may hold null: the name of that monster is unknown
    nameIds: Array.isArray(r.nameIds) ? r.nameIds.map(int) : [],
    lifeMin: num(r.lifeMin),
    lifeMax: num(r.lifeMax),
  };
}

/** One entry of the `list_dungeons` answer; null when it has no integer id. */
export function readDungeon(v: unknown): DungeonRecord | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const r = v as Row;
  const id = int(r.id);
  if (id === null) return null;
  const coords = Array.isArray(r.coords) && int(r.coords[0]) !== null && int(r.coords[1]) !== null ? ([r.coords[0], r.coords[1]] as [number, number]) : null;
  return {
    id,
    nameId: int(r.nameId),
    level: num(r.level) ?? 1,
    entranceMapId: int(r.entranceMapId),
    worldMap: int(r.worldMap),
    coords,
    zoneNameId: int(r.zoneNameId),
    rooms: rows(r.rooms).map(readRoom).filter((x): x is DungeonRoom => x !== null),
    bossRoomMapId: int(r.bossRoomMapId),
    bosses: rows(r.bosses).map(readBoss),
    monsterIds: ints(r.monsterIds),
    resourceTypes: ints(r.resourceTypes),
    resourceCounts: ints(r.resourceCounts),
    keys: rows(r.keys).flatMap((k) => (int(k.itemId) === null ? [] : [{ itemId: k.itemId as number, quantity: Math.max(1, int(k.quantity) ?? 1) }])),
    keyring: r.keyring === true,
    locked: r.locked === true,
    seasonalClosed: r.seasonalClosed === true,
  };
}

/** The record with only the rooms the bot plays. */
export const withPlayedRooms = (d: DungeonRecord): DungeonRecord => ({ ...d, rooms: d.rooms.filter((r) => r.played) });

// ---- grades

/** Percentile ranks of values within their group: ties share the middle of their span. */
export function percentileRanks(values: readonly number[]): number[] {
  if (values.length === 1) return [0.5];
  const sorted = [...values].sort((a, b) => a - b);
  const first = new Map<number, number>();
  const last = new Map<number, number>();
  sorted.forEach((v, i) => {
    if (!first.has(v)) first.set(v, i);
    last.set(v, i);
  });
  return values.map((v) => (first.get(v)! + last.get(v)!) / 2 / (values.length - 1));
}

export const levelBracket = (level: number): number => Math.floor((Math.max(1, level) - 1) / 50);

/** Grades 1 to 5 of every dungeon, ranked among those of its level bracket; locked ones are 5. */
export function computeGrades(all: readonly DungeonRecord[]): Map<number, number> {
  const brackets = new Map<number, DungeonRecord[]>();
  for (const d of all) {
    const b = levelBracket(d.level);
    const group = brackets.get(b);
    if (group) group.push(d);
    else brackets.set(b, [d]);
  }
  const grades = new Map<number, number>();
  for (const group of brackets.values()) {
    const life = percentileRanks(group.map((d) => d.bosses.reduce((s, b) => s + (b.lifeMax ?? 0), 0) / Math.max(1, d.level)));
    const bosses = percentileRanks(group.map((d) => d.bosses.length));
    const rooms = percentileRanks(group.map((d) => d.rooms.filter((r) => r.played).length));
    // rounded so that equal sums of ranks stay equal scores
    const scores = group.map((_, i) => Math.round((0.6 * life[i]! + 0.25 * bosses[i]! + 0.15 * rooms[i]!) * 1e9) / 1e9);
    const ranked = percentileRanks(scores);
    group.forEach((d, i) => grades.set(d.id, d.locked ? 5 : Math.min(5, 1 + Math.floor(5 * ranked[i]!))));
  }
  return grades;
}

// ---- names

export { shortRoomName };

export type Label = { text: string } | { key: string; values?: Record<string, unknown> };

/** A room's label: its short game name, else "Salle {{rank}}", else "Salle". */
export function roomLabel(room: Pick<DungeonRoom, "rank">, name: string | undefined | null): Label {
  const short = name ? shortRoomName(name) : "";
  if (short) return { text: short };
  return room.rank !== null ? { key: "dungeon.view.roomRank", values: { rank: room.rank } } : { key: "dungeon.view.roomUnnamed" };
}

/** A boss group's name: the words every monster name shares (one of three letters or more), else the first name. */
export function bossGroupName(names: readonly string[]): string {
  const known = names.filter((n) => n.trim() !== "");
  if (!known.length) return "";
  const split = known.map((n) => n.split(/\s+/).filter(Boolean));
  const common = split[0]!.filter((w) => split.every((words) => words.includes(w)));
  return common.some((w) => [...w].length >= 3) ? common.join(" ") : known[0]!;
}

/** The key of a boss face: its gfx id when positive, else minus its first monster id. */
export const bossKey = (b: BossGroup): number => (b.gfxId > 0 ? b.gfxId : -(b.monsterIds[0] ?? 0));

// ---- rooms and rules

/** The rooms that count for the objective and the strip. */
export function rankedRooms(d: DungeonRecord): DungeonRoom[] {
  const anyFight = d.rooms.some((r) => r.fightMapId !== null);
  return d.rooms.filter((r) => r.rank !== null && (!anyFight || r.fightMapId !== null)).sort((a, b) => a.rank! - b.rank!);
}

/** The objective slider's positions (none below two ranked rooms); the last is the boss (null). */
export function objectivePositions(d: DungeonRecord): { mapId: number | null; rank: number }[] {
  const ranked = rankedRooms(d);
  if (ranked.length < 2) return [];
  return ranked.map((r, i) => ({ mapId: i === ranked.length - 1 ? null : r.mapId, rank: r.rank! }));
}

/** The slider position of a stored objective; a map that is not a ranked room reads as the boss. */
export function objectiveIndex(d: DungeonRecord, lastRoom: number | null): number {
  const positions = objectivePositions(d);
  const at = positions.findIndex((p) => p.mapId !== null && p.mapId === lastRoom);
  return at >= 0 ? at : positions.length - 1;
}

/** The rooms past the objective, which the run leaves. */
export function roomsBeyondObjective(d: DungeonRecord, lastRoom: number | null): DungeonRoom[] {
  const ranked = rankedRooms(d);
  const objective = ranked.find((r) => r.mapId === lastRoom);
  if (!objective || objective === ranked[ranked.length - 1]) return [];
  return ranked.filter((r) => r.rank! > objective.rank!);
}

export const DEFEATS_UNLIMITED_POSITION = 16;
/** "Défaites tolérées" as stored (0 = no limit, else 1..15) read from any stored value. */
export function storedDefeats(v: unknown): number {
  if (v === 0) return 0;
  return typeof v === "number" && Number.isFinite(v) ? Math.min(15, Math.max(1, Math.round(v))) : 3;
}
/** The slider's position (1..16, 16 = no limit) of a stored count, and back. */
export const defeatsPosition = (stored: unknown): number => (storedDefeats(stored) === 0 ? DEFEATS_UNLIMITED_POSITION : storedDefeats(stored));
export const defeatsOfPosition = (position: number): number => (position >= DEFEATS_UNLIMITED_POSITION ? 0 : storedDefeats(position));

// ---- availability

export type DungeonAvailability =
  | { state: "deleted" }
  | { state: "locked"; reason: "notReady" | "seasonal" | "comingSoon" }
  | { state: "active" };

export function dungeonAvailability(d: DungeonRecord | undefined, dungeonsOpen: boolean): DungeonAvailability {
  if (!d) return { state: "deleted" };
  if (d.locked) return { state: "locked", reason: "notReady" };
  if (d.seasonalClosed) return { state: "locked", reason: "seasonal" };
  if (!dungeonsOpen) return { state: "locked", reason: "comingSoon" };
  return { state: "active" };
}
/** Whether the row shows a launch button (one not yet open keeps it, marked so). */
export const showsLaunch = (a: DungeonAvailability): boolean => a.state === "active" || (a.state === "locked" && a.reason === "comingSoon");

// ---- catalogue rows, search, filters, sorts

export interface CatalogueRow {
  dungeon: DungeonRecord;
  name: string;
  zone: string;
  bossNames: string[];
  monsterNames: string[];
  families: number[];
  grade: number | null;
}

/** Lower case without accents, for the search. */
export const fold = (s: string): string => s.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

export function matchesSearch(row: CatalogueRow, query: string): boolean {
  const q = fold(query.trim());
  if (!q) return true;
  return fold([row.name, row.zone, ...row.bossNames, ...row.monsterNames].join(" ")).includes(q);
}

export interface CatalogueFilters {
  level: [number, number] | null;
  difficulty: [number, number] | null;
  bosses: number[];
  families: number[];
}
export const NO_FILTERS: CatalogueFilters = { level: null, difficulty: null, bosses: [], families: [] };

/** The level slider's bounds: the lowest and highest levels rounded to tens. */
export function levelBounds(list: readonly DungeonRecord[]): [number, number] {
  if (!list.length) return [0, 0];
  const levels = list.map((d) => d.level);
  return [Math.floor(Math.min(...levels) / 10) * 10, Math.ceil(Math.max(...levels) / 10) * 10];
}
/** A range that covers the whole span is no filter. */
export const rangeFilter = (range: [number, number], bounds: [number, number]): [number, number] | null =>
  range[0] <= bounds[0] && range[1] >= bounds[1] ? null : range;

export const filterBadge = (f: CatalogueFilters): number => f.bosses.length + f.families.length + (f.level ? 1 : 0) + (f.difficulty ? 1 : 0);

export function passesFilters(row: CatalogueRow, f: CatalogueFilters): boolean {
  const d = row.dungeon;
  if (f.level && (d.level < f.level[0] || d.level > f.level[1])) return false;
  if (f.difficulty && row.grade !== null && (row.grade < f.difficulty[0] || row.grade > f.difficulty[1])) return false;
  if (f.bosses.length && !d.bosses.some((b) => f.bosses.includes(bossKey(b)))) return false;
  if (f.families.length && !row.families.some((fam) => f.families.includes(fam))) return false;
  return true;
}

export const DUNGEON_SORTS = ["levelAsc", "levelDesc", "difficultyAsc", "difficultyDesc", "alphaAsc"] as const;
export type DungeonSort = (typeof DUNGEON_SORTS)[number];

export interface Section {
  /** A section title: a level span "1 – 50", a grade, or none yet. */
  label: Label;
  rows: CatalogueRow[];
}

const byName = (a: CatalogueRow, b: CatalogueRow) => a.name.localeCompare(b.name) || a.dungeon.id - b.dungeon.id;
const byLevel = (a: CatalogueRow, b: CatalogueRow) => a.dungeon.level - b.dungeon.level || byName(a, b);

/** The rows sorted and cut into sections: of 50 levels for level sorts, of grades for difficulty sorts. */
export function sortedSections(list: readonly CatalogueRow[], sort: DungeonSort): Section[] {
  const rowsOut = [...list];
  if (sort === "alphaAsc") return [{ label: { text: "" }, rows: rowsOut.sort(byName) }];
  if (sort === "levelAsc" || sort === "levelDesc") {
    rowsOut.sort((a, b) => (sort === "levelAsc" ? byLevel(a, b) : -(a.dungeon.level - b.dungeon.level) || byName(a, b)));
    return cut(rowsOut, (r) => levelBracket(r.dungeon.level), (b) => ({ text: `${b * 50 + 1} – ${(b + 1) * 50}` }));
  }
  const dir = sort === "difficultyAsc" ? 1 : -1;
  // ungraded rows close the list whatever the direction
  rowsOut.sort((a, b) => (a.grade === null ? 1 : 0) - (b.grade === null ? 1 : 0) || dir * ((a.grade ?? 0) - (b.grade ?? 0)) || byLevel(a, b));
  return cut(rowsOut, (r) => r.grade ?? 0, (g) => (g === 0 ? { key: "dungeon.difficulty.ungraded" } : { key: `dungeon.difficulty.grade${g}` }));
}
function cut(list: CatalogueRow[], keyOf: (r: CatalogueRow) => number, label: (k: number) => Label): Section[] {
  const out: Section[] = [];
  let current: number | null = null;
  for (const r of list) {
    const k = keyOf(r);
    if (k !== current) out.push({ label: label(k), rows: [] });
    current = k;
    out[out.length - 1]!.rows.push(r);
  }
  return out;
}

// ---- monster families

export interface FamilyMonster {
  id: number;
  raceId: number;
  lvlMin: number;
  lvlMax: number;
}
/** A row's families: the races of its bosses and other monsters, each once, in bestiary order of appearance. */
export function familiesOf(d: Pick<DungeonRecord, "bosses" | "monsterIds">, monsters: ReadonlyMap<number, FamilyMonster>): number[] {
  const ids = [...d.bosses.flatMap((b) => b.monsterIds), ...d.monsterIds];
  return [...new Set(ids.flatMap((id) => (monsters.has(id) ? [monsters.get(id)!.raceId] : [])))];
}

export interface FamilyTile {
  raceId: number;
  /** The lowest and highest levels of the family's monsters in these dungeons. */
  levels: [number, number];
  dungeons: number;
}
/** The family filter's tiles over the rows shown, most dungeons first, then by race id. */
export function familyTiles(rows: readonly CatalogueRow[], monsters: ReadonlyMap<number, FamilyMonster>): FamilyTile[] {
  const tiles = new Map<number, FamilyTile>();
  for (const r of rows) {
    const ids = [...r.dungeon.bosses.flatMap((b) => b.monsterIds), ...r.dungeon.monsterIds];
    const seen = new Set<number>();
    for (const id of ids) {
      const m = monsters.get(id);
      if (!m) continue;
      const tile = tiles.get(m.raceId) ?? { raceId: m.raceId, levels: [m.lvlMin, m.lvlMax], dungeons: 0 };
      tile.levels = [Math.min(tile.levels[0], m.lvlMin), Math.max(tile.levels[1], m.lvlMax)];
      if (!seen.has(m.raceId)) (seen.add(m.raceId), tile.dungeons++);
      tiles.set(m.raceId, tile);
    }
  }
  return [...tiles.values()].sort((a, b) => b.dungeons - a.dungeons || a.raceId - b.raceId);
}
