// Reading a received settings entry the way the backend's settings file reader will: a value of
// the wrong type in one entry would make the whole file unreadable later, so each entry is
// checked field by field before it is saved, and an entry that does not read is dropped.

type Check = (v: unknown) => boolean;

const bool: Check = (v) => typeof v === "boolean";
const u32: Check = (v) => typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 4294967295;
const i64: Check = (v) => typeof v === "number" && Number.isSafeInteger(v);
const str: Check = (v) => typeof v === "string";
const any: Check = () => true;
const listOf =
  (item: Check): Check =>
  (v) =>
    Array.isArray(v) && v.every(item);

/** The option profile's fields and their types (unknown fields are ignored by the reader). */
const BOT_OPTIONS: Record<string, Check> = {
  loopMode: bool, loopCount: u32, pausesEnabled: bool, pauseInterval: u32, pauseDuration: u32, pauseRandomVariance: u32,
  pauseDynamic: bool, pauseCloseGame: bool, pauseDurationRange: listOf(u32), pauseIntervalRange: listOf(u32),
  inventoryMode: str, aggression: str, huntFinalFight: str, huntOnStuck: str, huntOpenChest: bool, dungeonOnDefeat: str,
  dungeonDefeatsTolerated: u32, dungeonResetOnGiveUp: bool, dungeonLastRoom: i64, dungeonBossCapture: str, combatMode: str,
  combat: any, harvestEnabled: bool, optimizedPath: bool, disabledMapIds: listOf(str), disabledResourceTypes: listOf(str),
  manualDisabledMapIds: listOf(str), manualEnabledMapIds: listOf(str), sessionDurationEnabled: bool, sessionDurationMinutes: u32,
  disconnectOnFinish: bool, endSale: bool, endDeposit: bool, depositChests: listOf(str), guildChestTab: u32, prepareAtStart: bool,
  autoSell: bool, sale: any, saveZaap: bool, transportStrategy: str, travelMode: str, campingMapId: str, campingReactionVariance: u32,
  zaapTourSpending: str, zaapTourOrder: listOf(i64), zaapTourShowDiscovered: bool,
};

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The first field of an option profile that would not read, or null when it reads. */
export function unreadableBotOption(data: unknown): string | null {
  if (!isObject(data)) return "(entry)";
  for (const [field, value] of Object.entries(data)) {
    const check = BOT_OPTIONS[field];
    if (value !== null && check && !check(value)) return field;
  }
  return null;
}

/** The application entry that travels: the language and the Discord choice. */
export function unreadableAppEntry(data: unknown): string | null {
  if (!isObject(data)) return "(entry)";
  if (data.locale != null && !str(data.locale)) return "locale";
  if (data.discord != null) {
    if (!isObject(data.discord)) return "discord";
    if (data.discord.presenceEnabled != null && !bool(data.discord.presenceEnabled)) return "discord";
  }
  return null;
}
