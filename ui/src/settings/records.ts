// The bot settings of one entity as the UI holds them (`EntitySettings`), the rules that clean
// a stored record on load and every record before it is written, and the pure helpers the
// panels share: pause timing, stop condition, equality, defaults and the map filter.

export type ResourceType = "global" | "sequence" | "circuit" | "circuit_sequence" | "hunt" | "dungeon" | "zaap_tour";
export const ENTITY_SCOPES: readonly ResourceType[] = ["sequence", "circuit", "circuit_sequence", "hunt", "dungeon", "zaap_tour"];

/** The key of one entry wherever pending writes or open editors are tracked. */
export const settingsKey = (type: ResourceType | string, id: string): string => `${type}:${id}`;

/** The stored form (the backend's option profile): only these keys, null read as absent. */
export const STORED_KEYS = [
  "loopMode", "loopCount", "pausesEnabled", "pauseInterval", "pauseDuration", "pauseRandomVariance", "pauseDynamic",
  "pauseCloseGame", "pauseDurationRange", "pauseIntervalRange", "inventoryMode", "aggression", "huntFinalFight",
  "huntOnStuck", "huntOpenChest", "dungeonOnDefeat", "dungeonDefeatsTolerated", "dungeonResetOnGiveUp", "dungeonLastRoom",
  "dungeonBossCapture", "combatMode", "combat", "harvestEnabled", "optimizedPath", "disabledMapIds", "disabledResourceTypes",
  "manualDisabledMapIds", "manualEnabledMapIds", "sessionDurationEnabled", "sessionDurationMinutes", "disconnectOnFinish",
  "endSale", "endDeposit", "depositChests", "guildChestTab", "prepareAtStart", "autoSell", "sale", "saveZaap",
  "transportStrategy", "travelMode", "campingMapId", "campingReactionVariance", "zaapTourSpending", "zaapTourOrder",
  "zaapTourShowDiscovered",
] as const;
export type StoredKey = (typeof STORED_KEYS)[number];
export type StoredSettings = Partial<Record<StoredKey, unknown>>;

/** Read by the load rules, never written: their meaning moved to `aggression` and `sale.enabled`. */
const LEGACY_KEYS: readonly StoredKey[] = ["combatMode", "autoSell"];
export const PAUSE_KEYS = ["pauseDurationRange", "pauseIntervalRange", "pauseInterval", "pauseDuration", "pauseRandomVariance"] as const;

export type Range = [number, number];
export type Aggression = "manual" | "surrender" | "fight";
export type Chest = "havenbag" | "bank" | "guild";
export type Pricing = "fast" | "aligned" | "patient" | "ambitious";
export type LotSize = 1000 | 100 | 10 | 1;

export interface CombatSettings {
  enabled: boolean;
  posture: "preservateur" | "securitaire" | "equilibre" | "offensif" | "fonceur";
  thinking: "fast" | "normal" | "max";
  monsterLevel: Range;
  groupSize: Range;
  minLifePercent: number;
  activityOrder: ["harvest", "combat"] | ["combat", "harvest"];
  healWithConsumables: boolean;
  captureArchmonsters: boolean;
  captureArchmonstersOnce: boolean;
  challenges: "off" | "xp" | "drop";
  challengeGiveUp: "very_late" | "late" | "balanced" | "early" | "very_early";
  excludedMonsterIds: number[];
  untargetedMonsterIds: number[];
}

export interface SaleHouseSettings {
  excludedItemIds: number[];
  lotSizes: LotSize[];
  marketFloorPercent: number;
  pricing: Pricing;
  markupPercent: number;
}

export interface SaleSettings {
  enabled: boolean;
  excludedResourceTypes: string[];
  lotSizes: LotSize[];
  marketFloorPercent: number;
  pricing: Pricing;
  markupPercent: number;
  openBags: boolean;
  openPouches: boolean;
  consumables: SaleHouseSettings;
  souls: SaleHouseSettings;
}

export interface EntitySettings {
  loopMode: boolean;
  loopCount: number;
  sessionDurationEnabled: boolean;
  sessionDurationMinutes: number;
  pausesEnabled: boolean;
  pauseDurationRange: Range;
  pauseIntervalRange: Range;
  pauseDuration: number;
  pauseRandomVariance: number;
  pauseInterval: number;
  pauseDynamic: boolean;
  pauseCloseGame: boolean;
  inventoryMode: "auto" | "manual";
  prepareAtStart: boolean;
  endDeposit: boolean;
  depositChests: Chest[];
  guildChestTab: number;
  endSale: boolean;
  sale: SaleSettings;
  aggression: Aggression;
  combat: CombatSettings;
  harvestEnabled: boolean;
  disabledResourceTypes: string[];
  disabledMapIds: string[];
  manualDisabledMapIds?: string[];
  manualEnabledMapIds?: string[];
  optimizedPath: boolean;
  transportStrategy: "0" | "1" | "2" | "3" | "4" | "5" | "6";
  travelMode: "normal" | "camping";
  campingMapId: string | null;
  campingReactionVariance: number;
  saveZaap: boolean;
  disconnectOnFinish: boolean;
  dungeonBossCapture: "off" | "once" | "always";
  huntFinalFight: "manual" | "fight";
  huntOnStuck: "ask" | "give_up" | "retry";
  huntOpenChest: boolean;
  dungeonOnDefeat: "give_up" | "ask" | "retry";
  dungeonDefeatsTolerated: number;
  dungeonResetOnGiveUp: boolean;
  dungeonLastRoom: number | null;
  zaapTourSpending: "free" | "economic" | "balanced";
  zaapTourOrder: number[] | null;
  zaapTourShowDiscovered: boolean;
}

