// The bot's `bot:dungeon_state` payload, read strictly: a payload that breaks one of its types is
// dropped whole, so the live card keeps the state it had.
export const ROOM_STATES = ["pending", "current", "done", "lost"] as const;
export const DUNGEON_OUTCOMES = ["completed", "given_up", "objective", "skipped_no_key", "skipped_unreachable", "slot_end"] as const;

export interface DungeonRoomLive {
  mapId: number;
  state: (typeof ROOM_STATES)[number];
  durationS: number | null;
  defeats: number;
  group: { monsterId: number; gfxId: number | null; level: number }[];
}
export interface DungeonLiveState {
  dungeonId: number;
  index: number;
  total: number | null;
  blockIndex: number | null;
  outcome: (typeof DUNGEON_OUTCOMES)[number] | null;
  rooms: DungeonRoomLive[];
  history: { index: number; dungeonId: number; outcome: string | null; startedAt: number | null; endedAt: number | null }[];
  roomEnteredAt: number | null;
}

class Broken extends Error {}
type Row = Record<string, unknown>;
const obj = (v: unknown): Row => {
  if (!v || typeof v !== "object" || Array.isArray(v)) throw new Broken();
  return v as Row;
};
const finite = (v: unknown): number => {
  if (typeof v !== "number" || !Number.isFinite(v)) throw new Broken();
  return v;
};
const finiteOrNull = (v: unknown): number | null => (v === null || v === undefined ? null : finite(v));
const list = (v: unknown, absentIsEmpty = false): unknown[] => {
  if (absentIsEmpty && (v === undefined || v === null)) return [];
  if (!Array.isArray(v)) throw new Broken();
  return v;
};
const oneOf = <T extends string>(values: readonly T[], v: unknown, nullable: boolean): T | null => {
  if (nullable && (v === null || v === undefined)) return null;
  if (typeof v !== "string" || !(values as readonly string[]).includes(v)) throw new Broken();
  return v as T;
};

/** The live state of a payload, or null when any of its fields breaks its type. */
export function parseDungeonState(payload: unknown): DungeonLiveState | null {
  try {
    const p = obj(payload);
    return {
      dungeonId: finite(p.dungeon_id),
      index: finite(p.index),
      total: finiteOrNull(p.total),
      blockIndex: finiteOrNull(p.block_index),
      outcome: oneOf(DUNGEON_OUTCOMES, p.outcome, true),
      rooms: list(p.rooms).map((raw) => {
        const r = obj(raw);
        return {
          mapId: finite(r.map_id),
          state: oneOf(ROOM_STATES, r.state, false)!,
          durationS: finiteOrNull(r.duration_s),
          defeats: r.defeats === undefined ? 0 : finite(r.defeats),
          group: list(r.group, true).map((g) => {
            const m = obj(g);
            return { monsterId: finite(m.monster_id), gfxId: finiteOrNull(m.gfx_id), level: finite(m.level) };
          }),
        };
      }),
      history: list(p.history, true).map((raw) => {
        const h = obj(raw);
        return {
          index: finite(h.index),
          dungeonId: finite(h.dungeon_id),
          outcome: oneOf(DUNGEON_OUTCOMES, h.outcome, true),
          startedAt: finiteOrNull(h.started_at),
          endedAt: finiteOrNull(h.ended_at),
        };
      }),
      roomEnteredAt: finiteOrNull(p.room_entered_at),
    };
  } catch (err) {
    if (err instanceof Broken) return null;
    throw err;
  }
}

/** The state that follows a payload: the new one when it parses, else the one held. */
export const nextDungeonState = (held: DungeonLiveState | null, payload: unknown): DungeonLiveState | null => parseDungeonState(payload) ?? held;

/** "completed" and "objective" count as a finished dungeon. */
export const finishedDungeon = (outcome: DungeonLiveState["outcome"]): boolean => outcome === "completed" || outcome === "objective";

/** The room the card shows: the first current or lost, else the last not pending, else the first. */
export function shownRoom(rooms: readonly DungeonRoomLive[]): DungeonRoomLive | undefined {
  return rooms.find((r) => r.state === "current" || r.state === "lost") ?? [...rooms].reverse().find((r) => r.state !== "pending") ?? rooms[0];
}

export interface RoomTile {
  mapId: number;
  rank: number | null;
  nameId: number | null;
  boss: boolean;
  state: DungeonRoomLive["state"];
  durationS: number | null;
}

/** The card's rows: each live room with its rank and name from the dungeon's rooms, and the boss flag. */
export function roomTiles(live: DungeonLiveState, dungeon: { rooms: { mapId: number; rank: number | null; nameId: number | null }[]; bossRoomMapId: number | null } | undefined): RoomTile[] {
  const byMap = new Map((dungeon?.rooms ?? []).map((r) => [r.mapId, r]));
  return live.rooms.map((r) => ({
    mapId: r.mapId,
    rank: byMap.get(r.mapId)?.rank ?? null,
    nameId: byMap.get(r.mapId)?.nameId ?? null,
    boss: dungeon?.bossRoomMapId === r.mapId,
    state: r.state,
    durationS: r.durationS,
  }));
}

export interface GroupMember {
  monsterId: number;
  level: number | null;
  dead: boolean;
}
/**
 * The group of a room: the run's live group of that room when it reports one, else the dungeon's
 * fauna (bosses first, then the other monsters; the bosses only in the boss room, or in every room
 * when the dungeon has none). Each fallen monster id marks one member of that monster dead.
 */
export function roomGroup(
  room: Pick<DungeonRoomLive, "mapId" | "group">,
  dungeon: { bosses: { monsterIds: number[] }[]; monsterIds: number[]; bossRoomMapId: number | null } | undefined,
  fallen: readonly number[],
): GroupMember[] {
  const members: GroupMember[] = room.group.length
    ? room.group.map((g) => ({ monsterId: g.monsterId, level: g.level, dead: false }))
    : [
        ...(dungeon && (dungeon.bossRoomMapId === null || dungeon.bossRoomMapId === room.mapId) ? dungeon.bosses.flatMap((b) => b.monsterIds) : []),
        ...(dungeon?.monsterIds ?? []),
      ].map((monsterId) => ({ monsterId, level: null, dead: false }));
  for (const id of fallen) {
    const standing = members.find((m) => m.monsterId === id && !m.dead);
    if (standing) standing.dead = true;
  }
  return members;
}
