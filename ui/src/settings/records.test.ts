import { describe, expect, it } from "vitest";
import {
  STORED_KEYS,
  cleanStoredRecord,
  defaultEntitySettings,
  effectiveDisabledMapIds,
  fromEntitySettingsForm,
  huntOptionsOf,
  huntOptionsToStored,
  isDefaultSettings,
  mergeWithDefaults,
  normalizeCombat,
  normalizeSale,
  pauseDurationRangeOf,
  pauseIntervalRangeOf,
  pauseTimingFields,
  rebuildManualLists,
  sameStoredSettings,
  stopConditionFields,
  stopConditionOf,
  toEntitySettingsForm,
  toStoredSettings,
  toggleMap,
  zaapTourOptionsOf,
  zaapTourOptionsToStored,
  type MapActivity,
  type ResourceType,
} from "./records";

type Row = [string, Record<string, unknown>, string, unknown, ResourceType?];

describe("load rules of each row", () => {
  // [what, stored record, path into the merged record, expected]
  const rows: Row[] = [
    ["loop count rounded", { loopCount: 7.6 }, "loopCount", 8],
    ["loop count below the floor", { loopCount: 1 }, "loopCount", 2],
    ["loop count above the ceiling", { loopCount: 1e12 }, "loopCount", 25],
    ["loop count NaN", { loopCount: NaN }, "loopCount", 2],
    ["loop count as text", { loopCount: "12" }, "loopCount", 2],
    ["loop count negative", { loopCount: -4 }, "loopCount", 2],
    ["dungeon loop floor", { loopCount: 0 }, "loopCount", 1, "dungeon"],
    ["dungeon never saved", {}, "loopMode", false, "dungeon"],
    ["dungeon never saved, count", {}, "loopCount", 1, "dungeon"],
    ["dungeon combat default", {}, "combat.minLifePercent", 90, "dungeon"],
    ["dungeon combat thinking", {}, "combat.thinking", "normal", "dungeon"],
    ["dungeon with stored combat", { combat: {} }, "combat.minLifePercent", 50, "dungeon"],
    ["session minutes whole", { sessionDurationMinutes: 12.5 }, "sessionDurationMinutes", 13],
    ["session minutes as text", { sessionDurationMinutes: "90" }, "sessionDurationMinutes", 60],
    ["session minutes within u32", { sessionDurationMinutes: 1e12 }, "sessionDurationMinutes", 4294967295],
    ["chests: repeats and unknown", { depositChests: ["guild", "guild", "attic"] }, "depositChests", ["guild"]],
    ["chests: order kept", { depositChests: ["bank", "havenbag"] }, "depositChests", ["bank", "havenbag"]],
    ["chests: empty list", { depositChests: [] }, "depositChests", ["havenbag", "bank"]],
    ["guild tab out of range", { guildChestTab: 5 }, "guildChestTab", 1],
    ["guild tab fraction", { guildChestTab: 2.5 }, "guildChestTab", 1],
    ["guild tab kept", { guildChestTab: 4 }, "guildChestTab", 4],
    ["strategy balanced", { transportStrategy: "balanced" }, "transportStrategy", "3"],
    ["strategy cheapest", { transportStrategy: "cheapest" }, "transportStrategy", "6"],
    ["strategy fastest", { transportStrategy: "fastest" }, "transportStrategy", "0"],
    ["strategy unknown", { transportStrategy: "teleport" }, "transportStrategy", "0"],
    ["strategy digit", { transportStrategy: "5" }, "transportStrategy", "5"],
    ["travel mode unknown", { travelMode: "flying" }, "travelMode", "normal"],
    ["camp map as number", { campingMapId: 191105026 }, "campingMapId", "191105026"],
    ["camp map not an id", { campingMapId: "here" }, "campingMapId", null],
    ["reaction variance clamped", { campingReactionVariance: 140 }, "campingReactionVariance", 100],
    ["reaction variance negative", { campingReactionVariance: -3 }, "campingReactionVariance", 0],
    ["boss capture unknown", { dungeonBossCapture: "twice" }, "dungeonBossCapture", "off"],
    ["defeats 0 is no limit", { dungeonDefeatsTolerated: 0 }, "dungeonDefeatsTolerated", 0],
    ["defeats clamped", { dungeonDefeatsTolerated: 40 }, "dungeonDefeatsTolerated", 15],
    ["defeats fraction", { dungeonDefeatsTolerated: 0.4 }, "dungeonDefeatsTolerated", 1],
    ["on defeat unknown", { dungeonOnDefeat: "cry" }, "dungeonOnDefeat", "retry"],
    ["last room fraction", { dungeonLastRoom: 1.5 }, "dungeonLastRoom", null],
    ["legacy manual combat", { combatMode: "manual" }, "aggression", "manual"],
    ["aggression wins over legacy", { combatMode: "manual", aggression: "surrender" }, "aggression", "surrender"],
    ["aggression unknown", { aggression: "flee" }, "aggression", "fight"],
    ["legacy auto sell", { autoSell: true }, "sale.enabled", true],
    ["sale wins over legacy", { autoSell: true, sale: {} }, "sale.enabled", false],
    ["null read as absent", { loopMode: null, harvestEnabled: null }, "harvestEnabled", true],
    ["map ids as texts, unique, ascending", { disabledMapIds: [30, "4", 30, "x", 2.5, "004", -7, "-7"] }, "disabledMapIds", ["4", "30"]],
    ["resource types unique sorted", { disabledResourceTypes: ["ore", "", "wood", "ore", 3] }, "disabledResourceTypes", ["ore", "wood"]],
    ["zaap order keeps order, drops repeats", { zaapTourOrder: [9, 3, 9, 1.5, "4"] }, "zaapTourOrder", [9, 3]],
    ["zaap order automatic", { zaapTourOrder: "auto" }, "zaapTourOrder", null],
    ["zaap spending unknown", { zaapTourSpending: "lavish" }, "zaapTourSpending", "free"],
  ];
  it.each(rows)("%s", (_what, stored, path, expected, scope) => {
    const merged = mergeWithDefaults(stored, scope) as unknown as Record<string, unknown>;
    const value = path.split(".").reduce<unknown>((v, k) => (v as Record<string, unknown>)[k], merged);
    expect(value).toEqual(expected);
  });

  it("reads the manual map lists only when stored", () => {
    expect(mergeWithDefaults({}).manualDisabledMapIds).toBeUndefined();
    expect(mergeWithDefaults({ manualEnabledMapIds: [5, 5, 2] }).manualEnabledMapIds).toEqual(["2", "5"]);
  });
});