// ---------------------------------------------------------------------------------------------
// Value rules

export const U32_MAX = 4294967295;
const I64_SAFE = Number.MAX_SAFE_INTEGER;

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (n: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, n));
/** A finite number rounded and clamped, or undefined for anything else. */
export const intIn = (v: unknown, lo: number, hi: number): number | undefined => (isNum(v) ? clamp(Math.round(v), lo, hi) : undefined);
const roundTo = (v: unknown, step: number, lo: number, hi: number): number | undefined =>
  isNum(v) ? clamp(Math.round(v / step) * step, lo, hi) : undefined;
const bool = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const oneOf = <T extends string>(values: readonly T[]) => (v: unknown): T | undefined =>
  typeof v === "string" && (values as readonly string[]).includes(v) ? (v as T) : undefined;

/** Positive integer ids (within the backend's u64 range we can hold exactly), unique, ascending. */
export function idList(v: unknown): number[] {
  if (!Array.isArray(v)) return [];
  const ids = new Set<number>();
  for (const x of v) {
    const n = typeof x === "string" && /^\d+$/.test(x) ? Number(x) : x;
    if (isNum(n) && Number.isInteger(n) && n > 0 && n <= I64_SAFE) ids.add(n);
  }
  return [...ids].sort((a, b) => a - b);
}

/** One map id as the stored text (the decimal digits the bot accepts), or undefined. */
export function mapIdText(v: unknown): string | undefined {
  if (isNum(v) && Number.isInteger(v) && v >= 0 && v <= I64_SAFE) return String(v);
  if (typeof v === "string" && /^\d{1,19}$/.test(v.trim())) return BigInt(v.trim()).toString();
  return undefined;
}

/** Map ids as texts, unique, in ascending numeric order. */
export function mapIdList(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  const ids = new Set<string>();
  for (const x of v) {
    const id = mapIdText(x);
    if (id !== undefined) ids.add(id);
  }
  return [...ids].sort((a, b) => (BigInt(a) < BigInt(b) ? -1 : BigInt(a) > BigInt(b) ? 1 : 0));
}

/** Non-empty texts, unique, sorted. */
function textSet(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return [...new Set(v.filter((x): x is string => typeof x === "string" && x.length > 0))].sort();
}

/** A [min, max] pair of integers within lo..hi; min above max (or anything else) gives undefined. */
function rangeIn(v: unknown, lo: number, hi: number): Range | undefined {
  if (!Array.isArray(v) || v.length !== 2) return undefined;
  const a = intIn(v[0], lo, hi);
  const b = intIn(v[1], lo, hi);
  if (a === undefined || b === undefined || a > b) return undefined;
  return [a, b];
}

const LOT_SIZES: readonly LotSize[] = [1000, 100, 10, 1];
function lotSizes(v: unknown, fallback: LotSize[]): LotSize[] {
  if (!Array.isArray(v)) return [...fallback];
  const chosen = LOT_SIZES.filter((size) => v.includes(size));
  return chosen.length ? chosen : [...fallback];
}

// ---------------------------------------------------------------------------------------------
// Defaults

const PRICINGS: readonly Pricing[] = ["fast", "aligned", "patient", "ambitious"];
const pricing = oneOf(PRICINGS);

export function defaultCombatSettings(): CombatSettings {
  return {
    enabled: false,
    posture: "equilibre",
    thinking: "fast",
    monsterLevel: [150, 200],
    groupSize: [1, 5],
    minLifePercent: 50,
    activityOrder: ["harvest", "combat"],
    healWithConsumables: true,
    captureArchmonsters: false,
    captureArchmonstersOnce: false,
    challenges: "off",
    challengeGiveUp: "balanced",
    excludedMonsterIds: [],
    untargetedMonsterIds: [],
  };
}

/** Dungeons without stored combat think a little longer and keep more life. */
export const defaultDungeonCombatSettings = (): CombatSettings => ({ ...defaultCombatSettings(), thinking: "normal", minLifePercent: 90 });

const defaultHouse = (lots: LotSize[]): SaleHouseSettings => ({ excludedItemIds: [], lotSizes: lots, marketFloorPercent: 75, pricing: "fast", markupPercent: 20 });

export function defaultSaleSettings(): SaleSettings {
  return {
    enabled: false,
    excludedResourceTypes: [],
    lotSizes: [1000, 100],
    marketFloorPercent: 75,
    pricing: "fast",
    markupPercent: 20,
    openBags: true,
    openPouches: true,
    consumables: defaultHouse([100, 10]),
    souls: defaultHouse([10, 1]),
  };
}

/** The loop-count floor of a scope: dungeons may run once. */
export const loopMinimum = (scope?: ResourceType): number => (scope === "dungeon" ? 1 : 2);
export const LOOP_MAX = 25;

