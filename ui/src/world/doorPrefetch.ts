// Hovering a door readies the rooms behind it: the target level's places are resolved to their
// maps and the maps' pictures loaded, so that crossing the door shows them at once. Each door is
// prefetched once per session; the pictures are the level view's own (kept per address).
import { backendApi } from "../api/backend";
import { chosenGroups } from "./levels";
import { cellKey } from "./geometry";
import { loadRoom, mapPictureUrl } from "./roomTone";
import type { LevelDoor, PlaceGroup } from "./sources";

export interface PrefetchDeps {
  resolve(cells: [number, number][], world: number, level: number): Promise<unknown>;
  load(url: string): Promise<unknown>;
}
const backendDeps: PrefetchDeps = {
  resolve: (cells, world, level) => backendApi.resolveOutdoorMapIdsFromCoords(cells, world, level) as Promise<unknown>,
  load: (url) => loadRoom(url),
};

/** The cells a door leads to: those of its target places, else the places its level shows first. An exit leads nowhere to prefetch. */
export function doorTargetCells(door: Pick<LevelDoor, "targetLevel" | "toGroups">, groups: readonly PlaceGroup[]): [number, number][] {
  if (door.targetLevel === 0) return [];
  const targets = door.toGroups?.length ? groups.filter((g) => g.level === door.targetLevel && door.toGroups!.includes(g.id)) : chosenGroups(door.targetLevel, groups, null);
  const seen = new Set<string>();
  return targets.flatMap((g) => g.cells).filter(([x, y]) => !seen.has(cellKey(x, y)) && !!seen.add(cellKey(x, y)));
}

const done = new Map<string, Promise<number>>();
/**
 * Loads the pictures of a door's target rooms, once per door; answers how many were asked. A
 * failed resolution is logged and forgotten, so the next hover tries again.
 */
export function prefetchDoorRooms(door: LevelDoor, groups: readonly PlaceGroup[], world: number, deps: PrefetchDeps = backendDeps): Promise<number> {
  const key = `${world}:${door.level}:${door.x},${door.y}:${door.mapId}`;
  const kept = done.get(key);
  if (kept) return kept;
  const cells = doorTargetCells(door, groups);
  const job = (async () => {
    if (!cells.length) return 0;
    const ids = ((await deps.resolve(cells, world, door.targetLevel)) ?? {}) as Record<string, unknown>;
    const maps = [...new Set(cells.map(([x, y]) => ids[cellKey(x, y)]).filter((id): id is string | number => typeof id === "string" || typeof id === "number"))];
    await Promise.all(maps.map((id) => deps.load(mapPictureUrl(id)).catch(() => null)));
    return maps.length;
  })().catch((err: unknown) => {
    console.warn("⚠️ Préchargement des salles impossible :", err);
    done.delete(key);
    return 0;
  });
  done.set(key, job);
  return job;
}
export function resetDoorPrefetch(): void {
  done.clear();
}
