import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, type Call, type Handler } from "./fakeBackend";
import { sharedCache } from "./cache";
import { clearPublicAnswers, PUBLIC_ANSWER_TTL_MS, publicList, readListAnswer, setPublicClock } from "./publicClient";
import { fetchWorldExtent, resetWorldSources, storedExtent, subareasForMaps, walkGraph, worldList, worldRefs } from "./sources";

const calls: Call[] = [];
const backend = (handlers: Record<string, Handler>) => fakeBackend(calls, handlers);
const okJson = (body: unknown) => new Response(JSON.stringify(body), { status: 200 });
const world = (id: number) => ({ id, origineX: 0, origineY: 0, mapWidth: 70, mapHeight: 50, totalWidth: 700, totalHeight: 500, zoom: [0.6], startScale: 0.6, visibleOnMap: true });

beforeEach(() => {
  calls.length = 0;
  resetWorldSources();
  clearPublicAnswers();
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  setPublicClock(() => Date.now());
});

describe("shared cache", () => {
  it("shares a running request and forgets a failure only while it is still the cached one", async () => {
    const cache = sharedCache<string, number>();
    let n = 0;
    const [a, b] = [cache.get("k", async () => ++n), cache.get("k", async () => ++n)];
    expect(await a).toBe(1);
    expect(await b).toBe(1);
    const failing = cache.get("f", async () => Promise.reject(new Error("down")));
    await expect(failing).rejects.toThrow("down");
    expect(await cache.get("f", async () => 7)).toBe(7);
  });
});

describe("public service client", () => {
  it("asks each address once per five minutes and raises the status of a refused answer", async () => {
    let t = 0;
    setPublicClock(() => t);
    const fetchMock = vi.spyOn(globalThis, "fetch").mockImplementation(async () => okJson({ data: [{ id: 1 }], total: 1 }));
    await publicList("/worlds?$limit=50");
    await publicList("/worlds?$limit=50");
    expect(fetchMock).toHaveBeenCalledTimes(1);
    t += PUBLIC_ANSWER_TTL_MS;
    await publicList("/worlds?$limit=50");
    expect(fetchMock).toHaveBeenCalledTimes(2);
    fetchMock.mockImplementation(async () => new Response("", { status: 503, statusText: "Service Unavailable" }));
    await expect(publicList("/sub-areas?$limit=500")).rejects.toThrow("API Error: 503 Service Unavailable");
  });
  it.each([
    [{ data: [{ id: 1 }], total: 9 }, 1, 9],
    [{ data: "x", total: 3 }, 0, 0],
    [[{ id: 1 }], 0, 0],
    [null, 0, 0],
  ])("reads %j as %s rows of %s", (body, rows, total) => {
    const a = readListAnswer(body);
    expect([a.data.length, a.total]).toEqual([rows, total]);
  });
});

