import { afterEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { invoke as shellInvoke } from "../shell";
import { resetBotStore, useBotStore } from "../bot/store";
import { readLimits } from "./store";
import { backendZoneSources, createZoneLookup, ZONE_RETRY_MS, type ZoneSources } from "./positionZone";
import { buildView } from "./view";

const settle = () => new Promise((r) => setTimeout(r, 0));

function fakeSources(over: Partial<ZoneSources> = {}) {
  let clock = 0;
  const calls = { subarea: 0, zones: 0, text: 0 };
  const sources: ZoneSources = {
    subareaOf: async (mapId) => (calls.subarea++, mapId === 404 ? null : mapId % 10),
    zoneNames: async () => (calls.zones++, new Map([[1, 101], [2, 102]])),
    text: async (nameId, language) => (calls.text++, `${language}-${nameId}`),
    now: () => clock,
    ...over,
  };
  return { sources, calls, advance: (ms: number) => (clock += ms) };
}

describe("the zone of the character's map", () => {
  afterEach(() => setInvoke(shellInvoke));

  it.each([
    ["a map of a named sub-area", 11, "fr", "fr-101"],
    ["another language names it anew", 11, "de", "de-101"],
    ["a map without sub-area", 404, "fr", null],
    ["a sub-area without name", 13, "fr", null],
  ])("%s", async (_case, mapId, language, zone) => {
    const onKnown = vi.fn();
    const { sources } = fakeSources();
    const lookup = createZoneLookup(onKnown, sources);
    expect(lookup.zoneOf(mapId, language)).toBeUndefined();
    await settle();
    expect(onKnown).toHaveBeenCalledTimes(1);
    expect(lookup.zoneOf(mapId, language)).toBe(zone);
  });

  it("reads a map once, the zone list once, and keeps only the last maps used", async () => {
    const { sources, calls } = fakeSources();
    const lookup = createZoneLookup(() => {}, sources, 2);
    lookup.zoneOf(11, "fr");
    lookup.zoneOf(11, "fr"); // a second ask while the first runs starts nothing
    await settle();
    lookup.zoneOf(12, "fr");
    await settle();
    expect(lookup.zoneOf(11, "fr")).toBe("fr-101"); // used again: 12 is now the oldest
    lookup.zoneOf(21, "fr");
    await settle();
    expect(calls).toEqual({ subarea: 3, zones: 1, text: 3 });
    expect(lookup.zoneOf(11, "fr")).toBe("fr-101");
    expect(lookup.zoneOf(12, "fr")).toBeUndefined(); // left the cache: read again
  });

  it("a failed read is logged, counts as no zone, and is tried again only after a while", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let fail = true;
    const { sources, calls, advance } = fakeSources({ zoneNames: async () => (fail ? Promise.reject(new Error("topology")) : new Map([[1, 101]])) });
    const onKnown = vi.fn();
    const lookup = createZoneLookup(onKnown, sources);
    lookup.zoneOf(11, "fr");
    await settle();
    expect(warn).toHaveBeenCalledWith("[Remote] zone de la carte illisible", expect.any(Error));
    expect(onKnown).toHaveBeenCalledTimes(1);
    expect(lookup.zoneOf(11, "fr")).toBeNull();
    advance(ZONE_RETRY_MS - 1);
    expect(lookup.zoneOf(11, "fr")).toBeNull();
    expect(calls.subarea).toBe(1);
    fail = false;
    advance(1);
    expect(lookup.zoneOf(11, "fr")).toBeUndefined();
    await settle();
    expect(lookup.zoneOf(11, "fr")).toBe("fr-101");
    warn.mockRestore();
  });

  it("reads the backend's answers: sub-area pairs, zones with text ids, game texts in the language", async () => {
    const sent: [string, unknown][] = [];
    setInvoke(async <T,>(cmd: string, args?: unknown) => {
      sent.push([cmd, args]);
      if (cmd === "get_subareas_for_maps") return [[5, 7]] as T;
      if (cmd === "list_zones") return [{ id: "7", nameId: 9001, filename: "7" }, { id: "8", nameId: null }] as T;
      if (cmd === "list_game_texts") return [{ textId: 9001, fr: "Plaine des Scarafeuilles", en: "" }] as T;
      throw new Error(cmd);
    });
    const lookup = createZoneLookup(() => {}, { ...backendZoneSources, now: () => 0 });
    lookup.zoneOf(5, "en");
    await settle();
    await settle();
    // no English text: the French one stands in
    expect(lookup.zoneOf(5, "en")).toBe("Plaine des Scarafeuilles");
    expect(sent.map(([c]) => c)).toEqual(["get_subareas_for_maps", "list_zones", "list_game_texts"]);
    expect(sent[0]![1]).toEqual({ mapIds: [5] });
  });

  it("the view's position carries the zone it is given", () => {
    resetBotStore();
    useBotStore.getState().setPlayerPosition({ x: 4, y: -18, mapId: 88 });
    const base = {
      bot: useBotStore.getState(), limits: readLimits(null), journal: [], computer: { computerName: null, os: null, kind: null },
      appVersion: "", channel: "development", owner: { name: null, image: null }, sections: null, now: 0,
    } as const;
    expect(buildView({ ...base, positionZone: "Astrub" }).status.position).toEqual({ x: 4, y: -18, zone: "Astrub", mapId: 88 });
    expect(buildView(base).status.position).toEqual({ x: 4, y: -18, zone: null, mapId: 88 });
  });
});