describe("combat and sale records", () => {
  const combatRows: [string, Record<string, unknown>, Partial<Record<string, unknown>>][] = [
    ["legacy postures", { posture: "cautious" }, { posture: "securitaire" }],
    ["legacy balanced", { posture: "balanced" }, { posture: "equilibre" }],
    ["unknown posture", { posture: "wild" }, { posture: "equilibre" }],
    ["only true enables", { enabled: "yes" }, { enabled: false }],
    ["levels clamped", { monsterLevel: [-5, 1e12] }, { monsterLevel: [0, 4294967295] }],
    ["levels crossed", { monsterLevel: [200, 100] }, { monsterLevel: [150, 200] }],
    ["group size clamped", { groupSize: [0, 12] }, { groupSize: [1, 8] }],
    ["group size crossed", { groupSize: [6, 2] }, { groupSize: [1, 5] }],
    ["life to a multiple of ten", { minLifePercent: 64 }, { minLifePercent: 60 }],
    ["life clamped", { minLifePercent: 250 }, { minLifePercent: 100 }],
    ["activity order swapped", { activityOrder: ["combat", "harvest"] }, { activityOrder: ["combat", "harvest"] }],
    ["activity order repeated", { activityOrder: ["combat", "combat"] }, { activityOrder: ["harvest", "combat"] }],
    ["monster ids", { excludedMonsterIds: [9, 3, 3, -1, 0, 2.5, "7"], untargetedMonsterIds: [3, 4] }, { excludedMonsterIds: [3, 7, 9], untargetedMonsterIds: [4] }],
  ];
  it.each(combatRows)("combat: %s", (_what, stored, expected) => {
    expect(normalizeCombat(stored)).toMatchObject(expected);
  });

  const saleRows: [string, Record<string, unknown>, Partial<Record<string, unknown>>][] = [
    ["floor to a multiple of five", { marketFloorPercent: 73 }, { marketFloorPercent: 75 }],
    ["floor clamped", { marketFloorPercent: -20 }, { marketFloorPercent: 0 }],
    ["markup floor", { markupPercent: 1 }, { markupPercent: 5 }],
    ["markup ceiling", { markupPercent: 999 }, { markupPercent: 200 }],
    ["lots in their order", { lotSizes: [1, 1000, 7, 1] }, { lotSizes: [1000, 1] }],
    ["no valid lot", { lotSizes: [3] }, { lotSizes: [1000, 100] }],
    ["pricing unknown", { pricing: "greedy" }, { pricing: "fast" }],
    ["excluded types set", { excludedResourceTypes: ["b", "a", "b", ""] }, { excludedResourceTypes: ["a", "b"] }],
  ];
  it.each(saleRows)("sale: %s", (_what, stored, expected) => {
    expect(normalizeSale(stored)).toMatchObject(expected);
  });

  it("cleans both sale houses by the same rules, each with its own lots", () => {
    const sale = normalizeSale({ consumables: { excludedItemIds: [5, 1, 5], markupPercent: 12 }, souls: { lotSizes: "all" } });
    expect(sale.consumables).toEqual({ excludedItemIds: [1, 5], lotSizes: [100, 10], marketFloorPercent: 75, pricing: "fast", markupPercent: 10 });
    expect(sale.souls.lotSizes).toEqual([10, 1]);
  });
});