export function defaultEntitySettings(scope?: ResourceType): EntitySettings {
  const dungeon = scope === "dungeon";
  return {
    loopMode: !dungeon,
    loopCount: loopMinimum(scope),
    sessionDurationEnabled: false,
    sessionDurationMinutes: 60,
    pausesEnabled: false,
    pauseDurationRange: [5, 20],
    pauseIntervalRange: [1, 1],
    pauseDuration: 13,
    pauseRandomVariance: 60,
    pauseInterval: 1,
    pauseDynamic: true,
    pauseCloseGame: false,
    inventoryMode: "auto",
    prepareAtStart: true,
    endDeposit: false,
    depositChests: ["havenbag", "bank"],
    guildChestTab: 1,
    endSale: false,
    sale: defaultSaleSettings(),
    aggression: "fight",
    combat: dungeon ? defaultDungeonCombatSettings() : defaultCombatSettings(),
    harvestEnabled: true,
    disabledResourceTypes: [],
    disabledMapIds: [],
    optimizedPath: true,
    transportStrategy: "0",
    travelMode: "normal",
    campingMapId: null,
    campingReactionVariance: 20,
    saveZaap: true,
    disconnectOnFinish: false,
    dungeonBossCapture: "off",
    huntFinalFight: "fight",
    huntOnStuck: "retry",
    huntOpenChest: true,
    dungeonOnDefeat: "retry",
    dungeonDefeatsTolerated: 3,
    dungeonResetOnGiveUp: false,
    dungeonLastRoom: null,
    zaapTourSpending: "free",
    zaapTourOrder: null,
    zaapTourShowDiscovered: false,
  };
}

// ---------------------------------------------------------------------------------------------
// Cleaning of the nested records

const LEGACY_POSTURES: Record<string, CombatSettings["posture"]> = { cautious: "securitaire", balanced: "equilibre", offensive: "offensif" };
const posture = oneOf<CombatSettings["posture"]>(["preservateur", "securitaire", "equilibre", "offensif", "fonceur"]);

export function normalizeCombat(v: unknown, base: CombatSettings = defaultCombatSettings()): CombatSettings {
  const c = (v && typeof v === "object" && !Array.isArray(v) ? v : {}) as Record<string, unknown>;
  const order = Array.isArray(c.activityOrder) && c.activityOrder.length === 2 && c.activityOrder.includes("harvest") && c.activityOrder.includes("combat")
    ? ([...c.activityOrder] as CombatSettings["activityOrder"])
    : base.activityOrder;
  const excluded = idList(c.excludedMonsterIds);
  const excludedSet = new Set(excluded);
  return {
    enabled: c.enabled === true,
    posture: posture(c.posture) ?? (typeof c.posture === "string" ? LEGACY_POSTURES[c.posture] : undefined) ?? base.posture,
    thinking: oneOf<CombatSettings["thinking"]>(["fast", "normal", "max"])(c.thinking) ?? base.thinking,
    monsterLevel: rangeIn(c.monsterLevel, 0, U32_MAX) ?? [...base.monsterLevel],
    groupSize: rangeIn(c.groupSize, 1, 8) ?? [...base.groupSize],
    minLifePercent: roundTo(c.minLifePercent, 10, 0, 100) ?? base.minLifePercent,
    activityOrder: [...order] as CombatSettings["activityOrder"],
    healWithConsumables: bool(c.healWithConsumables) ?? base.healWithConsumables,
    captureArchmonsters: bool(c.captureArchmonsters) ?? base.captureArchmonsters,
    captureArchmonstersOnce: bool(c.captureArchmonstersOnce) ?? base.captureArchmonstersOnce,
    challenges: oneOf<CombatSettings["challenges"]>(["off", "xp", "drop"])(c.challenges) ?? base.challenges,
    challengeGiveUp: oneOf<CombatSettings["challengeGiveUp"]>(["very_late", "late", "balanced", "early", "very_early"])(c.challengeGiveUp) ?? base.challengeGiveUp,
    excludedMonsterIds: excluded,
    untargetedMonsterIds: idList(c.untargetedMonsterIds).filter((id) => !excludedSet.has(id)),
  };
}

function normalizeHouse(v: unknown, base: SaleHouseSettings): SaleHouseSettings {
  const h = (v && typeof v === "object" && !Array.isArray(v) ? v : {}) as Record<string, unknown>;
  return {
    excludedItemIds: idList(h.excludedItemIds),
    lotSizes: lotSizes(h.lotSizes, base.lotSizes),
    marketFloorPercent: roundTo(h.marketFloorPercent, 5, 0, 100) ?? base.marketFloorPercent,
    pricing: pricing(h.pricing) ?? base.pricing,
    markupPercent: roundTo(h.markupPercent, 5, 5, 200) ?? base.markupPercent,
  };
}

export function normalizeSale(v: unknown, legacyAutoSell?: unknown): SaleSettings {
  const base = defaultSaleSettings();
  const present = v && typeof v === "object" && !Array.isArray(v);
  const s = (present ? v : {}) as Record<string, unknown>;
  return {
    enabled: present ? s.enabled === true : legacyAutoSell === true,
    excludedResourceTypes: textSet(s.excludedResourceTypes),
    lotSizes: lotSizes(s.lotSizes, base.lotSizes),
    marketFloorPercent: roundTo(s.marketFloorPercent, 5, 0, 100) ?? base.marketFloorPercent,
    pricing: pricing(s.pricing) ?? base.pricing,
    markupPercent: roundTo(s.markupPercent, 5, 5, 200) ?? base.markupPercent,
    openBags: bool(s.openBags) ?? base.openBags,
    openPouches: bool(s.openPouches) ?? base.openPouches,
    consumables: normalizeHouse(s.consumables, base.consumables),
    souls: normalizeHouse(s.souls, base.souls),
  };
}

