import { describe, expect, it } from "vitest";
import { DEFAULT_TOUR_OPTIONS } from "./options";
import {
  conditionNeeds, itineraryMaps, itineraryOf, liveCounters, moveInOrder, optimiserPass, outGroupOf, parseTourReply, readCharacters, serverName, tagsOf, timeSplit, tintOf, toggleInOrder,
  tourCell, tourRequest, type Character, type TourReply,
} from "./tour";

const leg = (steps: unknown[] = [{ type: "autopilot", cost_time_s: 30 }], extra: Record<string, unknown> = {}) => ({ from: [0, 0], to: [1, 1], steps, total_kamas: 0, total_time_s: 30, unreachable: false, ...extra });
/** Zaap 100 where the character stands (order 1, first leg without steps), then 200 and 300. */
const rawReply = (over: Record<string, unknown> = {}) => ({
  id: 7,
  done: true,
  zaaps: [
    { map: 100, status: "to_discover", order: 1, requirements: [], dangerous: false },
    { map: 200, status: "to_discover", order: 2, requirements: [], dangerous: false },
    { map: 300, status: "quest", order: 3, requirements: [{ kind: "kamas", value: 500, optional: false }, { kind: "level", value: 60, optional: false }], dangerous: false },
    { map: 400, status: "known", requirements: [], dangerous: false },
    { map: 500, status: "too_expensive", requirements: [], kamas: 1200, dangerous: false },
    { map: 600, status: "too_dangerous", requirements: [], dangerous: true },
  ],
  legs: [leg([]), leg(), leg([{ type: "zaap", cost_time_s: 10, cost_kamas: 40 }, { type: "autopilot", cost_time_s: 30 }])],
  total_time_s: 100,
  total_kamas: 40,
  danger_known: true,
  purse_known: true,
  ...over,
});
const reply = (over: Record<string, unknown> = {}) => parseTourReply(rawReply(over))!;

const character = (over: Partial<Character> = {}): Character => ({
  characterId: 9, name: "Ella", serverId: 50, level: 80, breed: 1, subscribed: true, kamas: 5000, mapId: 42, coords: [3, -2], zaapMapIds: [400], syncedAt: 1, ...over,
});

describe("the tour reply", () => {
  it("reads the worker's reply, its id and done aside; missing kamas are none", () => {
    const r = reply();
    expect(r.zaaps).toHaveLength(6);
    expect(r.zaaps[0]!.kamas).toBe(0);
    expect(r.zaaps[4]!.kamas).toBe(1200);
    expect(r.emptyReason).toBeNull();
  });

  const zaaps = rawReply().zaaps;
  it.each([
    ["orders 1, 2, 4 with three legs", { zaaps: zaaps.map((z) => (z.order === 3 ? { ...z, order: 4 } : z)) }],
    ["fewer legs than ordered zaaps", { legs: [leg([]), leg()] }],
    ["a map twice", { zaaps: [...zaaps, { ...zaaps[3]! }] }],
    ["an unknown status", { zaaps: zaaps.map((z, i) => (i === 3 ? { ...z, status: "lost" } : z)) }],
    ["an order on a known zaap", { zaaps: zaaps.map((z, i) => (i === 3 ? { ...z, order: 4 } : z)), legs: [leg([]), leg(), leg(), leg()] }],
    ["a level requirement without its value", { zaaps: zaaps.map((z, i) => (i === 2 ? { ...z, requirements: [{ kind: "level", optional: false }] } : z)) }],
    ["a text map id", { zaaps: zaaps.map((z, i) => (i === 3 ? { ...z, map: "400" } : z)) }],
    ["a step without a type", { legs: [leg([]), leg([{ cost_time_s: 1 }]), leg()] }],
    ["an unknown empty reason", { empty_reason: "weather" }],
    ["totals as text", { total_time_s: "100" }],
  ])("is refused whole with %s", (_name, over) => expect(parseTourReply(rawReply(over))).toBeNull());

  it("drops requirements of other kinds and keeps the rest", () => {
    const r = reply({ zaaps: zaaps.map((z, i) => (i === 2 ? { ...z, requirements: [{ kind: "weather", optional: true }, { kind: "quest", optional: false }] } : z)) });
    expect(r.zaaps[2]!.requirements).toEqual([{ kind: "quest", value: null, optional: false }]);
  });
});

