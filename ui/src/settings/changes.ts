// The journal of settings changes: which labels changed between two records of one entry, and
// the texts that name a scope. The panels reuse the label tables for their own headings.
import { t } from "../i18n";
import { emitJournalEvent, journalComposers } from "../journal/emit";
import { mergeWithDefaults, zaapTourOptionsOf, type EntitySettings, type ResourceType, type ZaapTourOptions } from "./records";

/** The label of each compared field of an entity's settings (several fields may share one). */
export const BOT_SETTING_LABEL_KEYS: Record<keyof EntitySettings | `zaap.${keyof ZaapTourOptions}`, string> = {
  loopMode: "settingsLabels.bot.stop",
  loopCount: "settingsLabels.bot.stop",
  sessionDurationEnabled: "settingsLabels.bot.stop",
  sessionDurationMinutes: "settingsLabels.bot.stop",
  pausesEnabled: "settingsLabels.bot.pauses",
  pauseDurationRange: "settingsLabels.bot.pauses",
  pauseIntervalRange: "settingsLabels.bot.pauses",
  pauseDuration: "settingsLabels.bot.pauses",
  pauseRandomVariance: "settingsLabels.bot.pauses",
  pauseInterval: "settingsLabels.bot.pauses",
  pauseDynamic: "settingsLabels.bot.pauseBehavior",
  pauseCloseGame: "settingsLabels.bot.pauseBehavior",
  inventoryMode: "settingsLabels.bot.inventory",
  prepareAtStart: "settingsLabels.bot.prepareAtStart",
  endDeposit: "settingsLabels.bot.endDeposit",
  depositChests: "settingsLabels.bot.chests",
  guildChestTab: "settingsLabels.bot.chests",
  endSale: "settingsLabels.bot.endSale",
  sale: "settingsLabels.bot.sale",
  aggression: "settingsLabels.bot.aggression",
  combat: "settingsLabels.bot.combat",
  harvestEnabled: "settingsLabels.bot.harvest",
  disabledResourceTypes: "settingsLabels.bot.resourceTypes",
  disabledMapIds: "settingsLabels.bot.maps",
  manualDisabledMapIds: "settingsLabels.bot.maps",
  manualEnabledMapIds: "settingsLabels.bot.maps",
  optimizedPath: "settingsLabels.bot.optimizedPath",
  transportStrategy: "settingsLabels.bot.transportStrategy",
  travelMode: "settingsLabels.bot.travel",
  campingMapId: "settingsLabels.bot.travel",
  campingReactionVariance: "settingsLabels.bot.travel",
  saveZaap: "settingsLabels.bot.saveZaap",
  disconnectOnFinish: "settingsLabels.bot.disconnect",
  dungeonBossCapture: "settingsLabels.bot.bossCapture",
  huntFinalFight: "settingsLabels.bot.finalFight",
  huntOnStuck: "settingsLabels.bot.onStuck",
  huntOpenChest: "settingsLabels.bot.openChest",
  dungeonOnDefeat: "settingsLabels.bot.onDefeat",
  dungeonDefeatsTolerated: "settingsLabels.bot.onDefeat",
  dungeonResetOnGiveUp: "settingsLabels.bot.resetOnGiveUp",
  dungeonLastRoom: "settingsLabels.bot.lastRoom",
  zaapTourSpending: "settingsLabels.bot.spending",
  zaapTourOrder: "settingsLabels.bot.order",
  zaapTourShowDiscovered: "settingsLabels.bot.showDiscovered",
  "zaap.spending": "settingsLabels.bot.spending",
  "zaap.aggression": "settingsLabels.bot.aggression",
  "zaap.disconnectOnFinish": "settingsLabels.bot.disconnect",
  "zaap.order": "settingsLabels.bot.order",
  "zaap.showDiscovered": "settingsLabels.bot.showDiscovered",
};

/** The application settings sections that the journal names; `dofusSync` is the application's own. */
export const APP_SETTING_SECTION_LABEL_KEYS = {
  display: "settingsLabels.app.display",
  navigation: "settingsLabels.app.navigation",
  schedule: "settingsLabels.app.schedule",
  discord: "settingsLabels.app.discord",
  dofusRestore: "settingsLabels.app.dofusRestore",
} as const;