const CHESTS: readonly Chest[] = ["havenbag", "bank", "guild"];
function depositChests(v: unknown): Chest[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const kept = [...new Set(v.filter((x): x is Chest => (CHESTS as readonly unknown[]).includes(x)))];
  return kept.length ? kept : undefined;
}

const LEGACY_STRATEGIES: Record<string, EntitySettings["transportStrategy"]> = { fastest: "0", fast: "0", balanced: "3", cheapest: "6", economic: "6" };
function transportStrategy(v: unknown): EntitySettings["transportStrategy"] | undefined {
  if (typeof v !== "string") return undefined;
  if (/^[0-6]$/.test(v)) return v as EntitySettings["transportStrategy"];
  return LEGACY_STRATEGIES[v] ?? "0";
}

/** Distinct integer map ids in the given (visiting) order, or null for the automatic order. */
function zaapOrder(v: unknown): number[] | null {
  if (!Array.isArray(v)) return null;
  const seen = new Set<number>();
  for (const x of v) if (isNum(x) && Number.isInteger(x) && Math.abs(x) <= I64_SAFE) seen.add(x);
  return [...seen];
}

// ---------------------------------------------------------------------------------------------
// Pause timing

export const PAUSE_DURATION_CHOICES = [5, 10, 15, 20, 25, 30, 45, 60, 90, 120, 180, 240, 300, 360] as const;
export const PAUSE_INTERVAL_MAX = 20;

/** The mid value and spread the bot receives for a duration range. */
export function pauseMidAndSpread([a, b]: Range): { duration: number; variance: number } {
  return { duration: Math.max(1, Math.round((a + b) / 2)), variance: a + b > 0 ? Math.min(100, Math.round(((b - a) / (a + b)) * 100)) : 0 };
}

/** The duration range of a stored record: its own range when valid, else rebuilt from the legacy pair. */
export function pauseDurationRangeOf(stored: StoredSettings): Range {
  const r = stored.pauseDurationRange;
  if (Array.isArray(r) && r.length === 2 && isNum(r[0]) && isNum(r[1]) && r[0] <= r[1] && r[0] >= 0 && r[0] + r[1] > 0) {
    return [clamp(Math.round(r[0]), 0, U32_MAX), clamp(Math.round(r[1]), 0, U32_MAX)];
  }
  const duration = isNum(stored.pauseDuration) ? stored.pauseDuration : 5;
  const variance = isNum(stored.pauseRandomVariance) ? stored.pauseRandomVariance : 20;
  if ((duration === 5 && variance === 20) || duration < 1) return [5, 20];
  for (let i = 0; i < PAUSE_DURATION_CHOICES.length; i++) {
    for (let j = i; j < PAUSE_DURATION_CHOICES.length; j++) {
      const pair: Range = [PAUSE_DURATION_CHOICES[i], PAUSE_DURATION_CHOICES[j]];
      const mid = pauseMidAndSpread(pair);
      if (mid.duration === duration && mid.variance === variance) return pair;
    }
  }
  const d = Math.round(duration);
  const low = Math.max(0, Math.round(d * (1 - variance / 100)));
  return [low, 2 * d - low];
}

export function pauseIntervalRangeOf(stored: StoredSettings): Range {
  const range = rangeIn(stored.pauseIntervalRange, 1, PAUSE_INTERVAL_MAX);
  if (range) return range;
  const i = intIn(stored.pauseInterval, 1, PAUSE_INTERVAL_MAX) ?? 1;
  return [i, i];
}

/** The five pause-timing fields, always written together. */
export function pauseTimingFields(durationRange: Range, intervalRange: Range) {
  const { duration, variance } = pauseMidAndSpread(durationRange);
  return {
    pauseDurationRange: [...durationRange] as Range,
    pauseIntervalRange: [...intervalRange] as Range,
    pauseDuration: duration,
    pauseRandomVariance: variance,
    pauseInterval: intervalRange[0],
  };
}

// ---------------------------------------------------------------------------------------------
// Stop condition

export type StopMode = "time" | "loops";
export interface StopCondition {
  enabled: boolean;
  mode: StopMode;
}

export function stopConditionOf(s: Pick<EntitySettings, "loopMode" | "sessionDurationEnabled">): StopCondition {
  if (s.sessionDurationEnabled) return { enabled: true, mode: "time" };
  return s.loopMode ? { enabled: false, mode: "loops" } : { enabled: true, mode: "loops" };
}

export function stopConditionFields(stop: StopCondition): Pick<EntitySettings, "loopMode" | "sessionDurationEnabled"> {
  if (!stop.enabled) return { loopMode: true, sessionDurationEnabled: false };
  return stop.mode === "time" ? { loopMode: true, sessionDurationEnabled: true } : { loopMode: false, sessionDurationEnabled: false };
}