describe("the tour request", () => {
  it.each([
    ["free: no kamas, strategy 6", "free", 5000, 0, "6"],
    ["economic: the character's kamas", "economic", 5000, 5000, "6"],
    ["economic without kamas: none sent", "economic", null, null, "6"],
    ["balanced: strategy 3", "balanced", 5000, 5000, "3"],
  ] as const)("%s", (_name, spending, kamas, sent, strategy) => {
    const built = tourRequest(character({ kamas }), { spending, order: [7] });
    expect(built).toEqual({ request: { start: 42, level: 80, subscribed: true, kamas: sent, discovered: [400], strategy, include_dangerous: true, order: [7], targets: null } });
  });

  it("names the parts the character lacks", () => {
    expect(tourRequest(character({ level: null, zaapMapIds: null }), DEFAULT_TOUR_OPTIONS)).toEqual({ missing: ["level", "zaaps"] });
    expect(tourRequest(null, DEFAULT_TOUR_OPTIONS)).toEqual({ missing: ["level", "start", "zaaps"] });
  });

  it("explicit targets are sorted and replace the order", () => {
    const built = tourRequest(character(), { spending: "free", order: [3, 1] }, [300, 200]);
    expect("request" in built && [built.request.targets, built.request.order]).toEqual([[200, 300], null]);
  });
});

describe("the characters and their servers", () => {
  it("drops entries without a valid id or sync time, newest first", () => {
    const list = readCharacters([{ characterId: 1, syncedAt: 10 }, { syncedAt: 30 }, { characterId: "2", syncedAt: 40 }, { characterId: 3, syncedAt: 20, kamas: -5, coords: [1] }]);
    expect(list.map((c) => c.characterId)).toEqual([3, 1]);
    expect([list[0]!.kamas, list[0]!.coords]).toEqual([null, null]);
  });

  it.each([
    [50, "en", "Shadow"],
    [50, "fr", "Ombre"],
    [99, "de", "Tournaments"],
    [501, "en", "Kideebom"],
    [501, "de", "Kidibom"],
    [800, "fr", "Shukrute"],
    [800, "pt", "[!] Shukrute"],
    [913, "es", "Speed Rush 5"],
    [919, "fr", null],
    [null, "fr", null],
  ])("server %s in %s reads %s", (id, lang, name) => expect(serverName(id, lang)).toBe(name));
});

describe("the itinerary and its edits", () => {
  it("the zaap where the character stands comes first and is not a stop", () => {
    const it0 = itineraryOf(reply(), null);
    expect(it0.start?.map).toBe(100);
    expect(it0.stops.map((z) => z.map)).toEqual([200, 300]);
    expect(itineraryMaps(it0)).toEqual([100, 200, 300]);
  });

  it("without a first leg free of steps there is no start", () => {
    expect(itineraryOf(reply({ legs: [leg(), leg(), leg()] }), null).start).toBeNull();
  });

  it.each([
    ["a zaap that became known is dropped", [400, 200], [200]],
    ["the start and unknown maps are dropped", [100, 999, 300], [300]],
    ["all ordered by the reply: sorted by it", [300, 200], [200, 300]],
    ["an unordered editable zaap keeps the user's order", [300, 600, 200], [300, 600, 200]],
  ])("a user order: %s", (_name, order, stops) => expect(itineraryOf(reply(), order).stops.map((z) => z.map)).toEqual(stops));

  it("adds at the end, removes, and moves among the stops", () => {
    const it0 = itineraryOf(reply(), null);
    expect(toggleInOrder(null, it0, 600)).toEqual([200, 300, 600]);
    expect(toggleInOrder(null, it0, 200)).toEqual([300]);
    expect(toggleInOrder([300, 600], it0, 600)).toEqual([300]);
    expect(moveInOrder(null, it0, 1, 0)).toEqual([300, 200]);
    // the user's entries not shown among the stops stay, at the end
    const edited = itineraryOf(reply(), [300, 600, 200]);
    expect(moveInOrder([300, 600, 200, 999], edited, 2, 0)).toEqual([200, 300, 600, 999]);
  });
});