describe("pause timing", () => {
  const durationRows: [string, Record<string, unknown>, [number, number]][] = [
    ["nothing stored", {}, [5, 20]],
    ["legacy 5 / 20", { pauseDuration: 5, pauseRandomVariance: 20 }, [5, 20]],
    ["legacy 13 / 60 found among the choices", { pauseDuration: 13, pauseRandomVariance: 60 }, [5, 20]],
    ["legacy pair of choices 60..120", { pauseDuration: 90, pauseRandomVariance: 33 }, [60, 120]],
    ["legacy duration below 1", { pauseDuration: 0, pauseRandomVariance: 50 }, [5, 20]],
    ["legacy outside the choices", { pauseDuration: 7, pauseRandomVariance: 0 }, [7, 7]],
    ["legacy spread formula", { pauseDuration: 11, pauseRandomVariance: 50 }, [6, 16]],
    ["stored range", { pauseDurationRange: [30, 45], pauseDuration: 5 }, [30, 45]],
    ["crossed range falls back", { pauseDurationRange: [45, 30], pauseDuration: 10, pauseRandomVariance: 0 }, [10, 10]],
    ["zero range falls back", { pauseDurationRange: [0, 0] }, [5, 20]],
    ["negative range falls back", { pauseDurationRange: [-5, 20] }, [5, 20]],
  ];
  it.each(durationRows)("duration: %s", (_what, stored, expected) => {
    expect(pauseDurationRangeOf(stored)).toEqual(expected);
  });

  const intervalRows: [string, Record<string, unknown>, [number, number]][] = [
    ["nothing stored", {}, [1, 1]],
    ["legacy interval", { pauseInterval: 4 }, [4, 4]],
    ["legacy interval clamped", { pauseInterval: 99 }, [20, 20]],
    ["range clamped", { pauseIntervalRange: [0, 30] }, [1, 20]],
    ["range rounded", { pauseIntervalRange: [2.4, 5.6] }, [2, 6]],
    ["range not a pair", { pauseIntervalRange: [3], pauseInterval: 2 }, [2, 2]],
  ];
  it.each(intervalRows)("interval: %s", (_what, stored, expected) => {
    expect(pauseIntervalRangeOf(stored)).toEqual(expected);
  });

  it("derives the legacy fields from the ranges, all five together", () => {
    expect(pauseTimingFields([5, 20], [2, 4])).toEqual({ pauseDurationRange: [5, 20], pauseIntervalRange: [2, 4], pauseDuration: 13, pauseRandomVariance: 60, pauseInterval: 2 });
    expect(pauseTimingFields([0, 1], [1, 1])).toMatchObject({ pauseDuration: 1, pauseRandomVariance: 100 });
    // both ways: a range written and read back stays the range
    for (const range of [[5, 20], [60, 120], [7, 7], [15, 360]] as [number, number][]) {
      const f = pauseTimingFields(range, [1, 1]);
      expect(pauseDurationRangeOf({ pauseDuration: f.pauseDuration, pauseRandomVariance: f.pauseRandomVariance, pauseDurationRange: f.pauseDurationRange })).toEqual(range);
    }
  });
});

