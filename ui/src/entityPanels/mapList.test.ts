import { describe, expect, it } from "vitest";
import { defaultEntitySettings } from "../settings/records";
import { disabledMaps, hasActivity, rebuiltGestures, resourcesByMap, toggleMap, withMapFilter, type RouteMap } from "./mapList";

const MAPS: RouteMap[] = [
  { mapId: "1", x: 0, y: 0, resourceTypes: ["ble"], monsterIds: [10] },
  { mapId: "2", x: 1, y: 0, resourceTypes: [], monsterIds: [] },
  { mapId: "3", x: 2, y: 0, resourceTypes: null, monsterIds: null },
];
const base = (over: Partial<ReturnType<typeof defaultEntitySettings>> = {}) => ({ ...defaultEntitySettings("sequence"), harvestEnabled: true, ...over });
const combat = (over: object) => ({ ...defaultEntitySettings("sequence").combat, ...over });

describe("the map filter", () => {
  it.each([
    ["harvest on: a map without resources has nothing to do", base(), ["2"]],
    ["harvest off, combat off: every map", base({ harvestEnabled: false }), ["1", "2", "3"]],
    ["its only type disabled: the map joins the unknown-less empty one", base({ disabledResourceTypes: ["ble"] }), ["1", "2"]],
    ["combat on with its monster excluded, harvest off: only the unknown fauna keeps a map", base({ harvestEnabled: false, combat: combat({ enabled: true, excludedMonsterIds: [10] }) }), ["1", "2"]],
    ["disabled by hand", base({ manualDisabledMapIds: ["1"] }), ["1", "2"]],
    ["enabled by hand without activity", base({ manualEnabledMapIds: ["2"] }), []],
    ["camping: every map but the camp", base({ travelMode: "camping", campingMapId: "3" }), ["1", "2"]],
  ])("%s", (_n, s, expected) => expect(disabledMaps(MAPS, s)).toEqual(expected));

  it("a click leaves an enabled map out by hand, and brings a disabled one back, enabled by hand when it has no activity", () => {
    let s = base();
    s = { ...s, ...toggleMap(MAPS, s, "1") };
    expect([s.manualDisabledMapIds, s.manualEnabledMapIds, disabledMaps(MAPS, s)]).toEqual([["1"], [], ["1", "2"]]);
    s = { ...s, ...toggleMap(MAPS, s, "1") };
    expect([s.manualDisabledMapIds, s.manualEnabledMapIds, disabledMaps(MAPS, s)]).toEqual([[], [], ["2"]]);
    s = { ...s, ...toggleMap(MAPS, s, "2") };
    expect([s.manualDisabledMapIds, s.manualEnabledMapIds, disabledMaps(MAPS, s)]).toEqual([[], ["2"], []]);
    s = { ...s, ...toggleMap(MAPS, s, "2") };
    expect([s.manualDisabledMapIds, s.manualEnabledMapIds, disabledMaps(MAPS, s)]).toEqual([["2"], [], ["2"]]);
  });

  it("keeps stored maps off the route in the saved filter", () => {
    expect(withMapFilter(MAPS, base({ disabledMapIds: ["99", "1"], manualDisabledMapIds: [], manualEnabledMapIds: [] }))).toEqual(["2", "99"]);
  });

  it("an older entry without the gestures keeps its stored filter until they are rebuilt", () => {
    const older = base({ disabledMapIds: ["99", "1"] });
    expect(disabledMaps(MAPS, older)).toEqual(["1", "2"]);
    expect(withMapFilter(MAPS, older)).toEqual(["1", "2", "99"]);
    // a click works on what is shown: map 1 comes back, map 3 goes
    expect(toggleMap(MAPS, older, "1")).toEqual({ manualDisabledMapIds: [], manualEnabledMapIds: [] });
    expect(toggleMap(MAPS, older, "3")).toEqual({ manualDisabledMapIds: ["1", "3"], manualEnabledMapIds: [] });
  });

  it.each([
    ["a map with activity stored disabled was a gesture; an idle one was not", base({ disabledMapIds: ["1", "2"] }), true, { manualDisabledMapIds: ["1"], manualEnabledMapIds: [] }],
    ["not before the maps' resources are read", base({ disabledMapIds: ["1", "2"] }), false, null],
    ["not while combat is on and a fauna is unknown", base({ disabledMapIds: ["1"], combat: combat({ enabled: true }) }), true, null],
    ["harvest off with every map stored disabled: no gesture", base({ harvestEnabled: false, disabledMapIds: ["1", "2", "3"] }), true, { manualDisabledMapIds: [], manualEnabledMapIds: [] }],
    ["nothing to rebuild once recorded", base({ disabledMapIds: ["1"], manualDisabledMapIds: [], manualEnabledMapIds: [] }), true, null],
  ])("rebuilding the gestures: %s", (_n, s, known, expected) => expect(rebuiltGestures(MAPS, s, known)).toEqual(expected));

  it("reads each map's resources from the steps and their per-step rows, a map without rows holding none", () => {
    const items = [{ map_id: 10, step_order: 0 }, { map_id: 11, step_order: 1 }, { map_id: 10, step_order: 2 }, { step_order: 3 }];
    const byStep = { "0": [{ resource_type: "Ble", count: 2 }, { resource_type: "fer", count: 5 }, { resource_type: "orge", count: 0 }], "2": [{ resource_type: "x", count: 9 }] };
    expect([...resourcesByMap(items, byStep)]).toEqual([
      ["10", [{ type: "fer", count: 5 }, { type: "ble", count: 2 }]],
      ["11", []],
    ]);
    expect([...resourcesByMap(items, null)]).toEqual([["10", []], ["11", []]]);
  });

  it("an untargeted monster counts as nothing to fight", () => {
    expect(hasActivity(MAPS[0]!, base({ harvestEnabled: false, combat: combat({ enabled: true, untargetedMonsterIds: [10] }) }))).toBe(false);
    expect(hasActivity(MAPS[0]!, base({ harvestEnabled: false, combat: combat({ enabled: true }) }))).toBe(true);
  });
});