// ---------------------------------------------------------------------------------------------
// Merge and stored form

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The stored record with null taken as absent and unknown keys dropped. */
export function storedRecord(v: unknown): StoredSettings {
  const out: StoredSettings = {};
  if (!isObject(v)) return out;
  for (const key of STORED_KEYS) if (v[key] !== undefined && v[key] !== null) out[key] = v[key];
  return out;
}

/** Every field filled and cleaned by the rule of its row; the loop floor and dungeon defaults by scope. */
export function mergeWithDefaults(raw: unknown, scope?: ResourceType): EntitySettings {
  const s = storedRecord(raw);
  const d = defaultEntitySettings(scope);
  const min = loopMinimum(scope);
  const aggression = oneOf<Aggression>(["manual", "surrender", "fight"])(s.aggression) ?? (s.combatMode === "manual" ? "manual" : d.aggression);
  const timing = pauseTimingFields(pauseDurationRangeOf(s), pauseIntervalRangeOf(s));
  const travelMode = s.travelMode === undefined ? d.travelMode : s.travelMode === "camping" ? "camping" : "normal";
  const out: EntitySettings = {
    loopMode: bool(s.loopMode) ?? d.loopMode,
    loopCount: intIn(s.loopCount, min, LOOP_MAX) ?? min,
    sessionDurationEnabled: bool(s.sessionDurationEnabled) ?? d.sessionDurationEnabled,
    sessionDurationMinutes: intIn(s.sessionDurationMinutes, 0, U32_MAX) ?? d.sessionDurationMinutes,
    pausesEnabled: bool(s.pausesEnabled) ?? d.pausesEnabled,
    ...timing,
    pauseDynamic: bool(s.pauseDynamic) ?? d.pauseDynamic,
    pauseCloseGame: bool(s.pauseCloseGame) ?? d.pauseCloseGame,
    inventoryMode: oneOf<EntitySettings["inventoryMode"]>(["auto", "manual"])(s.inventoryMode) ?? d.inventoryMode,
    prepareAtStart: bool(s.prepareAtStart) ?? d.prepareAtStart,
    endDeposit: bool(s.endDeposit) ?? d.endDeposit,
    depositChests: depositChests(s.depositChests) ?? d.depositChests,
    guildChestTab: s.guildChestTab === 1 || s.guildChestTab === 2 || s.guildChestTab === 3 || s.guildChestTab === 4 ? s.guildChestTab : 1,
    endSale: bool(s.endSale) ?? d.endSale,
    sale: normalizeSale(s.sale, s.autoSell),
    aggression,
    combat: s.combat === undefined ? d.combat : normalizeCombat(s.combat),
    harvestEnabled: bool(s.harvestEnabled) ?? d.harvestEnabled,
    disabledResourceTypes: textSet(s.disabledResourceTypes),
    disabledMapIds: mapIdList(s.disabledMapIds),
    optimizedPath: bool(s.optimizedPath) ?? d.optimizedPath,
    transportStrategy: transportStrategy(s.transportStrategy) ?? d.transportStrategy,
    travelMode,
    campingMapId: mapIdText(s.campingMapId) ?? null,
    campingReactionVariance: intIn(s.campingReactionVariance, 0, 100) ?? d.campingReactionVariance,
    saveZaap: bool(s.saveZaap) ?? d.saveZaap,
    disconnectOnFinish: bool(s.disconnectOnFinish) ?? d.disconnectOnFinish,
    dungeonBossCapture: s.dungeonBossCapture === undefined ? d.dungeonBossCapture : (oneOf<EntitySettings["dungeonBossCapture"]>(["off", "once", "always"])(s.dungeonBossCapture) ?? "off"),
    huntFinalFight: oneOf<EntitySettings["huntFinalFight"]>(["manual", "fight"])(s.huntFinalFight) ?? d.huntFinalFight,
    huntOnStuck: oneOf<EntitySettings["huntOnStuck"]>(["ask", "give_up", "retry"])(s.huntOnStuck) ?? d.huntOnStuck,
    huntOpenChest: bool(s.huntOpenChest) ?? d.huntOpenChest,
    dungeonOnDefeat: oneOf<EntitySettings["dungeonOnDefeat"]>(["give_up", "ask", "retry"])(s.dungeonOnDefeat) ?? d.dungeonOnDefeat,
    dungeonDefeatsTolerated: s.dungeonDefeatsTolerated === 0 ? 0 : (intIn(s.dungeonDefeatsTolerated, 1, 15) ?? d.dungeonDefeatsTolerated),
    dungeonResetOnGiveUp: bool(s.dungeonResetOnGiveUp) ?? d.dungeonResetOnGiveUp,
    dungeonLastRoom: isNum(s.dungeonLastRoom) && Number.isInteger(s.dungeonLastRoom) && Math.abs(s.dungeonLastRoom) <= I64_SAFE ? s.dungeonLastRoom : null,
    zaapTourSpending: oneOf<EntitySettings["zaapTourSpending"]>(["free", "economic", "balanced"])(s.zaapTourSpending) ?? d.zaapTourSpending,
    zaapTourOrder: zaapOrder(s.zaapTourOrder),
    zaapTourShowDiscovered: bool(s.zaapTourShowDiscovered) ?? d.zaapTourShowDiscovered,
  };
  if (s.manualDisabledMapIds !== undefined) out.manualDisabledMapIds = mapIdList(s.manualDisabledMapIds);
  if (s.manualEnabledMapIds !== undefined) out.manualEnabledMapIds = mapIdList(s.manualEnabledMapIds);
  return out;
}

