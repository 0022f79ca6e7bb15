/*
 * Defines the field tables that tie the members of the settings records to their JSON names, plus
 * the rule that decides whether the presence is shown. Each table is a local static, built at its
 * first use and then handed out by reference, so a record has one description for reading and
 * writing. Records nest through their member types: AppSettings holds parts such as
 * NavigationSettings, which in turn holds NavigationKeys, and each of these has its own table
 * here. The settings tables take every member as optional, while the presence texts and the key
 * descriptor require theirs.
 */
#include "data/config.hpp"

namespace pm::data {

// Three things can be absent on the way to the flag: the settings, their discord part and the flag
// itself. Each absence gives true, so a discord part with nothing set still shows the presence,
// and a stored false is what hides it.
bool presence_enabled(const std::optional<AppSettings>& app) {
  // The order matters: each test makes the next dereference valid, and the last one covers the
  // return below.
  if (!app || !app->discord || !app->discord->presenceEnabled) return true;
  return *app->discord->presenceEnabled;
}

}  // namespace pm::data

namespace pm::json {

using namespace pm::data;

// A member of BotOptionsData that has no line here would still take part in operator== but would
// not be exchanged as JSON, so a new option needs both the field and its line. The quoted names
// are the format shared with the page and the settings files; changing one changes that format,
// even if the C++ member keeps its name.
const Record<BotOptionsData>& RecordOf<BotOptionsData>::table() {
  using B = BotOptionsData;
  // An unset option is written as null, except for the three marked WhenNone::Omit (aggression and
  // the two manual map lists), whose member is left out. The member types set what a value can be:
  // loopCount is unsigned 32-bit and cannot hold -1, whereas dungeonLastRoom is signed 64-bit and
  // can. The two pause ranges are plain lists, and nothing in this table fixes their length at
  // two.
  static const auto t = Record<B>("BotOptionsData")
                            .short_array_leaves_rest_absent()
                            .optional("loopMode", &B::loopMode)
                            .optional("loopCount", &B::loopCount)
                            .optional("pausesEnabled", &B::pausesEnabled)
                            .optional("pauseInterval", &B::pauseInterval)
                            .optional("pauseDuration", &B::pauseDuration)
                            .optional("pauseRandomVariance", &B::pauseRandomVariance)
                            .optional("pauseDynamic", &B::pauseDynamic)
                            .optional("pauseCloseGame", &B::pauseCloseGame)
                            .optional("pauseDurationRange", &B::pauseDurationRange)
                            .optional("pauseIntervalRange", &B::pauseIntervalRange)
                            .optional("inventoryMode", &B::inventoryMode)
                            .optional("aggression", &B::aggression, WhenNone::Omit)
                            .optional("huntFinalFight", &B::huntFinalFight)
                            .optional("huntOnStuck", &B::huntOnStuck)
                            .optional("huntOpenChest", &B::huntOpenChest)
                            .optional("dungeonOnDefeat", &B::dungeonOnDefeat)
                            .optional("dungeonDefeatsTolerated", &B::dungeonDefeatsTolerated)
                            .optional("dungeonResetOnGiveUp", &B::dungeonResetOnGiveUp)
                            .optional("dungeonLastRoom", &B::dungeonLastRoom)
                            .optional("dungeonBossCapture", &B::dungeonBossCapture)
                            .optional("combatMode", &B::combatMode)
                            .optional("combat", &B::combat)
                            .optional("harvestEnabled", &B::harvestEnabled)
                            .optional("optimizedPath", &B::optimizedPath)
                            .optional("disabledMapIds", &B::disabledMapIds)
                            .optional("disabledResourceTypes", &B::disabledResourceTypes)
                            .optional("manualDisabledMapIds", &B::manualDisabledMapIds, WhenNone::Omit)
                            .optional("manualEnabledMapIds", &B::manualEnabledMapIds, WhenNone::Omit)
                            .optional("sessionDurationEnabled", &B::sessionDurationEnabled)
                            .optional("sessionDurationMinutes", &B::sessionDurationMinutes)
                            .optional("disconnectOnFinish", &B::disconnectOnFinish)
                            .optional("endSale", &B::endSale)
                            .optional("endDeposit", &B::endDeposit)
                            .optional("depositChests", &B::depositChests)
                            .optional("guildChestTab", &B::guildChestTab)
                            .optional("prepareAtStart", &B::prepareAtStart)
                            .optional("autoSell", &B::autoSell)
                            .optional("sale", &B::sale)
                            .optional("saveZaap", &B::saveZaap)
                            .optional("transportStrategy", &B::transportStrategy)
                            .optional("travelMode", &B::travelMode)
                            .optional("campingMapId", &B::campingMapId)
                            .optional("campingReactionVariance", &B::campingReactionVariance)
                            .optional("zaapTourSpending", &B::zaapTourSpending)
                            .optional("zaapTourOrder", &B::zaapTourOrder)
                            .optional("zaapTourShowDiscovered", &B::zaapTourShowDiscovered);
  return t;
}

// Both values are free strings at this level; the table lists no permitted resolutions or
// placements.
const Record<DisplaySettings>& RecordOf<DisplaySettings>::table() {
  static const auto t = Record<DisplaySettings>("DisplaySettings")
                            .short_array_leaves_rest_absent()
                            .optional("resolution", &DisplaySettings::resolution)
                            .optional("windowPlacement", &DisplaySettings::windowPlacement);
  return t;
}

// The four directions are kept as raw JSON values, so this table sets no shape for a key, unlike
// BindingDescriptor, which spells out its members.
const Record<NavigationKeys>& RecordOf<NavigationKeys>::table() {
  static const auto t = Record<NavigationKeys>("NavigationKeys")
                            .short_array_leaves_rest_absent()
                            .optional("top", &NavigationKeys::top)
                            .optional("bottom", &NavigationKeys::bottom)
                            .optional("left", &NavigationKeys::left)
                            .optional("right", &NavigationKeys::right);
  return t;
}

// mode is a string and the single shortcuts are raw JSON values, but keys is a record of its own,
// described by the NavigationKeys table. A change to the four directions therefore belongs there.
const Record<NavigationSettings>& RecordOf<NavigationSettings>::table() {
  using N = NavigationSettings;
  static const auto t = Record<N>("NavigationSettings")
                            .short_array_leaves_rest_absent()
                            .optional("mode", &N::mode)
                            .optional("highlightKey", &N::highlightKey)
                            .optional("inventoryKey", &N::inventoryKey)
                            .optional("worldmapKey", &N::worldmapKey)
                            .optional("havresacKey", &N::havresacKey)
                            .optional("modeCreatureKey", &N::modeCreatureKey)
                            .optional("keys", &N::keys);
  return t;
}

// One flag with three situations to tell apart: unset, false and true. Code that reads it has to
// choose what unset means, as presence_enabled does for its own flag.
const Record<ScheduleSettings>& RecordOf<ScheduleSettings>::table() {
  static const auto t = Record<ScheduleSettings>("ScheduleSettings")
                            .short_array_leaves_rest_absent()
                            .optional("masterEnabled", &ScheduleSettings::masterEnabled);
  return t;
}

// Unset and false are different values here too: operator== treats them as unequal, and unset is
// written as null.
const Record<DofusSyncSettings>& RecordOf<DofusSyncSettings>::table() {
  static const auto t = Record<DofusSyncSettings>("DofusSyncSettings")
                            .short_array_leaves_rest_absent()
                            .optional("pendingRestart", &DofusSyncSettings::pendingRestart);
  return t;
}

// The two choices are independent strings; setting one leaves the other unset, with no fallback
// between them in this table.
const Record<DofusRestoreSettings>& RecordOf<DofusRestoreSettings>::table() {
  static const auto t = Record<DofusRestoreSettings>("DofusRestoreSettings")
                            .short_array_leaves_rest_absent()
                            .optional("whenDofusOpen", &DofusRestoreSettings::whenDofusOpen)
                            .optional("whenDofusOpenAtStart", &DofusRestoreSettings::whenDofusOpenAtStart);
  return t;
}

// Holds the flag that presence_enabled reads. The default of true lives in that function and not
// in this table, so reading a record without the flag leaves it unset.
const Record<DiscordSettings>& RecordOf<DiscordSettings>::table() {
  static const auto t = Record<DiscordSettings>("DiscordSettings")
                            .short_array_leaves_rest_absent()
                            .optional("presenceEnabled", &DiscordSettings::presenceEnabled);
  return t;
}

// Each part is optional as a whole and again inside, so {"discord": null} and {"discord":
// {"presenceEnabled": null}} give different records, though presence_enabled answers true for
// both. locale is the one member left out when unset; the other parts are written as null.
const Record<AppSettings>& RecordOf<AppSettings>::table() {
  static const auto t = Record<AppSettings>("AppSettings")
                            .short_array_leaves_rest_absent()
                            .optional("display", &AppSettings::display)
                            .optional("navigation", &AppSettings::navigation)
                            .optional("schedule", &AppSettings::schedule)
                            .optional("dofusSync", &AppSettings::dofusSync)
                            .optional("dofusRestore", &AppSettings::dofusRestore)
                            .optional("locale", &AppSettings::locale, WhenNone::Omit)
                            .optional("discord", &AppSettings::discord);
  return t;
}

// The strict table of the set: adding a text here makes input that lacks it fail, and removing one
// makes input that still carries it fail, so the sender has to change together with this list.
const Record<PresenceTexts>& RecordOf<PresenceTexts>::table() {
  static const auto t = Record<PresenceTexts>("PresenceTexts")
                            .refuse_unknown()
                            .required("harvesting", &PresenceTexts::harvesting)
                            .required("paused", &PresenceTexts::paused)
                            .required("tagline", &PresenceTexts::tagline)
                            .required("joinDiscord", &PresenceTexts::joinDiscord)
                            .required("visitSite", &PresenceTexts::visitSite);
  return t;
}

// The three members are required, but refuse_unknown is not asked for as it is for PresenceTexts.
// A key without modifiers still has to send the member, as an empty list.
const Record<BindingDescriptor>& RecordOf<BindingDescriptor>::table() {
  static const auto t = Record<BindingDescriptor>("BindingDescriptor")
                            .required("code", &BindingDescriptor::code)
                            .required("modifiers", &BindingDescriptor::modifiers)
                            .required("displayKey", &BindingDescriptor::displayKey);
  return t;
}

}  // namespace pm::json
