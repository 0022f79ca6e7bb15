import { describe, expect, it } from "vitest";
import {
  REQUIRED_BOT_OPTION_KEYS,
  dungeonLaunchOptions,
  huntLaunchOptions,
  plannedRunOptions,
  toBotOptions,
  toUnattendedOptions,
  withExtra,
  zaapTourLaunchOptions,
} from "./botOptions";
import { mergeWithDefaults, type ResourceType } from "./records";

// The fields of `bot_start` that have a default on the backend: null is refused for them.
const DEFAULTED = [
  "pauseRandomVariance", "pauseDynamic", "pauseEveryMax", "pauseCloseGame", "aggression", "combatEnabled", "posture",
  "combatMonsterLevel", "combatGroupSize", "combatUntargetedMonsterIds", "combatExcludedMonsterIds", "activityOrder",
  "saveZaap", "disconnectOnFinish", "endSale", "endDeposit", "depositChests", "prepareAtStart", "autoSell",
  "saleExcludedTypes", "saleHouses", "openBags", "openPouches", "transportStrategy", "startAtBlock", "skipTravel",
  "autoChat", "discordRelay",
];

// The 52 fields the settings give a run.
const FROM_SETTINGS = [
  "loopMode", "loopCount", "debug", "disconnectOnFinish", "endSale", "endDeposit", "prepareAtStart", "depositChests",
  "guildChestTab", "autoSell", "saleExcludedTypes", "saleLotSizes", "saleMarketFloor", "salePricing", "saleMarkup",
  "openBags", "openPouches", "saleHouses", "pauseEvery", "pauseEveryMax", "pauseDuration", "pauseRandomVariance",
  "pauseDynamic", "pauseCloseGame", "aggression", "combatMode", "combatEnabled", "posture", "combatThinking",
  "combatMonsterLevel", "combatGroupSize", "combatUntargetedMonsterIds", "combatExcludedMonsterIds", "combatMinLife",
  "activityOrder", "combatHeal", "combatCapture", "combatCaptureOnce", "combatChallenges", "combatChallengeGiveUp",
  "inventoryMode", "disabledMapIds", "disabledResourceTypes", "harvestEnabled", "saveZaap", "transportStrategy",
  "sessionDurationEnabled", "sessionDurationMinutes", "travelMode", "campingMapId", "campingReactionVariance",
  "dungeonBossCapture",
];

