// Writing the schedules of a received library document: the backend's blob save keeps the
// entities but not their weekly schedules, so after it the schedules of every entity that took
// the cloud's version are written here, and the local schedules the document lacks removed.
import { backendApi } from "../api/backend";
import { canonicalJson } from "./canonical";

type Json = Record<string, unknown>;

export interface ScheduleEntry {
  id: string;
  entityType?: string;
  enabled?: boolean;
  circuitId?: string;
  slots?: { id?: string; startTime?: string; endTime?: string; day?: number }[];
}

const list = <T = Json>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const text = (v: unknown): string | null => (typeof v === "string" && v.length > 0 ? v : null);

/** The entity as compared between the two sides: its schedules and time stamps left out. */
const bodyOf = (entity: Json): string => {
  const { schedules: _s, createdAt: _c, updatedAt: _u, ...rest } = entity;
  return canonicalJson(rest);
};

/** The command's own form: snake_case, the slots carrying the times. */
export function scheduleCommand(entry: ScheduleEntry, ownerId: string, entityType: string): Json {
  return {
    id: entry.id,
    circuit_id: ownerId,
    enabled: entry.enabled === true,
    entity_type: text(entry.entityType) ?? entityType,
    slots: list<NonNullable<ScheduleEntry["slots"]>[number]>(entry.slots).map((s) => ({ id: s.id, start_time: s.startTime, end_time: s.endTime, day: s.day })),
  };
}

interface Owner {
  id: string;
  entityType: string;
  received: ScheduleEntry[];
  local: ScheduleEntry[];
}

async function writeOwner(owner: Owner): Promise<void> {
  const kept = new Set<string>();
  for (const entry of owner.received) {
    if (!text(entry.id)) continue;
    kept.add(entry.id);
    await backendApi.saveCircuitSchedule(scheduleCommand(entry, owner.id, owner.entityType));
  }
  for (const entry of owner.local) if (text(entry.id) && !kept.has(entry.id)) await backendApi.deleteCircuitSchedule(entry.id);
}

/**
 * After `save_*_blob` of the received document C: L is the local document read again. Only the
 * entities whose local version is now the cloud's get the cloud's schedules (an entity still
 * pending here keeps its own); dungeon schedules only once the service carries them.
 */
export async function writeReceivedSchedules(kind: "sequences" | "circuits", received: Json, local: Json, dungeons: boolean): Promise<number> {
  const idKey = kind === "sequences" ? "sequenceId" : "circuitId";
  const entityType = kind === "sequences" ? "sequence" : "circuit";
  const localById = new Map(list(local[kind]).map((e) => [String(e[idKey]), e]));
  const owners: Owner[] = [];
  for (const entity of list(received[kind])) {
    const id = text(entity[idKey]);
    const mine = id ? localById.get(id) : undefined;
    if (!id || !mine || bodyOf(mine) !== bodyOf(entity)) continue;
    const received = list<ScheduleEntry>(entity.schedules);
    const localSchedules = list<ScheduleEntry>(mine.schedules);
    if (canonicalJson(received) === canonicalJson(localSchedules)) continue;
    owners.push({ id, entityType, received, local: localSchedules });
  }
  if (kind === "circuits" && dungeons && Array.isArray(received.dungeonSchedules)) {
    const group = (entries: ScheduleEntry[]) => {
      const by = new Map<string, ScheduleEntry[]>();
      for (const e of entries) {
        const owner = text(e.circuitId);
        if (owner) by.set(owner, [...(by.get(owner) ?? []), e]);
      }
      return by;
    };
    const cloud = group(list<ScheduleEntry>(received.dungeonSchedules));
    const here = group(list<ScheduleEntry>(local.dungeonSchedules));
    for (const id of new Set([...cloud.keys(), ...here.keys()])) {
      const r = cloud.get(id) ?? [];
      const l = here.get(id) ?? [];
      if (canonicalJson(r) !== canonicalJson(l)) owners.push({ id, entityType: "dungeon", received: r, local: l });
    }
  }
  for (const owner of owners) await writeOwner(owner);
  return owners.length;
}