/** The fields a scope's entry never holds. */
function fieldsLeftOut(scope: ResourceType): readonly StoredKey[] {
  if (scope === "sequence") return ["optimizedPath"];
  if (scope === "circuit_sequence") return ["optimizedPath", "travelMode", "campingMapId", "campingReactionVariance"];
  return [];
}

/** The complete stored record of a panel's settings, in the stored form of `scope`. */
export function toStoredSettings(s: EntitySettings, scope: ResourceType): StoredSettings {
  const out: StoredSettings = {};
  for (const key of STORED_KEYS) {
    if ((LEGACY_KEYS as readonly string[]).includes(key)) continue;
    const value = (s as unknown as Record<string, unknown>)[key];
    if (value !== undefined && value !== null) out[key] = structuredClone(value);
  }
  Object.assign(out, pauseTimingFields(s.pauseDurationRange, s.pauseIntervalRange));
  if (scope === "sequence" || scope === "circuit_sequence") out.transportStrategy = "0";
  for (const key of fieldsLeftOut(scope)) delete out[key];
  return cleanStoredRecord(out, scope);
}

/**
 * Cleans an outgoing record (whole or partial: a panel, a phone patch, an initial write) by the
 * row rules before `save_settings`: only the stored keys, each present field cleaned, the five
 * pause fields together, the legacy fields turned into their current form and left out.
 */
export function cleanStoredRecord(raw: unknown, scope?: ResourceType): StoredSettings {
  const s = storedRecord(raw);
  const merged = mergeWithDefaults(s, scope);
  const out: StoredSettings = {};
  for (const key of STORED_KEYS) {
    if (s[key] === undefined || (LEGACY_KEYS as readonly string[]).includes(key)) continue;
    out[key] = structuredClone((merged as unknown as Record<string, unknown>)[key]);
  }
  if (PAUSE_KEYS.some((k) => s[k] !== undefined)) Object.assign(out, pauseTimingFields(merged.pauseDurationRange, merged.pauseIntervalRange));
  if (s.aggression === undefined && s.combatMode === "manual") out.aggression = "manual";
  if (s.sale === undefined && s.autoSell !== undefined) out.sale = merged.sale;
  // an unset camp stays unset (null is how the stored form says "absent")
  if (out.campingMapId === null) delete out.campingMapId;
  if (out.dungeonLastRoom === null) delete out.dungeonLastRoom;
  if (out.zaapTourOrder === null) delete out.zaapTourOrder;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Equality and defaults

/** The normalised stored content that decides equality: the camp only counts in camping mode. */
function comparable(s: EntitySettings): Record<string, unknown> {
  const out = { ...s } as Record<string, unknown>;
  if (s.travelMode !== "camping") delete out.campingMapId;
  return out;
}

const canonical = (v: unknown): string =>
  JSON.stringify(v, (_k, value) => (isObject(value) ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, value[k]])) : value));

/** Whether two records store the same settings (both are normalised; id lists compare as sets). */
export function sameStoredSettings(a: unknown, b: unknown, scope?: ResourceType): boolean {
  return canonical(comparable(mergeWithDefaults(a, scope))) === canonical(comparable(mergeWithDefaults(b, scope)));
}

/** The initial entry of a sequence whose world is not the main world. */
export const sequenceWorldDefaults = (): StoredSettings => ({ harvestEnabled: true, combat: { ...defaultCombatSettings(), enabled: true } });
export const isMainWorld = (world: unknown): boolean => world === undefined || world === null || Number(world) === 1;

/** Whether the settings are the scope's defaults (with the initial entry of a sequence outside the main world). */
export function isDefaultSettings(settings: unknown, scope?: ResourceType, world?: unknown): boolean {
  const s = mergeWithDefaults(settings, scope);
  const base = mergeWithDefaults(scope === "sequence" && !isMainWorld(world) ? sequenceWorldDefaults() : {}, scope);
  if (s.loopMode) base.loopCount = s.loopCount;
  if (!s.sessionDurationEnabled) base.sessionDurationMinutes = s.sessionDurationMinutes;
  const a = comparable(s);
  const b = comparable(base);
  delete a.manualDisabledMapIds;
  delete a.manualEnabledMapIds;
  delete b.manualDisabledMapIds;
  delete b.manualEnabledMapIds;
  return canonical(a) === canonical(b) && !(s.manualDisabledMapIds?.length || s.manualEnabledMapIds?.length);
}

// ---------------------------------------------------------------------------------------------
// The dungeon panel's form, hunt options and zaap-tour options