describe("toBotOptions", () => {
  const scopes: (ResourceType | undefined)[] = ["global", "sequence", "circuit", "circuit_sequence", "hunt", "dungeon", "zaap_tour", undefined];
  const stored: Record<string, unknown>[] = [
    {},
    { loopMode: false, inventoryMode: "manual", travelMode: "camping", campingMapId: 12, dungeonBossCapture: "once", depositChests: ["guild"] },
    { loopCount: "x", sale: null, combat: "broken", pauseDurationRange: [NaN, 3] },
  ];
  it.each(scopes.flatMap((scope) => stored.map((s) => [scope, s] as const)))("scope %s, %j: required keys, no null, only its own fields", (scope, s) => {
    const options = toBotOptions(mergeWithDefaults(s, scope), {}, scope);
    for (const key of REQUIRED_BOT_OPTION_KEYS) expect(options[key], key).toBeDefined();
    for (const [key, value] of Object.entries(options)) {
      expect(value, key).not.toBeNull();
      expect(value, key).not.toBeUndefined();
      expect(FROM_SETTINGS, key).toContain(key);
    }
    expect(options.debug).toBe(false);
  });

  it("gives every one of its 52 fields for a record that uses them all", () => {
    const options = toBotOptions(mergeWithDefaults({ loopMode: false, depositChests: ["guild"], travelMode: "camping", campingMapId: "3", dungeonBossCapture: "always" }));
    expect(Object.keys(options).sort()).toEqual([...FROM_SETTINGS].sort());
  });

  const rows: [string, Record<string, unknown>, Record<string, unknown>, ResourceType?][] = [
    ["looping sends count 0", { loopMode: true, loopCount: 9 }, { loopMode: true, loopCount: 0 }],
    ["a loop count", { loopMode: false, loopCount: 9 }, { loopMode: false, loopCount: 9 }],
    ["a dungeon's single loop", { loopMode: false, loopCount: 1 }, { loopCount: 1 }, "dungeon"],
    ["pauses off: all four zero", { pausesEnabled: false, pauseDurationRange: [30, 60], pauseIntervalRange: [2, 5], pauseDynamic: false, pauseCloseGame: true },
      { pauseEvery: 0, pauseEveryMax: 0, pauseDuration: 0, pauseRandomVariance: 0, pauseDynamic: false, pauseCloseGame: true }],
    ["pauses on: interval and mid, spread", { pausesEnabled: true, pauseDurationRange: [30, 60], pauseIntervalRange: [2, 5] },
      { pauseEvery: 2, pauseEveryMax: 5, pauseDuration: 45, pauseRandomVariance: 33 }],
    ["pauses on from the legacy pair", { pausesEnabled: true, pauseDuration: 13, pauseRandomVariance: 60 }, { pauseDuration: 13, pauseRandomVariance: 60, pauseEvery: 1 }],
    ["end sale without the sale", { endSale: true }, { endSale: false, autoSell: false }],
    ["end sale with the sale", { endSale: true, sale: { enabled: true } }, { endSale: true, autoSell: true }],
    ["manual inventory", { inventoryMode: "manual", endDeposit: true, prepareAtStart: true, depositChests: ["guild"] },
      { inventoryMode: "manual", endDeposit: false, prepareAtStart: false, depositChests: [] }],
    ["guild chest tab", { depositChests: ["bank", "guild"], guildChestTab: 3 }, { depositChests: ["bank", "guild"], guildChestTab: 3 }],
    ["manual aggression", { aggression: "manual" }, { aggression: "manual", combatMode: "manual" }],
    ["legacy manual combat", { combatMode: "manual" }, { aggression: "manual", combatMode: "manual" }],
    ["surrender", { aggression: "surrender" }, { aggression: "surrender", combatMode: "auto" }],
    ["camp in camping mode", { travelMode: "camping", campingMapId: "77", campingReactionVariance: 130 }, { travelMode: "camping", campingMapId: "77", campingReactionVariance: 100 }],
    ["combat record", { combat: { enabled: true, posture: "offensive", thinking: "max", monsterLevel: [10, 20], groupSize: [2, 3], excludedMonsterIds: [5, 1], untargetedMonsterIds: [5, 7], minLifePercent: 70, activityOrder: ["combat", "harvest"], healWithConsumables: false, captureArchmonsters: true, challenges: "xp", challengeGiveUp: "early" } },
      { combatEnabled: true, posture: "offensif", combatThinking: "max", combatMonsterLevel: [10, 20], combatGroupSize: [2, 3], combatExcludedMonsterIds: [1, 5], combatUntargetedMonsterIds: [7], combatMinLife: 70, activityOrder: ["combat", "harvest"], combatHeal: false, combatCapture: true, combatCaptureOnce: false, combatChallenges: "xp", combatChallengeGiveUp: "early" }],
    ["sale record", { sale: { enabled: true, excludedResourceTypes: ["b", "a"], lotSizes: [10], marketFloorPercent: 50, pricing: "ambitious", markupPercent: 40, openBags: false, souls: { excludedItemIds: [4], pricing: "patient" } } },
      { autoSell: true, saleExcludedTypes: ["a", "b"], saleLotSizes: [10], saleMarketFloor: 50, salePricing: "ambitious", saleMarkup: 40, openBags: false, openPouches: true,
        saleHouses: [
          { kind: "consumables", excludedItemIds: [], lotSizes: [100, 10], marketFloor: 75, pricing: "fast", markup: 20 },
          { kind: "souls", excludedItemIds: [4], lotSizes: [10, 1], marketFloor: 75, pricing: "patient", markup: 20 },
        ] }],
  ];
  it.each(rows)("%s", (_what, s, expected, scope) => {
    expect(toBotOptions(mergeWithDefaults(s, scope), {}, scope)).toMatchObject(expected);
  });

  const absent: [string, Record<string, unknown>, string][] = [
    ["no guild tab without the guild chest", { guildChestTab: 2 }, "guildChestTab"],
    ["no guild tab in manual inventory", { inventoryMode: "manual", depositChests: ["guild"] }, "guildChestTab"],
    ["no camp outside camping", { campingMapId: "77" }, "campingMapId"],
    ["no camp without a map", { travelMode: "camping" }, "campingMapId"],
    ["no boss capture when off", { dungeonBossCapture: "off" }, "dungeonBossCapture"],
  ];
  it.each(absent)("%s", (_what, s, key) => {
    expect(toBotOptions(mergeWithDefaults(s))).not.toHaveProperty(key);
  });

  it("lays the extra fields over, leaving out those without a value", () => {
    const options = toBotOptions(mergeWithDefaults({}), { debug: true, huntName: "Brâkmar", guildChestTab: null, saveZaap: undefined });
    expect(options).toMatchObject({ debug: true, huntName: "Brâkmar" });
    // a field given without a value is left out: the backend's default applies
    expect(options).not.toHaveProperty("guildChestTab");
    expect(options).not.toHaveProperty("saveZaap");
    expect(withExtra({ a: 1, b: 2 }, { a: null })).toEqual({ b: 2 });
  });

  it("cleans a stored record it is given directly", () => {
    expect(toBotOptions({ loopMode: false, loopCount: 1e12, campingReactionVariance: -9 })).toMatchObject({ loopCount: 25, campingReactionVariance: 0 });
  });
});