describe("stop condition", () => {
  const rows: [boolean, boolean, { enabled: boolean; mode: string }][] = [
    [true, false, { enabled: false, mode: "loops" }],
    [false, false, { enabled: true, mode: "loops" }],
    [true, true, { enabled: true, mode: "time" }],
    [false, true, { enabled: true, mode: "time" }],
  ];
  it.each(rows)("loopMode %s, duration %s", (loopMode, sessionDurationEnabled, expected) => {
    expect(stopConditionOf({ loopMode, sessionDurationEnabled })).toEqual(expected);
  });
  it("writes each choice back as the flags that read as it", () => {
    for (const stop of [{ enabled: false, mode: "time" }, { enabled: true, mode: "time" }, { enabled: true, mode: "loops" }] as const) {
      const fields = stopConditionFields(stop);
      expect(stopConditionOf(fields).enabled).toBe(stop.enabled);
      if (stop.enabled) expect(stopConditionOf(fields).mode).toBe(stop.mode);
    }
    expect(stopConditionFields({ enabled: false, mode: "loops" })).toEqual({ loopMode: true, sessionDurationEnabled: false });
  });
});

describe("stored form", () => {
  it("holds only stored keys, never the legacy ones, with all five pause fields", () => {
    const stored = toStoredSettings(mergeWithDefaults({ combatMode: "manual", autoSell: true, pauseDuration: 10 }), "circuit");
    expect(Object.keys(stored).every((k) => (STORED_KEYS as readonly string[]).includes(k))).toBe(true);
    expect(stored).not.toHaveProperty("combatMode");
    expect(stored).not.toHaveProperty("autoSell");
    expect(stored).toMatchObject({ aggression: "manual", sale: { enabled: true }, pauseDuration: 10, pauseRandomVariance: 20, pauseDurationRange: [8, 12], pauseInterval: 1, pauseIntervalRange: [1, 1] });
    expect(stored.optimizedPath).toBe(true);
  });

  it("follows each scope's own fields", () => {
    const s = mergeWithDefaults({ transportStrategy: "3", travelMode: "camping", campingMapId: "12" });
    expect(toStoredSettings(s, "sequence")).toMatchObject({ transportStrategy: "0", travelMode: "camping", campingMapId: "12" });
    expect(toStoredSettings(s, "sequence")).not.toHaveProperty("optimizedPath");
    const member = toStoredSettings(s, "circuit_sequence");
    expect(member.transportStrategy).toBe("0");
    for (const key of ["optimizedPath", "travelMode", "campingMapId", "campingReactionVariance"]) expect(member).not.toHaveProperty(key);
    expect(toStoredSettings(s, "circuit").transportStrategy).toBe("3");
  });

  it("cleans a partial outgoing record field by field, leaving the others out", () => {
    expect(cleanStoredRecord({ loopCount: 99.2, combat: { minLifePercent: 33 }, unknown: 1, harvestEnabled: null })).toEqual({
      loopCount: 25,
      combat: normalizeCombat({ minLifePercent: 33 }),
    });
    expect(cleanStoredRecord({ pauseInterval: 3 })).toEqual({ pauseInterval: 3, pauseIntervalRange: [3, 3], pauseDurationRange: [5, 20], pauseDuration: 13, pauseRandomVariance: 60 });
    expect(cleanStoredRecord({ combatMode: "manual" })).toEqual({ aggression: "manual" });
    expect(cleanStoredRecord({ sessionDurationMinutes: 12.5, dungeonLastRoom: 7.5, zaapTourOrder: [1, 1] })).toEqual({ sessionDurationMinutes: 13, zaapTourOrder: [1] });
  });

  it("reads back what it wrote", () => {
    const s = mergeWithDefaults({ loopMode: false, loopCount: 9, combat: { enabled: true, excludedMonsterIds: [4, 2] }, disabledMapIds: [3, 1], manualDisabledMapIds: [1] });
    expect(mergeWithDefaults(toStoredSettings(s, "circuit"))).toEqual(s);
  });
});

