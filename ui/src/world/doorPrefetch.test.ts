import { afterEach, describe, expect, it, vi } from "vitest";
import { doorTargetCells, prefetchDoorRooms, resetDoorPrefetch, type PrefetchDeps } from "./doorPrefetch";
import { mapPictureUrl } from "./roomTone";
import type { LevelDoor, PlaceGroup } from "./sources";

const group = (id: string, level: number, cells: [number, number][], useful = true): PlaceGroup => ({ id, level, cells, useful, mapCount: cells.length, monsterIds: [], resources: [] });
const groups = [group("a", -1, [[1, 1], [1, 2]]), group("b", -1, [[5, 5]]), group("c", -1, [[9, 9]], false), group("d", -2, [[0, 0]])];
const door = (over: Partial<LevelDoor> = {}): LevelDoor => ({ level: 0, fromGroup: null, x: 3, y: 4, mapId: 77, targetLevel: -1, toGroups: ["a"], arrival: [1, 1], conditioned: false, ...over });

afterEach(() => {
  resetDoorPrefetch();
  vi.restoreAllMocks();
});

describe("the cells behind a door", () => {
  it.each([
    ["its target places", door(), [[1, 1], [1, 2]]],
    ["no target named: the places the level shows first", door({ toGroups: null }), [[1, 1], [1, 2], [5, 5]]],
    ["a named place of another level is not taken", door({ toGroups: ["d"] }), []],
    ["an exit leads out: nothing to prefetch", door({ targetLevel: 0, level: -1 }), []],
  ] as const)("%s", (_, d, cells) => expect(doorTargetCells(d, groups)).toEqual(cells));
});

describe("prefetching a door's rooms", () => {
  const deps = (ids: Record<string, unknown>): PrefetchDeps & { resolved: unknown[][]; loaded: string[] } => {
    const resolved: unknown[][] = [];
    const loaded: string[] = [];
    return {
      resolved,
      loaded,
      resolve: async (cells, world, level) => (resolved.push([cells, world, level]), ids),
      load: async (url) => void loaded.push(url),
    };
  };
  it("loads each map's picture once, and each door once", async () => {
    const d = deps({ "1,1": 501, "1,2": 501, "5,5": "502" });
    expect(await prefetchDoorRooms(door({ toGroups: null }), groups, 3, d)).toBe(2);
    await prefetchDoorRooms(door({ toGroups: null }), groups, 3, d);
    expect(d.resolved).toEqual([[[[1, 1], [1, 2], [5, 5]], 3, -1]]);
    expect(d.loaded).toEqual([mapPictureUrl(501), mapPictureUrl("502")]);
  });
  it("a picture that fails does not stop the others", async () => {
    const loaded: string[] = [];
    const d: PrefetchDeps = { resolve: async () => ({ "1,1": 1, "1,2": 2 }), load: async (u) => { if (u === mapPictureUrl(1)) throw new Error("404"); loaded.push(u); } };
    expect(await prefetchDoorRooms(door(), groups, 1, d)).toBe(2);
    expect(loaded).toEqual([mapPictureUrl(2)]);
  });
  it("a failed resolution is logged and tried again on the next hover", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let fail = true;
    const d: PrefetchDeps = { resolve: async () => { if (fail) throw new Error("hors ligne"); return { "1,1": 9 }; }, load: async () => {} };
    expect(await prefetchDoorRooms(door(), groups, 1, d)).toBe(0);
    expect(warn).toHaveBeenCalledWith("⚠️ Préchargement des salles impossible :", expect.any(Error));
    fail = false;
    expect(await prefetchDoorRooms(door(), groups, 1, d)).toBe(1);
  });
});
