// The option record of one bot run (`bot_start`'s `options`) built from an entity's settings,
// and the fields each kind of launch lays over it. A field without a value is left out, never
// sent as null: the backend refuses null for the fields that have a default.
import { LOOP_MAX, intIn, loopMinimum, mergeWithDefaults, pauseMidAndSpread, type EntitySettings, type ResourceType, type SaleHouseSettings } from "./records";

export type BotStartOptions = Record<string, unknown>;

/** The fields `bot_start` cannot do without. */
export const REQUIRED_BOT_OPTION_KEYS = [
  "loopMode", "debug", "pauseEvery", "pauseDuration", "combatMode", "inventoryMode", "disabledMapIds",
  "disabledResourceTypes", "harvestEnabled", "sessionDurationEnabled", "sessionDurationMinutes", "loopCount",
] as const;

const house = (kind: "consumables" | "souls", h: SaleHouseSettings) => ({
  kind,
  excludedItemIds: [...h.excludedItemIds],
  lotSizes: [...h.lotSizes],
  marketFloor: h.marketFloorPercent,
  pricing: h.pricing,
  markup: h.markupPercent,
});

/** Lays `extra` over `base`, leaving out every field without a value. */
export function withExtra(base: BotStartOptions, extra: BotStartOptions = {}): BotStartOptions {
  const out: BotStartOptions = { ...base };
  for (const [key, value] of Object.entries(extra)) {
    if (value === undefined || value === null) delete out[key];
    else out[key] = value;
  }
  return out;
}

/**
 * The options of a run from the entity's settings (a merged `EntitySettings`, or a stored record
 * that is merged first), with the caller's `extra` fields laid over them.
 */
export function toBotOptions(input: EntitySettings | Record<string, unknown>, extra: BotStartOptions = {}, scope?: ResourceType): BotStartOptions {
  // a stored record, or settings that skipped the cleaning, go through the row rules first
  const s = mergeWithDefaults(input, scope);
  const manualInventory = s.inventoryMode === "manual";
  const pauses = s.pausesEnabled ? pauseMidAndSpread(s.pauseDurationRange) : { duration: 0, variance: 0 };
  const c = s.combat;
  const out: BotStartOptions = {
    loopMode: s.loopMode,
    // the floor is the scope's when known; without it a dungeon's single loop must stay one
    loopCount: s.loopMode ? 0 : (intIn((input as Record<string, unknown>).loopCount, scope ? loopMinimum(scope) : 1, LOOP_MAX) ?? s.loopCount),
    debug: false,
    disconnectOnFinish: s.disconnectOnFinish,
    endSale: s.endSale && s.sale.enabled,
    endDeposit: manualInventory ? false : s.endDeposit,
    prepareAtStart: manualInventory ? false : s.prepareAtStart,
    depositChests: manualInventory ? [] : [...s.depositChests],
    autoSell: s.sale.enabled,
    saleExcludedTypes: [...s.sale.excludedResourceTypes],
    saleLotSizes: [...s.sale.lotSizes],
    saleMarketFloor: s.sale.marketFloorPercent,
    salePricing: s.sale.pricing,
    saleMarkup: s.sale.markupPercent,
    saleHouses: [house("consumables", s.sale.consumables), house("souls", s.sale.souls)],
    openBags: s.sale.openBags,
    openPouches: s.sale.openPouches,
    pauseEvery: s.pausesEnabled ? s.pauseIntervalRange[0] : 0,
    pauseEveryMax: s.pausesEnabled ? s.pauseIntervalRange[1] : 0,
    pauseDuration: pauses.duration,
    pauseRandomVariance: pauses.variance,
    pauseDynamic: s.pauseDynamic === true,
    pauseCloseGame: s.pauseCloseGame === true,
    aggression: s.aggression,
    combatMode: s.aggression === "manual" ? "manual" : "auto",
    combatEnabled: c.enabled,
    posture: c.posture,
    combatThinking: c.thinking,
    combatMonsterLevel: [...c.monsterLevel],
    combatGroupSize: [...c.groupSize],
    combatUntargetedMonsterIds: [...c.untargetedMonsterIds],
    combatExcludedMonsterIds: [...c.excludedMonsterIds],
    combatMinLife: c.minLifePercent,
    activityOrder: [...c.activityOrder],
    combatHeal: c.healWithConsumables,
    combatCapture: c.captureArchmonsters,
    combatCaptureOnce: c.captureArchmonstersOnce,
    combatChallenges: c.challenges,
    combatChallengeGiveUp: c.challengeGiveUp,
    inventoryMode: s.inventoryMode,
    disabledMapIds: [...s.disabledMapIds],
    disabledResourceTypes: [...s.disabledResourceTypes],
    harvestEnabled: s.harvestEnabled,
    saveZaap: s.saveZaap,
    transportStrategy: s.transportStrategy,
    sessionDurationEnabled: s.sessionDurationEnabled,
    sessionDurationMinutes: s.sessionDurationMinutes,
    travelMode: s.travelMode,
    campingReactionVariance: intIn(s.campingReactionVariance, 0, 100) ?? 20,
  };
  if (!manualInventory && s.depositChests.includes("guild")) out.guildChestTab = s.guildChestTab;
  if (s.travelMode === "camping" && s.campingMapId) out.campingMapId = s.campingMapId;
  if (s.dungeonBossCapture !== "off") out.dungeonBossCapture = s.dungeonBossCapture;
  return withExtra(out, extra);
}