describe("the verdicts", () => {
  const r = reply();
  const z = (map: number) => r.zaaps.find((x) => x.map === map)!;
  it.each([
    [200, false, false, null, ["zaapTour.tag.toDiscover"], null],
    [200, false, true, "removed", ["zaapTour.tag.removed", "zaapTour.tag.toDiscover"], null],
    [300, false, false, "quest", ["worldSheet.accessLevel", "zaapTour.tag.price"], null],
    [400, false, false, null, [], null],
    [500, false, false, "outOfReach", ["zaapTour.tag.outOfReach", "zaapTour.tag.price"], "red"],
    [600, false, false, "dangerous", ["zaapTour.tag.danger"], "amber"],
    [600, true, false, null, ["zaapTour.tag.danger"], "amber"],
  ] as const)("zaap %s (in tour %s, removed %s): group %s, tags %o, tint %s", (map, inTour, removed, group, keys, tint) => {
    expect(outGroupOf(z(map), inTour, removed)).toBe(group);
    const tags = tagsOf(z(map), group === "removed");
    expect(tags.map((t) => t.key)).toEqual(keys);
    expect(tintOf(tags)).toBe(tint);
  });

  it("a condition without requirements is tagged as such; needs are listed kamas last", () => {
    expect(tagsOf({ ...z(300), requirements: [] }).map((t) => t.key)).toEqual(["zaapTour.tag.condition"]);
    expect(conditionNeeds({ ...z(300), requirements: [...z(300).requirements, { kind: "subscription", value: null, optional: true }] })).toEqual({
      required: [{ key: "zaapTour.need.level", values: { level: 60 } }, { key: "zaapTour.need.kamas", values: { amount: 500 } }],
      optional: [{ key: "zaapTour.need.subscription" }],
    });
  });
});

describe("the order optimiser", () => {
  const current = reply();
  const proposedWith = (orders: Record<number, number>, time: number): TourReply =>
    reply({ zaaps: rawReply().zaaps.map((z) => (z.map in orders ? { ...z, order: orders[z.map] } : { ...z, order: undefined })), legs: Object.keys(orders).map((_, i) => leg(i === 0 ? [] : undefined)), total_time_s: time });

  it.each([
    ["the same zaaps, 20 s shorter: the new order, then the user's others", proposedWith({ 100: 1, 300: 2, 200: 3 }, 80), { order: [300, 200, 999], gainS: 20 }],
    ["a gain under half a second", proposedWith({ 100: 1, 300: 2, 200: 3 }, 99.6), "exhausted"],
    ["another set of zaaps", proposedWith({ 100: 1, 300: 2, 600: 3 }, 50), "exhausted"],
    ["a zaap missing", proposedWith({ 100: 1, 300: 2 }, 50), "exhausted"],
  ])("%s", (_name, proposed, expected) => expect(optimiserPass([200, 300], [200, 300, 999], current, proposed)).toEqual(expected));

  it("splits the step times between walking and transport", () => {
    expect(timeSplit(current)).toEqual({ walk: 60 / 70, transport: 10 / 70 });
    expect(timeSplit(reply({ legs: [leg([]), leg([]), leg([])] }))).toEqual({ walk: 0, transport: 0 });
  });
});

describe("the live counters", () => {
  it("counts discovered zaaps among the active ones only", () => {
    expect(
      liveCounters({ targets: [{ state: "reached" }, { state: "missed" }, { state: "current" }, { state: "pending" }], discovered: [1, 2, 99, 2], active: [1, 2, 3] }),
    ).toEqual({ reached: 1, missed: 1, pending: 2, discovered: 2, active: 3 });
  });
});

describe("the gate's access steps of a tour", () => {
  it("one step per zaap of the itinerary behind a condition, scoped to its map", async () => {
    const { tourAccess } = await import("./launch");
    const it0 = itineraryOf(reply(), null);
    expect(tourAccess(it0, (m) => `Zaap ${m}`, () => "Il faut avoir le niveau 60.")).toEqual([
      { id: 300, scopeKey: "zaap:300", scopeNameId: null, scopeName: "Zaap 300", worldMap: null, tags: [], minLevel: 60, costKamas: 500, description: "Il faut avoir le niveau 60.", uncertain: false },
    ]);
    expect(tourAccess(itineraryOf(reply(), [200]), String)).toEqual([]);
  });
});

describe("where the tour's bar recentres", () => {
  const legFrom = (from: [number, number] | null) => ({ from, to: null, steps: [], totalKamas: 0, totalTimeS: 0, unreachable: false });
  it.each([
    ["the character's cell", [3, -2], [legFrom([0, 0])], [3, -2]],
    ["without it, where the first leg leaves from", null, [legFrom([5, 6]), legFrom([7, 8])], [5, 6]],
    ["neither: nowhere (no recentre button)", null, [], null],
    ["no reply yet and no cell", null, undefined, null],
  ] as const)("%s", (_, coords, legs, cell) => expect(tourCell({ coords: coords as [number, number] | null }, legs === undefined ? null : { legs: legs as never })).toEqual(cell));
});