describe("equality and defaults", () => {
  const same: [string, Record<string, unknown>, Record<string, unknown>, boolean][] = [
    ["id lists as sets", { disabledMapIds: ["2", "1"], combat: { excludedMonsterIds: [3, 1] } }, { disabledMapIds: [1, 2, 2], combat: { excludedMonsterIds: [1, 3] } }, true],
    ["camp outside camping", { campingMapId: "5" }, { campingMapId: "6" }, true],
    ["camp in camping", { travelMode: "camping", campingMapId: "5" }, { travelMode: "camping", campingMapId: "6" }, false],
    ["normalised content", { combat: { minLifePercent: 52 } }, { combat: { minLifePercent: 50 } }, true],
    ["legacy pause pair and its range", { pauseDuration: 13, pauseRandomVariance: 60 }, { pauseDurationRange: [5, 20] }, true],
    ["a changed field", { endSale: true }, {}, false],
  ];
  it.each(same)("same stored settings: %s", (_what, a, b, expected) => {
    expect(sameStoredSettings(a, b)).toBe(expected);
  });

  const defaults: [string, Record<string, unknown>, ResourceType, unknown, boolean][] = [
    ["empty record", {}, "sequence", 1, true],
    ["count ignored while looping", { loopCount: 9 }, "sequence", 1, true],
    ["count counts when not looping", { loopMode: false, loopCount: 9 }, "sequence", 1, false],
    ["minutes ignored without a duration", { sessionDurationMinutes: 5 }, "circuit", 1, true],
    ["minutes count with a duration", { sessionDurationEnabled: true, sessionDurationMinutes: 5 }, "circuit", 1, false],
    ["other world: its initial entry", { harvestEnabled: true, combat: { enabled: true } }, "sequence", 3, true],
    ["other world: empty is not its default", {}, "sequence", 3, false],
    ["dungeon defaults", { loopMode: false, loopCount: 1 }, "dungeon", undefined, true],
    ["a manual map gesture", { manualDisabledMapIds: ["4"] }, "sequence", 1, false],
  ];
  it.each(defaults)("is default: %s", (_what, s, scope, world, expected) => {
    expect(isDefaultSettings(s, scope, world)).toBe(expected);
  });
});

describe("the dungeon form, hunt and zaap-tour options", () => {
  it("turns stored settings into the form and back", () => {
    const form = toEntitySettingsForm({ loopMode: false, loopCount: 3, combatMode: "manual", disabledResourceTypes: ["ore"], combat: { excludedMonsterIds: [8] } });
    expect(form).toMatchObject({ sessionEnabled: true, sessionStopMode: "loops", loopCount: 3, aggressionChoice: "manual" });
    expect(form.combat.excludedMonsterIds).toEqual(new Set([8]));
    const back = fromEntitySettingsForm(form);
    expect(back).toMatchObject({ loopMode: false, sessionDurationEnabled: false, loopCount: 3, aggression: "manual", disabledResourceTypes: ["ore"], pauseDuration: 13 });
    expect((back.combat as { excludedMonsterIds: number[] }).excludedMonsterIds).toEqual([8]);
    expect(back).not.toHaveProperty("combatMode");
  });

  it("leaves the aggression out when none was chosen, so the scope default applies", () => {
    const form = toEntitySettingsForm({});
    expect(form.aggressionChoice).toBeUndefined();
    expect(fromEntitySettingsForm(form)).not.toHaveProperty("aggression");
  });

  it("writes only the hunt fields", () => {
    const options = huntOptionsOf({ huntOnStuck: "ask", aggression: "surrender" });
    expect(options).toEqual({ aggression: "surrender", finalFight: "fight", onStuck: "ask", openChest: true, disconnectOnFinish: false });
    expect(huntOptionsToStored({ ...options, finalFight: "manual" })).toEqual({ aggression: "surrender", huntFinalFight: "manual", huntOnStuck: "ask", huntOpenChest: true, disconnectOnFinish: false });
  });

  it("reads the zaap-tour aggression only when stored, and writes only its fields", () => {
    expect(zaapTourOptionsOf({})).toEqual({ spending: "free", disconnectOnFinish: false, order: null, showDiscovered: false });
    expect(zaapTourOptionsOf({ aggression: "manual", zaapTourOrder: [5, 2] })).toMatchObject({ aggression: "manual", order: [5, 2] });
    expect(zaapTourOptionsToStored({ spending: "balanced", disconnectOnFinish: true, order: null, showDiscovered: true })).toEqual({
      zaapTourSpending: "balanced",
      disconnectOnFinish: true,
      zaapTourShowDiscovered: true,
    });
  });
});