// Not compared: the user's map gestures and the zaap order are recorded elsewhere, and the legacy
// pause fields follow the ranges.
const NOT_COMPARED = new Set(["manualDisabledMapIds", "manualEnabledMapIds", "zaapTourOrder", "zaap.order", "pauseDuration", "pauseRandomVariance", "pauseInterval"]);

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The label keys of the fields that differ between two stored records of one entry, each once. */
export function changedSettingLabels(previous: unknown, next: unknown, scope: ResourceType): string[] {
  const pairs: [string, unknown, unknown][] = [];
  if (scope === "zaap_tour") {
    const a = zaapTourOptionsOf(previous) as unknown as Record<string, unknown>;
    const b = zaapTourOptionsOf(next) as unknown as Record<string, unknown>;
    // an aggression never stored reads as the default one
    const fill = (o: Record<string, unknown>): Record<string, unknown> => ({ ...o, aggression: o.aggression ?? "fight" });
    const [fa, fb] = [fill(a), fill(b)];
    for (const key of Object.keys(fa)) pairs.push([`zaap.${key}`, fa[key], fb[key]]);
  } else {
    const a = mergeWithDefaults(previous, scope) as unknown as Record<string, unknown>;
    const b = mergeWithDefaults(next, scope) as unknown as Record<string, unknown>;
    for (const key of Object.keys(b)) pairs.push([key, a[key], b[key]]);
  }
  const labels: string[] = [];
  for (const [key, a, b] of pairs) {
    if (NOT_COMPARED.has(key) || same(a, b)) continue;
    const label = (BOT_SETTING_LABEL_KEYS as Record<string, string>)[key];
    if (label && !labels.includes(label)) labels.push(label);
  }
  return labels;
}

/** The text key naming a scope in the journal (circuit members read as their sequence). */
export function scopeLabelKey(scope: ResourceType | "app"): string {
  switch (scope) {
    case "global":
      return "journal.scopeGlobal";
    case "app":
      return "journal.scopeApp";
    case "circuit":
      return "journal.scopeCircuit";
    case "hunt":
      return "journal.scopeHunt";
    case "dungeon":
      return "journal.scopeDungeon";
    case "zaap_tour":
      return "journal.scopeZaapTour";
    default:
      return "journal.scopeSequence";
  }
}

const labelTexts = (keys: readonly string[]): string => keys.map((k) => t(k)).join(", ");

// The scope is named when the entry is shown, so it follows the interface language.
journalComposers.botSettingsChanged = (p) => t("journal.botSettingsChanged", { scope: t(String(p.scopeKey ?? "journal.scopeGlobal"), { name: p.name ?? "" }) });
journalComposers.appSettingsChanged = (p) => t("journal.appSettingsChanged", { sections: labelTexts(Array.isArray(p.sections) ? (p.sections as string[]) : []) });

/** Writes the journal entry of a successful save when something the user sees changed. */
export function journalBotSettingsChange(scope: ResourceType, name: string | undefined, previous: unknown, next: unknown): boolean {
  const labels = changedSettingLabels(previous, next, scope);
  if (!labels.length) return false;
  emitJournalEvent("botSettingsChanged", { scopeKey: scopeLabelKey(scope), name: name ?? "" }, { detail: labelTexts(labels) });
  return true;
}

/** The label keys of the application settings sections that differ. */
export function changedAppSections(previous: Record<string, unknown>, next: Record<string, unknown>): string[] {
  return (Object.keys(APP_SETTING_SECTION_LABEL_KEYS) as (keyof typeof APP_SETTING_SECTION_LABEL_KEYS)[])
    .filter((section) => !same(previous[section], next[section]))
    .map((section) => APP_SETTING_SECTION_LABEL_KEYS[section]);
}

export function journalAppSettingsChange(previous: Record<string, unknown>, next: Record<string, unknown>): boolean {
  const sections = changedAppSections(previous, next);
  if (!sections.length) return false;
  emitJournalEvent("appSettingsChanged", { sections }, { detail: labelTexts(sections) });
  return true;
}