export interface EntitySettingsForm {
  sessionEnabled: boolean;
  sessionStopMode: StopMode;
  sessionDurationMinutes: number;
  loopCount: number;
  pausesEnabled: boolean;
  pauseDurationRange: Range;
  pauseIntervalRange: Range;
  pauseDynamic: boolean;
  pauseCloseGame: boolean;
  inventoryMode: EntitySettings["inventoryMode"];
  prepareAtStart: boolean;
  endDeposit: boolean;
  depositChests: Chest[];
  guildChestTab: number;
  endSale: boolean;
  sale: Omit<SaleSettings, "excludedResourceTypes"> & { excludedResourceTypes: Set<string> };
  combat: Omit<CombatSettings, "excludedMonsterIds" | "untargetedMonsterIds"> & { excludedMonsterIds: Set<number>; untargetedMonsterIds: Set<number> };
  harvestEnabled: boolean;
  disabledResourceTypes: Set<string>;
  disconnectOnFinish: boolean;
  aggressionChoice?: Aggression;
}

export function toEntitySettingsForm(raw: unknown, scope: ResourceType = "dungeon"): EntitySettingsForm {
  const stored = storedRecord(raw);
  const s = mergeWithDefaults(stored, scope);
  const stop = stopConditionOf(s);
  const form: EntitySettingsForm = {
    sessionEnabled: stop.enabled,
    sessionStopMode: stop.mode,
    sessionDurationMinutes: s.sessionDurationMinutes,
    loopCount: s.loopCount,
    pausesEnabled: s.pausesEnabled,
    pauseDurationRange: s.pauseDurationRange,
    pauseIntervalRange: s.pauseIntervalRange,
    pauseDynamic: s.pauseDynamic,
    pauseCloseGame: s.pauseCloseGame,
    inventoryMode: s.inventoryMode,
    prepareAtStart: s.prepareAtStart,
    endDeposit: s.endDeposit,
    depositChests: s.depositChests,
    guildChestTab: s.guildChestTab,
    endSale: s.endSale,
    sale: { ...s.sale, excludedResourceTypes: new Set(s.sale.excludedResourceTypes) },
    combat: { ...s.combat, excludedMonsterIds: new Set(s.combat.excludedMonsterIds), untargetedMonsterIds: new Set(s.combat.untargetedMonsterIds) },
    harvestEnabled: s.harvestEnabled,
    disabledResourceTypes: new Set(s.disabledResourceTypes),
    disconnectOnFinish: s.disconnectOnFinish,
  };
  const choice = oneOf<Aggression>(["manual", "surrender", "fight"])(stored.aggression) ?? (stored.combatMode === "manual" ? "manual" : undefined);
  if (choice) form.aggressionChoice = choice;
  return form;
}

/** The stored fields of a form: the stop condition, the five pause fields, lists for sets; no choice, no `aggression`. */
export function fromEntitySettingsForm(form: EntitySettingsForm, scope: ResourceType = "dungeon"): StoredSettings {
  const out: StoredSettings = {
    ...stopConditionFields({ enabled: form.sessionEnabled, mode: form.sessionStopMode }),
    loopCount: form.loopCount,
    sessionDurationMinutes: form.sessionDurationMinutes,
    pausesEnabled: form.pausesEnabled,
    ...pauseTimingFields(form.pauseDurationRange, form.pauseIntervalRange),
    pauseDynamic: form.pauseDynamic,
    pauseCloseGame: form.pauseCloseGame,
    inventoryMode: form.inventoryMode,
    prepareAtStart: form.prepareAtStart,
    endDeposit: form.endDeposit,
    depositChests: [...form.depositChests],
    guildChestTab: form.guildChestTab,
    endSale: form.endSale,
    sale: { ...form.sale, excludedResourceTypes: [...form.sale.excludedResourceTypes] },
    combat: { ...form.combat, excludedMonsterIds: [...form.combat.excludedMonsterIds], untargetedMonsterIds: [...form.combat.untargetedMonsterIds] },
    harvestEnabled: form.harvestEnabled,
    disabledResourceTypes: [...form.disabledResourceTypes],
    disconnectOnFinish: form.disconnectOnFinish,
  };
  if (form.aggressionChoice) out.aggression = form.aggressionChoice;
  return cleanStoredRecord(out, scope);
}

export interface HuntOptions {
  aggression: Aggression;
  finalFight: EntitySettings["huntFinalFight"];
  onStuck: EntitySettings["huntOnStuck"];
  openChest: boolean;
  disconnectOnFinish: boolean;
}

export function huntOptionsOf(raw: unknown): HuntOptions {
  const s = mergeWithDefaults(raw, "hunt");
  return { aggression: s.aggression, finalFight: s.huntFinalFight, onStuck: s.huntOnStuck, openChest: s.huntOpenChest, disconnectOnFinish: s.disconnectOnFinish };
}

/** A hunt save writes only these fields. */
export function huntOptionsToStored(o: HuntOptions): StoredSettings {
  return cleanStoredRecord(
    { aggression: o.aggression, huntFinalFight: o.finalFight, huntOnStuck: o.onStuck, huntOpenChest: o.openChest, disconnectOnFinish: o.disconnectOnFinish },
    "hunt",
  );
}

export interface ZaapTourOptions {
  spending: EntitySettings["zaapTourSpending"];
  aggression?: Aggression;
  disconnectOnFinish: boolean;
  order: number[] | null;
  showDiscovered: boolean;
}

export function zaapTourOptionsOf(raw: unknown): ZaapTourOptions {
  const stored = storedRecord(raw);
  const s = mergeWithDefaults(stored, "zaap_tour");
  const out: ZaapTourOptions = { spending: s.zaapTourSpending, disconnectOnFinish: s.disconnectOnFinish, order: s.zaapTourOrder, showDiscovered: s.zaapTourShowDiscovered };
  if (stored.aggression !== undefined) out.aggression = s.aggression;
  return out;
}