/** A treasure hunt: one run without loops nor combat of its own, with the hunt's choices. */
export function huntLaunchOptions(settings: EntitySettings, hunt: { name: string }): BotStartOptions {
  return {
    loopMode: false,
    loopCount: 0,
    combatEnabled: false,
    huntFinalFight: settings.huntFinalFight,
    huntName: hunt.name,
    huntOnStuck: settings.huntOnStuck,
    huntOpenChest: settings.huntOpenChest,
    disconnectOnFinish: settings.disconnectOnFinish === true,
  };
}

/** The route strategy a zaap tour's spending asks for. */
export const zaapTourStrategy = (spending: EntitySettings["zaapTourSpending"]): "3" | "6" => (spending === "balanced" ? "3" : "6");

/** A zaap tour: the visiting order (none = automatic), and the kamas the tour may spend. */
export function zaapTourLaunchOptions(settings: Pick<EntitySettings, "zaapTourSpending" | "zaapTourOrder">, tour: { name: string; kamas?: number | null; order?: readonly number[] | null }): BotStartOptions {
  const order = tour.order ?? settings.zaapTourOrder;
  const kamas = typeof tour.kamas === "number" && Number.isFinite(tour.kamas) ? Math.max(0, Math.round(tour.kamas)) : 0;
  return {
    loopMode: false,
    loopCount: 0,
    combatEnabled: false,
    zaapTourName: tour.name,
    zaapTourOrder: order ? [...order] : undefined,
    zaapTourPurse: settings.zaapTourSpending === "free" ? 0 : kamas,
    transportStrategy: zaapTourStrategy(settings.zaapTourSpending),
  };
}

/** A dungeon: combat forced on, archmonster capture off, and the dungeon's rules. */
export function dungeonLaunchOptions(settings: EntitySettings, dungeon: { name: string }): BotStartOptions {
  return {
    combatEnabled: true,
    combatCapture: false,
    combatCaptureOnce: false,
    dungeonName: dungeon.name,
    dungeonOnDefeat: settings.dungeonOnDefeat,
    dungeonDefeatsTolerated: settings.dungeonDefeatsTolerated,
    dungeonResetOnGiveUp: settings.dungeonResetOnGiveUp,
    dungeonLastRoom: settings.dungeonLastRoom ?? undefined,
  };
}

export interface PlannedSlot {
  /** Minutes the slot lasts from the start. */
  sessionDurationMinutes: number;
  /** The end of the slot, as the bot reads it. */
  sessionUntil: string;
  /** Whether the slot asks to close the game at its end. */
  disconnectOnFinish?: boolean;
}

/** A planned run: it loops until the slot ends, and closes the game only when the slot asks too. */
export function plannedRunOptions(options: BotStartOptions, slot: PlannedSlot): BotStartOptions {
  return withExtra(options, {
    sessionDurationEnabled: true,
    sessionDurationMinutes: intIn(slot.sessionDurationMinutes, 0, 4294967295) ?? 0,
    sessionUntil: slot.sessionUntil,
    loopMode: true,
    loopCount: 0,
    disconnectOnFinish: options.disconnectOnFinish === true && slot.disconnectOnFinish === true,
  });
}

export type RunKind = "sequence" | "circuit" | "dungeon" | "hunt" | "zaapTour";

/**
 * A run nobody watches must not wait for an answer: from the phone the inventory is handled and
 * manual fights become fights; for hunts and dungeons (phone or planning) no question is asked.
 */
export function toUnattendedOptions(options: BotStartOptions, origin: "phone" | "planned", kind: RunKind): BotStartOptions {
  const out = { ...options };
  if (origin === "phone") {
    out.inventoryMode = "auto";
    if (out.aggression === "manual") {
      out.aggression = "fight";
      out.combatMode = "auto";
    }
  }
  if (kind === "hunt" || kind === "dungeon") {
    if (out.huntOnStuck === "ask") out.huntOnStuck = "retry";
    if (out.dungeonOnDefeat === "ask") out.dungeonOnDefeat = "retry";
    if (out.huntFinalFight === "manual") out.huntFinalFight = "fight";
  }
  return out;
}
