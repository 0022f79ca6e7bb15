import { describe, expect, it } from "vitest";
import { defaultEntitySettings } from "../settings/records";
import { disabledMaps, hasActivity, toggleMap, withMapFilter, type RouteMap } from "./mapList";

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
    expect(withMapFilter(MAPS, base({ disabledMapIds: ["99", "1"] }))).toEqual(["2", "99"]);
  });

  it("an untargeted monster counts as nothing to fight", () => {
    expect(hasActivity(MAPS[0]!, base({ harvestEnabled: false, combat: combat({ enabled: true, untargetedMonsterIds: [10] }) }))).toBe(false);
    expect(hasActivity(MAPS[0]!, base({ harvestEnabled: false, combat: combat({ enabled: true }) }))).toBe(true);
  });
});
