import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, type Call, type Handler } from "./fakeBackend";
import { resetItemSources } from "./itemIcons";
import { USABLE_TRANSPORTS_KEY } from "./layerRules";
import { clearPublicAnswers } from "./publicClient";
import { mergeHarvests, readAggregated, resetRouteSources, sequenceResources, setZoneEntryTimers, subareaFauna, usableTransports, zoneEntries, ZONE_ENTRIES_LIMIT_MS } from "./routeSources";
import { resetWorldSources, walkGraph } from "./sources";

const calls: Call[] = [];
const backend = (handlers: Record<string, Handler>) => fakeBackend(calls, handlers);
let fetched: string[] = [];
const answer = (data: unknown[]) => new Response(JSON.stringify({ data, total: data.length }), { status: 200 });

beforeEach(() => {
  calls.length = 0;
  fetched = [];
  resetRouteSources();
  resetWorldSources();
  resetItemSources();
  clearPublicAnswers();
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setZoneEntryTimers({ set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) });
});

describe("resources of a sequence", () => {
  it("reads the backend's aggregate: types lower-cased and merged, named, sorted by decreasing quantity", () => {
    const r = readAggregated({ by_step: [], aggregated: [{ resource_type: "Fer", count: 2 }, { resource_type: "ble", count: 9 }, { resource_type: "fer", count: 3 }, { resource_type: "", count: 4 }] });
    expect(r).toEqual([
      { type: "ble", name: "Blé", icon: null, quantity: 9, level: 1 },
      { type: "fer", name: "Fer", icon: null, quantity: 5, level: 1 },
    ]);
  });

  it("falls back on the harvestables of the sequence's maps, summed per resource, when the aggregate is empty or fails", async () => {
    const harvest: Record<string, Record<string, number>> = { "10": { "312": 2, "289": 1 }, "11": { "312": 4 } };
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      const id = new URL(url).searchParams.get("id")!;
      return answer([{ details: harvest[id] ?? {} }]);
    });
    for (const aggregate of [() => ({ aggregated: [] }), () => Promise.reject(new Error("❌ Erreur requête ressources: x"))]) {
      resetItemSources();
      clearPublicAnswers();
      fetched = [];
      backend({ get_sequence_resources: aggregate, get_sequence: () => ({ items: [{ map_id: 10 }, { map_id: 11 }, { map_id: 10 }] }) });
      expect(await sequenceResources("s1")).toEqual([
        { type: "fer", name: "Fer", icon: null, quantity: 6, level: 1 },
        { type: "ble", name: "Blé", icon: null, quantity: 1, level: 1 },
      ]);
      expect(fetched).toHaveLength(2);
    }
    // strict: the failure is the caller's, and no map is asked
    fetched = [];
    backend({ get_sequence_resources: () => Promise.reject(new Error("❌ Erreur lecture agrégation: x")) });
    await expect(sequenceResources("s1", true)).rejects.toThrow("agrégation");
    expect(fetched).toEqual([]);
  });

  it("names an unknown resource id by its number", () => {
    expect(mergeHarvests([{ "999999": 3 }])).toEqual([{ type: "999999", name: "999999", icon: null, quantity: 3, level: null }]);
  });
});

describe("zone entries", () => {
  it("reads the resource zones of each map, shared by every world and kept once read", async () => {
    backend({ compute_zone_entries: () => ({ rows: [], cutMaps: [], resourceZones: [{ map: 7, zones: [1, 2] }, { map: "x", zones: [3] }] }) });
    const [a, b] = await Promise.all([zoneEntries(), zoneEntries()]);
    expect([...a]).toEqual([[7, [1, 2]]]);
    expect(b).toBe(a);
    expect(calls.filter((c) => c.cmd === "compute_zone_entries")).toHaveLength(1);
  });

  it("gives up after 60 s with the limit's message, counts as empty, and asks again next time", async () => {
    let fire: (() => void) | null = null;
    setZoneEntryTimers({ set: (fn, ms) => (expect(ms).toBe(ZONE_ENTRIES_LIMIT_MS), (fire = fn), 1), clear: () => {} });
    backend({ compute_zone_entries: () => new Promise(() => {}) });
    const pending = zoneEntries();
    await Promise.resolve();
    fire!();
    expect((await pending).size).toBe(0);
    expect(console.warn).toHaveBeenCalledWith(expect.any(String), expect.objectContaining({ message: "délai de 60000 ms dépassé" }));
    backend({ compute_zone_entries: () => ({ resourceZones: [{ map: 1, zones: [4] }] }) });
    expect([...(await zoneEntries())]).toEqual([[1, [4]]]);
  });

  it("a complete walk graph carries the zone entries", async () => {
    backend({ sequence_editor_request: () => ({ cells: [[0, 0, 5]], passages: [] }), compute_zone_entries: () => ({ resourceZones: [{ map: 5, zones: [9] }] }) });
    expect([...(await walkGraph(3)).resourceZones]).toEqual([[5, [9]]]);
  });
});

describe("usable-transport verdict", () => {
  it("stores the bot's verdict; when the bot cannot answer, the stored copy stands and the next caller asks again", async () => {
    backend({ compute_usable_transports: () => ({ prenables: [{ type: "zaap", hint_id: 4, coords: [1, 2] }] }) });
    expect(await usableTransports(1)).toEqual(["zaap|1,2|4"]);
    expect(JSON.parse(localStorage.getItem(USABLE_TRANSPORTS_KEY(1))!)).toEqual(["zaap|1,2|4"]);
    resetRouteSources();
    backend({ compute_usable_transports: () => Promise.reject(new Error("ouvrier indisponible")) });
    expect(await usableTransports(1)).toEqual(["zaap|1,2|4"]);
    expect(await usableTransports(2)).toBeUndefined();
    backend({ compute_usable_transports: () => ({ prenables: null }) });
    expect(await usableTransports(1)).toBeNull();
  });

  it("an answer that is no verdict does not overwrite the stored copy", async () => {
    localStorage.setItem(USABLE_TRANSPORTS_KEY(1), JSON.stringify(["bank|0,0|"]));
    backend({ compute_usable_transports: () => ({ ok: true }) });
    expect(await usableTransports(1)).toEqual(["bank|0,0|"]);
    expect(localStorage.getItem(USABLE_TRANSPORTS_KEY(1))).toBe(JSON.stringify(["bank|0,0|"]));
  });
});

describe("sub-area fauna", () => {
  it("reads the monsters of each sub-area (a repeated sub-area merged); a failure answers null and is asked again", async () => {
    backend({ list_subarea_monsters: () => Promise.reject(new Error("❌ Erreur lecture monstres: x")) });
    expect(await subareaFauna()).toBeNull();
    backend({ list_subarea_monsters: () => [{ subarea_id: 1, monster_ids: [5, 6] }, { subarea_id: 1, monster_ids: [6, 7] }, { subarea_id: 2, monster_ids: [] }, { monster_ids: [1] }] });
    expect([...(await subareaFauna())!]).toEqual([[1, [5, 6, 7]], [2, []]]);
  });
});