describe("map filter", () => {
  const maps: MapActivity[] = [
    { mapId: "1", resourceTypes: ["ore"], monsterIds: [10] },
    { mapId: "2", resourceTypes: ["wood"], monsterIds: [] },
    { mapId: "3", resourceTypes: [], monsterIds: [11] },
    { mapId: "4" },
  ];
  const settings = (over: Record<string, unknown> = {}) => mergeWithDefaults({ manualDisabledMapIds: [], manualEnabledMapIds: [], ...over });

  const rows: [string, Record<string, unknown>, string[]][] = [
    ["everything harvestable", {}, ["3"]],
    ["a disabled resource type", { disabledResourceTypes: ["wood"] }, ["2", "3"]],
    ["combat on with a monster left", { combat: { enabled: true }, harvestEnabled: false }, ["2"]],
    ["combat on, every monster excluded or untargeted", { combat: { enabled: true, excludedMonsterIds: [10], untargetedMonsterIds: [11] }, harvestEnabled: false }, ["1", "2", "3"]],
    ["nothing on", { harvestEnabled: false }, ["1", "2", "3", "4"]],
    ["manual gestures", { manualDisabledMapIds: ["1"], manualEnabledMapIds: ["3"] }, ["1"]],
    ["camping keeps only the camp", { travelMode: "camping", campingMapId: "2" }, ["1", "3", "4"]],
  ];
  it.each(rows)("%s", (_what, over, expected) => {
    expect(effectiveDisabledMapIds(settings(over), maps)).toEqual(expected);
  });

  it("toggles a map by hand both ways", () => {
    let s = settings();
    // an idle map, disabled: enabling it records the gesture
    let next = toggleMap(s, maps[2], maps);
    expect(next).toEqual({ manualDisabledMapIds: [], manualEnabledMapIds: ["3"], disabledMapIds: [] });
    s = { ...s, ...next };
    next = toggleMap(s, maps[2], maps);
    expect(next).toEqual({ manualDisabledMapIds: ["3"], manualEnabledMapIds: [], disabledMapIds: ["3"] });
    s = { ...s, ...next };
    next = toggleMap(s, maps[0], maps);
    expect(next.disabledMapIds).toEqual(["1", "3"]);
    s = { ...s, ...next };
    // a map with activity enabled again leaves no trace in the enabled list
    expect(toggleMap(s, maps[0], maps)).toMatchObject({ manualDisabledMapIds: ["3"], manualEnabledMapIds: [] });
  });

  it("rebuilds the manual lists of an older entry once the maps are known", () => {
    const older = mergeWithDefaults({ disabledMapIds: ["1", "3"] });
    expect(rebuildManualLists(older, maps)).toEqual({ manualDisabledMapIds: ["1"], manualEnabledMapIds: [] });
    expect(rebuildManualLists(mergeWithDefaults({ disabledMapIds: ["1"], combat: { enabled: true } }), maps)).toBeNull();
    const allOff = mergeWithDefaults({ harvestEnabled: false, disabledMapIds: ["1", "2", "3", "4"] });
    expect(rebuildManualLists(allOff, maps)).toEqual({ manualDisabledMapIds: [], manualEnabledMapIds: [] });
  });
});

it("defaults of each scope differ only where the scopes do", () => {
  expect(defaultEntitySettings("dungeon")).toMatchObject({ loopMode: false, loopCount: 1, combat: { thinking: "normal", minLifePercent: 90 } });
  expect(defaultEntitySettings("sequence")).toMatchObject({ loopMode: true, loopCount: 2, combat: { thinking: "fast", minLifePercent: 50 } });
});