/** A zaap-tour save writes only these fields (the order left out while automatic). */
export function zaapTourOptionsToStored(o: ZaapTourOptions): StoredSettings {
  const record: StoredSettings = { zaapTourSpending: o.spending, disconnectOnFinish: o.disconnectOnFinish, zaapTourOrder: o.order, zaapTourShowDiscovered: o.showDiscovered };
  if (o.aggression) record.aggression = o.aggression;
  return cleanStoredRecord(record, "zaap_tour");
}

// ---------------------------------------------------------------------------------------------
// Map filter (pure: the caller gives the maps of the sequence and what is known of them)

export interface MapActivity {
  mapId: string;
  /** Resource types that can be harvested there; null or absent while unknown. */
  resourceTypes?: readonly string[] | null;
  /** Monsters living there; null or absent while the fauna is not known yet. */
  monsterIds?: readonly number[] | null;
}

type FilterSettings = Pick<EntitySettings, "harvestEnabled" | "disabledResourceTypes" | "combat" | "travelMode" | "campingMapId" | "disabledMapIds" | "manualDisabledMapIds" | "manualEnabledMapIds">;

export function mapHasActivity(map: MapActivity, s: Pick<FilterSettings, "harvestEnabled" | "disabledResourceTypes" | "combat">): boolean {
  const disabledTypes = new Set(s.disabledResourceTypes);
  const harvest = s.harvestEnabled && (!map.resourceTypes || map.resourceTypes.some((t) => !disabledTypes.has(t)));
  if (harvest) return true;
  if (!s.combat.enabled) return false;
  if (!map.monsterIds) return true;
  const skipped = new Set([...s.combat.excludedMonsterIds, ...s.combat.untargetedMonsterIds]);
  return map.monsterIds.some((id) => !skipped.has(id));
}

/** The effective filter: the manual gestures plus the maps left without activity. */
export function effectiveDisabledMapIds(s: FilterSettings, maps: readonly MapActivity[]): string[] {
  if (s.travelMode === "camping") return mapIdList(maps.map((m) => m.mapId).filter((id) => id !== s.campingMapId));
  const enabled = new Set(s.manualEnabledMapIds ?? []);
  const idle = maps.filter((m) => !mapHasActivity(m, s) && !enabled.has(mapIdText(m.mapId) ?? m.mapId)).map((m) => m.mapId);
  return mapIdList([...(s.manualDisabledMapIds ?? []), ...idle]);
}

/** The manual lists of an older entry that stored only the effective filter; null while they cannot be rebuilt yet. */
export function rebuildManualLists(s: FilterSettings, maps: readonly MapActivity[]): { manualDisabledMapIds: string[]; manualEnabledMapIds: string[] } | null {
  if (s.manualDisabledMapIds && s.manualEnabledMapIds) return { manualDisabledMapIds: s.manualDisabledMapIds, manualEnabledMapIds: s.manualEnabledMapIds };
  if (s.combat.enabled && maps.some((m) => !m.monsterIds)) return null;
  const stored = new Set(s.disabledMapIds);
  const ids = maps.map((m) => mapIdText(m.mapId) ?? m.mapId);
  if (!s.harvestEnabled && ids.length > 0 && ids.every((id) => stored.has(id))) return { manualDisabledMapIds: [], manualEnabledMapIds: [] };
  const idle = new Set(maps.filter((m) => !mapHasActivity(m, s)).map((m) => mapIdText(m.mapId) ?? m.mapId));
  return { manualDisabledMapIds: s.disabledMapIds.filter((id) => !idle.has(id)), manualEnabledMapIds: [] };
}

/** One click on a map of the filter: the new manual lists and the effective filter. */
export function toggleMap(s: FilterSettings, map: MapActivity, maps: readonly MapActivity[]): Pick<EntitySettings, "disabledMapIds"> & { manualDisabledMapIds: string[]; manualEnabledMapIds: string[] } {
  const lists = rebuildManualLists(s, maps) ?? { manualDisabledMapIds: s.manualDisabledMapIds ?? [], manualEnabledMapIds: s.manualEnabledMapIds ?? [] };
  const id = mapIdText(map.mapId) ?? map.mapId;
  const disabledNow = effectiveDisabledMapIds({ ...s, ...lists }, maps).includes(id);
  let manualDisabled = lists.manualDisabledMapIds.filter((x) => x !== id);
  let manualEnabled = lists.manualEnabledMapIds.filter((x) => x !== id);
  if (disabledNow) {
    if (!mapHasActivity(map, s)) manualEnabled = [...manualEnabled, id];
  } else {
    manualDisabled = [...manualDisabled, id];
  }
  manualDisabled = mapIdList(manualDisabled);
  manualEnabled = mapIdList(manualEnabled);
  const next = { ...s, manualDisabledMapIds: manualDisabled, manualEnabledMapIds: manualEnabled };
  return { manualDisabledMapIds: manualDisabled, manualEnabledMapIds: manualEnabled, disabledMapIds: effectiveDisabledMapIds(next, maps) };
}
