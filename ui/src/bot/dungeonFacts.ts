// What a dungeon interruption shows of the dungeon: its name, its entrance's coordinates (with
// the game's travel command) and the room the character is in, read from the dungeon catalogue.
import { backendApi } from "../api/backend";
import type { Text } from "./errorView";
import { numOrNull } from "./execution";

export interface DungeonRoom {
  mapId: number | null;
  fightMapId: number | null;
  rank: number | null;
  nameId: number | null;
}
export interface DungeonFacts {
  id: number;
  nameId: number | null;
  entrance: { x: number; y: number } | null;
  rooms: DungeonRoom[];
}

function coordsOf(v: unknown): { x: number; y: number } | null {
  const [x, y] = Array.isArray(v) ? [v[0], v[1]] : v && typeof v === "object" ? [(v as { x?: unknown }).x, (v as { y?: unknown }).y] : [];
  return Number.isInteger(x) && Number.isInteger(y) ? { x: x as number, y: y as number } : null;
}

/** The catalogue's record of a dungeon, read defensively; null when the dungeon is not listed. */
export function dungeonFactsOf(list: unknown, id: number): DungeonFacts | null {
  const row = (Array.isArray(list) ? list : []).find((d) => d && typeof d === "object" && (d as { id?: unknown }).id === id) as Record<string, unknown> | undefined;
  if (!row) return null;
  const rooms = (Array.isArray(row.rooms) ? row.rooms : [])
    .filter((r): r is Record<string, unknown> => !!r && typeof r === "object")
    .map((r) => ({ mapId: numOrNull(r.mapId), fightMapId: numOrNull(r.fightMapId), rank: numOrNull(r.rank), nameId: numOrNull(r.nameId) }));
  return { id, nameId: numOrNull(row.nameId), entrance: coordsOf(row.coords), rooms };
}

const cache = new Map<number, Promise<DungeonFacts | null>>();
/** Reads the dungeon from the catalogue once per UI session (a failed read is asked again). */
export function loadDungeonFacts(id: number): Promise<DungeonFacts | null> {
  let pending = cache.get(id);
  if (!pending) {
    pending = backendApi.listDungeons().then((list: unknown) => dungeonFactsOf(list, id));
    pending.catch(() => cache.delete(id));
    cache.set(id, pending);
  }
  return pending;
}

/** The game's travel command for a map's coordinates. */
export const travelCommand = (x: number, y: number): string => `/travel ${x},${y}`;

/** A room name of the game texts reduced to what follows its last " - " (or en/em dash). */
export const shortRoomName = (name: string): string => name.split(/ [-–—] /).pop()!.trim();

/**
 * The label of the room at a map: "Salle i sur n" for a ranked room, else its own name (a game
 * text id to resolve), else the unnamed room.
 */
export function roomLabel(facts: DungeonFacts, mapId: number | null): Text | { nameId: number } | null {
  if (mapId === null) return null;
  const room = facts.rooms.find((r) => r.mapId === mapId || r.fightMapId === mapId);
  if (!room) return null;
  const withFight = facts.rooms.some((r) => r.fightMapId !== null);
  const ranked = facts.rooms.filter((r) => r.rank !== null && (!withFight || r.fightMapId !== null)).sort((a, b) => a.rank! - b.rank!);
  const index = ranked.indexOf(room);
  if (index >= 0) return { key: "interrupt.dungeon.room", values: { index: index + 1, total: ranked.length } };
  if (room.nameId !== null) return { nameId: room.nameId };
  return { key: "dungeon.view.roomUnnamed" };
}