describe("launch helpers", () => {
  it("a hunt runs once without combat, with its choices", () => {
    const s = mergeWithDefaults({ huntOnStuck: "ask", huntFinalFight: "manual", huntOpenChest: false }, "hunt");
    expect(toBotOptions(s, huntLaunchOptions(s, { name: "Chasse" }), "hunt")).toMatchObject({
      loopMode: false, loopCount: 0, combatEnabled: false, huntName: "Chasse", huntOnStuck: "ask", huntFinalFight: "manual", huntOpenChest: false,
    });
  });

  it("a hunt's own end choice wins over the defaults read under its map", () => {
    // the launch lays these over the options read under the map id, where no hunt rule is kept
    const own = huntLaunchOptions(mergeWithDefaults({ disconnectOnFinish: true }, "hunt"), { name: "Chasse" });
    expect(withExtra(toBotOptions({}, {}, "hunt"), own)).toMatchObject({ disconnectOnFinish: true });
    expect(huntLaunchOptions(mergeWithDefaults({}, "hunt"), { name: "Chasse" }).disconnectOnFinish).toBe(false);
  });

  const zaap: [string, Record<string, unknown>, number | null, Record<string, unknown>][] = [
    ["free spends nothing", { zaapTourSpending: "free" }, 5000, { transportStrategy: "6", zaapTourPurse: 0 }],
    ["economic spends the kamas", { zaapTourSpending: "economic" }, 5000, { transportStrategy: "6", zaapTourPurse: 5000 }],
    ["balanced", { zaapTourSpending: "balanced" }, 1234.4, { transportStrategy: "3", zaapTourPurse: 1234 }],
    ["unknown kamas", { zaapTourSpending: "balanced" }, null, { zaapTourPurse: 0 }],
  ];
  it.each(zaap)("zaap tour: %s", (_what, stored, kamas, expected) => {
    const s = mergeWithDefaults(stored, "zaap_tour");
    const options = toBotOptions(s, zaapTourLaunchOptions(s, { name: "Tour", kamas }), "zaap_tour");
    expect(options).toMatchObject({ loopMode: false, loopCount: 0, combatEnabled: false, zaapTourName: "Tour", ...expected });
    expect(options).not.toHaveProperty("zaapTourOrder");
  });

  it("a zaap tour with its own order sends it", () => {
    const s = mergeWithDefaults({ zaapTourOrder: [3, 1] }, "zaap_tour");
    expect(zaapTourLaunchOptions(s, { name: "T" }).zaapTourOrder).toEqual([3, 1]);
  });

  it("a dungeon forces combat on and capture off, with its rules", () => {
    const s = mergeWithDefaults({ combat: { enabled: false, captureArchmonsters: true, captureArchmonstersOnce: true }, dungeonOnDefeat: "give_up", dungeonDefeatsTolerated: 0, dungeonBossCapture: "once" }, "dungeon");
    const options = toBotOptions(s, dungeonLaunchOptions(s, { name: "Donjon" }), "dungeon");
    expect(options).toMatchObject({ combatEnabled: true, combatCapture: false, combatCaptureOnce: false, dungeonName: "Donjon", dungeonOnDefeat: "give_up", dungeonDefeatsTolerated: 0, dungeonResetOnGiveUp: false, dungeonBossCapture: "once", loopMode: false, loopCount: 1 });
    expect(options).not.toHaveProperty("dungeonLastRoom");
    const withRoom = mergeWithDefaults({ dungeonLastRoom: 1234 }, "dungeon");
    expect(dungeonLaunchOptions(withRoom, { name: "D" }).dungeonLastRoom).toBe(1234);
  });

  const planned: [boolean, boolean | undefined, boolean][] = [
    [true, true, true],
    [true, false, false],
    [false, true, false],
    [true, undefined, false],
  ];
  it.each(planned)("a planned run: stored disconnect %s, slot %s", (stored, slot, expected) => {
    const base = toBotOptions(mergeWithDefaults({ disconnectOnFinish: stored, loopMode: false, loopCount: 5 }));
    expect(plannedRunOptions(base, { sessionDurationMinutes: 90, sessionUntil: "2026-12-19T12:00:00Z", disconnectOnFinish: slot })).toMatchObject({
      sessionDurationEnabled: true, sessionDurationMinutes: 90, sessionUntil: "2026-12-19T12:00:00Z", loopMode: true, loopCount: 0, disconnectOnFinish: expected,
    });
  });

  const unattended: [string, "phone" | "planned", "sequence" | "hunt" | "dungeon", Record<string, unknown>][] = [
    ["phone sequence", "phone", "sequence", { inventoryMode: "auto", aggression: "fight", combatMode: "auto", huntOnStuck: "ask", dungeonOnDefeat: "ask", huntFinalFight: "manual" }],
    ["phone hunt", "phone", "hunt", { inventoryMode: "auto", aggression: "fight", huntOnStuck: "retry", dungeonOnDefeat: "retry", huntFinalFight: "fight" }],
    ["planned dungeon", "planned", "dungeon", { inventoryMode: "manual", aggression: "manual", combatMode: "manual", huntOnStuck: "retry", dungeonOnDefeat: "retry", huntFinalFight: "fight" }],
    ["planned sequence", "planned", "sequence", { inventoryMode: "manual", aggression: "manual", huntOnStuck: "ask" }],
  ];
  it.each(unattended)("nobody watching: %s", (_what, origin, kind, expected) => {
    const options = { inventoryMode: "manual", aggression: "manual", combatMode: "manual", huntOnStuck: "ask", dungeonOnDefeat: "ask", huntFinalFight: "manual" };
    expect(toUnattendedOptions(options, origin, kind)).toMatchObject(expected);
  });
});

it("never sends null for a field with a default", () => {
  const s = mergeWithDefaults({ sale: null, combat: null, depositChests: null });
  const options = toBotOptions(s, { autoChat: null, discordRelay: undefined });
  for (const key of DEFAULTED) if (key in options) expect(options[key], key).not.toBeNull();
});