describe("world list", () => {
  it("takes the installed list and drops unsound records", async () => {
    backend({ get_worldmap_tiles_source: () => ({ dir: "/t", worldsJson: JSON.stringify([world(1), { ...world(2), mapWidth: 0 }]) }) });
    expect((await worldList()).map((w) => w.id)).toEqual([1]);
  });
  it("asks the public service when the installed list is empty, keeping the worlds shown on the map", async () => {
    backend({ get_worldmap_tiles_source: () => ({ dir: "/t", worldsJson: "[]" }) });
    const fetchMock = vi.spyOn(globalThis, "fetch").mockImplementation(async () => okJson({ data: [world(1), { ...world(3), visibleOnMap: false }], total: 2 }));
    expect((await worldList()).map((w) => w.id)).toEqual([1]);
    expect(String(fetchMock.mock.calls[0]![0])).toMatch(/\/worlds\?\$limit=50$/);
  });
  it("retries the public list every 5 s until it answers", async () => {
    vi.useFakeTimers();
    try {
      backend({ get_worldmap_tiles_source: () => null });
      let n = 0;
      vi.spyOn(globalThis, "fetch").mockImplementation(async () => (++n < 3 ? new Response("", { status: 500, statusText: "Oops" }) : okJson({ data: [world(1)], total: 1 })));
      const list = worldList();
      await vi.advanceTimersByTimeAsync(4_999);
      expect(n).toBe(1);
      await vi.advanceTimersByTimeAsync(5_001);
      expect((await list).map((w) => w.id)).toEqual([1]);
      expect(n).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });
  it("offers only reference rows in coverage actif or pilote", async () => {
    backend({ list_worlds_refdata: () => [{ worldMap: 1, coverage: "actif" }, { worldMap: 13, coverage: "pilote" }, { worldMap: 21, coverage: "repertorie" }] });
    expect((await worldRefs()).map((r) => r.worldMap)).toEqual([1, 13]);
  });
});

describe("world extent", () => {
  it("reads the four sorted requests, 0 for a bound without rows, and keeps a copy", async () => {
    vi.spyOn(globalThis, "fetch").mockImplementation(async (url) => {
      const u = decodeURIComponent(String(url));
      if (u.includes("$sort[posX]=1")) return okJson({ data: [{ posX: -8, posY: 0 }], total: 120 });
      if (u.includes("$sort[posX]=-1")) return okJson({ data: [{ posX: 9 }], total: 120 });
      if (u.includes("$sort[posY]=1")) return okJson({ data: [], total: 120 });
      return okJson({ data: [{ posY: 7 }], total: 120 });
    });
    expect(await fetchWorldExtent(2)).toEqual({ minX: -8, maxX: 9, minY: 0, maxY: 7, total: 120 });
    expect(storedExtent(2)).toEqual({ minX: -8, maxX: 9, minY: 0, maxY: 7, total: 120 });
  });
});

describe("sub-areas of maps", () => {
  it("sends 1,250 ids as 500, 500 and 250 and never sends known ids again", async () => {
    backend({ get_subareas_for_maps: ({ mapIds }) => (mapIds as number[]).filter((id) => id % 2 === 0).map((id) => [id, id * 10]) });
    const ids = Array.from({ length: 1250 }, (_, i) => i + 1);
    const found = await subareasForMaps(ids);
    expect(calls.map((c) => (c.args.mapIds as number[]).length)).toEqual([500, 500, 250]);
    expect([found.get(2), found.get(3)]).toEqual([20, null]);
    calls.length = 0;
    await subareasForMaps([...ids.slice(0, 10), 2000]);
    expect(calls.map((c) => c.args.mapIds)).toEqual([[2000]]);
  });
});

describe("walk graph", () => {
  it("pins the empty graph after two incomplete answers and never asks a third time", async () => {
    backend({ sequence_editor_request: () => ({ cells: [[0, 0, 1]] }) });
    expect((await walkGraph(1)).complete).toBe(false);
    expect((await walkGraph(1)).complete).toBe(false);
    await walkGraph(1);
    expect(calls.filter((c) => c.cmd === "sequence_editor_request")).toHaveLength(2);
    expect(calls.find((c) => c.cmd === "sequence_editor_request")!.args.request).toEqual({ op: "editor_graph", world: 1 });
  });
  it("keeps a complete graph and reports a second map on a used cell once", async () => {
    backend({ sequence_editor_request: () => ({ cells: [[0, 0, 1], [0, 0, 2], [1, 0, 3]], passages: [[1, 3, []]], doors: [] }) });
    const g = await walkGraph(1, "7");
    expect([...g.cells]).toEqual([["0,0", 1], ["1,0", 3]]);
    const asked = () => calls.filter((c) => c.cmd === "sequence_editor_request");
    expect(asked()[0]!.args.request).toEqual({ op: "editor_graph", world: 1, place: "7" });
    await walkGraph(1, "7");
    expect(asked()).toHaveLength(1);
  });
});

describe("points and bestiary", async () => {
  const { bankPois, normaliseBestiary, resourceMarkers, MISC_FAMILY } = await import("./pointSources");
  it("puts a monster of an unknown race in the misc family, added to races and super-races", () => {
    const b = normaliseBestiary({ superRaces: [{ id: 1, nameId: 10 }], races: [{ id: 5, superRaceId: 1, nameId: 50 }], monsters: [{ id: 1, raceId: 5, gfxId: 7 }, { id: 2, raceId: 99, gfxId: 0 }] }, "/icons");
    expect(b.monsters.map((m) => m.raceId)).toEqual([5, MISC_FAMILY]);
    expect(b.races.map((r) => r.id)).toEqual([5, MISC_FAMILY]);
    expect(b.superRaces.map((s) => s.id)).toEqual([1, MISC_FAMILY]);
    expect(b.monsters[0]!.icon).toContain("7.png");
    expect(b.monsters[1]!.icon).toBeNull();
  });
  it("keeps a monster's grade levels (dropping malformed pairs) and its boss and archmonster marks", () => {
    const b = normaliseBestiary({ monsters: [{ id: 1, gradeLevels: [[1, 140], [2, 110], ["x", 3], [4], "no"], isBoss: true }, { id: 2, isArchmonster: true, isBoss: 1 }] }, null);
    expect([...b.monsters[0]!.gradeLevels]).toEqual([
      [1, 140],
      [2, 110],
    ]);
    expect(b.monsters.map((m) => [m.isBoss, m.isArchmonster, m.gradeLevels.size])).toEqual([
      [true, false, 2],
      [false, true, 0],
    ]);
  });
  it("asks only the known resource categories once each, and a failing one answers nothing", async () => {
    backend({
      get_resource_map_markers: ({ category }) => {
        if (category === "bois") throw new Error("down");
        return [{ map_id: 1, pos_x: 2, pos_y: 3, types: [{ resource_type: "Fer", count: 4 }] }];
      },
    });
    const markers = await resourceMarkers(["minerais", "bois", "minerais", "Minerais", "gemmes"], 1, 0);
    expect(markers).toEqual([{ mapId: 1, x: 2, y: 3, types: [{ resourceType: "fer", count: 4 }] }]);
    expect(calls.map((c) => c.args.category)).toEqual(["bois", "minerais"]);
  });
  it("reads the banks of a world once and lets the next caller retry a failure", async () => {
    let n = 0;
    backend({ get_bank_pois: () => (++n === 1 ? Promise.reject(new Error("down")) : [{ id: "b1", coords: [1, 2] }]) });
    expect(await bankPois(1)).toEqual([]);
    expect(await bankPois(1)).toEqual([{ id: "b1", coords: [1, 2] }]);
    await bankPois(1);
    expect(n).toBe(2);
  });
});
