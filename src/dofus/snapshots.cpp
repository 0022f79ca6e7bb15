/*
 * Turns the built-in JSON snapshots of the game's settings into patches, objects whose members are
 * to be set in a game file. Patches are made either by leaving out a list of members or by picking
 * one. RecommendedItem lists pair each patch function with the kind of file it belongs to, and
 * merged_patch_of_kind folds those of one kind into a single object. Patches are not cached: each
 * call parses its snapshot again.
 */
#include "dofus/snapshots.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/json/parse.hpp"

namespace pm::dofus {

namespace {

// Personal members of the account the shared snapshot was taken from: never written.
const std::vector<std::string_view> kSharedExcluded = {
    "lastHostSelected",       "lastAccountId",      "login",
    "isFirstConnection",      "seenFeeds",          "lastSeenVideosTimestamps",
    "connectionFailTimes",    "itemAveragePricesUpdate", "lastAcceptedSurveyDate",
    "totalClosedSurveys",     "lastOpenedPaddockIndex",  "guideVisited",
    "payZonePopupAlreadySeen", "chatColorOptions"};

// "zaapSelectionData" is listed although the account patch does write it: the snapshot's own
// selection is dropped here, and account_settings_patch then sets a reduced one.
const std::vector<std::string_view> kAccountExcluded = {
    "moodSmileyByCharacterId", "rememberedJobsInJobBookPerServer", "favoriteTitles", "favoriteItems",
    "favoriteAuras", "favoriteOrnaments", "favoriteSmileys", "alterationFavorites", "lastColorsUsed",
    "zaapSelectionData", "zaapiSelectionData", "firstTimeUserExperience", "characterCreationState",
    "havenbagPackedInfos", "lastPhishingPrevention", "lastStorageTab", "lastSubFilter", "fighterInfosPosition",
    "sortCacheNamePrefixBuy", "sortInfosSort", "sortInfosCriteria", "shopLastOpenedTab",
    "fightResultLastOpenedTab", "statsActions", "ids"};

// None of these names is excluded above, so account_settings_patch carries them as well. Both
// patches read the same snapshot, so their values agree.
const std::vector<std::string_view> kAccountWidgets = {
    "chatWidgetOptions", "gaugesWidgetOptions", "partyWidgetOptions", "questListWidgetOptions", "widgetsSettings",
    "characterInfosWidgetOptions", "bigMenuButton", "infiniteDreamWidgetSettings", "treasureHuntWidgetSettings",
    "bannerMenuButtonPosition", "actionBarsWidgetOptions", "tabsPerChat", "selectedTabIndex", "fightTabIndex",
    "displaySlaveUIs"};

// Ends the program, because a snapshot that does not parse is a defect in the program's own data
// and the patch functions have no way to report an error.
[[noreturn]] void snapshot_defect(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The listed members of a snapshot that it holds, in the list's order.
json::Value pick(std::string_view text, const std::vector<std::string_view>& names) {
  // Parsed without exclusions, so a listed name is found even if another patch leaves it out. A
  // name the snapshot lacks is skipped and does not become a null member.
  const auto doc = parse_unity_snapshot(text, {});
  json::Value out(json::Value::value_t::object);
  for (auto name : names)
    if (auto it = doc.find(std::string(name)); it != doc.end()) out[std::string(name)] = *it;
  return out;
}

}  // namespace

const std::vector<std::string_view>& shared_snapshot_excluded_keys() { return kSharedExcluded; }
const std::vector<std::string_view>& account_snapshot_excluded_keys() { return kAccountExcluded; }

// The star stands for the account folder, so these are labels to show or compare and not paths to
// open. A value outside the enum gives an empty text.
std::string_view game_file_kind_name(GameFileKind kind) {
  switch (kind) {
    case GameFileKind::SharedDofus: return "Shared/dofus.json";
    case GameFileKind::SharedPreset: return "Shared/preset.json";
    case GameFileKind::AccountDofus: return "Accounts/*/dofus.json";
    case GameFileKind::AccountPreset: return "Accounts/*/preset.json";
  }
  return "";
}

// The remaining members keep their order. Names are matched exactly and at the top level only;
// nested members of the same name stay.
json::Value map_without_keys(const json::Value& object, const std::vector<std::string_view>& keys) {
  json::Value out(json::Value::value_t::object);
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) out[it.key()] = it.value();
  return out;
}

json::Value parse_unity_snapshot(std::string_view text, const std::vector<std::string_view>& excluded) {
  auto doc = json::try_parse(text);
  if (!doc) snapshot_defect("snapshot JSON malformé — Unity Settings format attendu");
  // The root must be known to be an object before map_without_keys walks its members by key.
  if (!doc->is_object()) snapshot_defect("snapshot JSON racine doit être un objet");
  return map_without_keys(*doc, excluded);
}

json::Value shared_settings_patch() { return parse_unity_snapshot(snapshots::shared_dofus, kSharedExcluded); }

json::Value account_settings_patch() {
  auto patch = parse_unity_snapshot(snapshots::account_dofus, kAccountExcluded);
  // Only this one option is meant for the bot. restored_zaap_selection takes the keys under
  // "value" as the bot's options, so an option added here is also put back or removed by the
  // restore.
  patch["zaapSelectionData"] = {{"value", {{"showUnknownZaap", false}}}};
  return patch;
}

json::Value account_widgets_patch() { return pick(snapshots::account_dofus, kAccountWidgets); }

json::Value fight_presets_patch() {
  return pick(snapshots::fight_presets, {"currentPreset", "currentFightPreset", "fightPresetId"});
}

// The names in this list also decide, in restored_saved_presets, which presets count as the bot's;
// renaming one changes what the restore keeps.
json::Value saved_presets_patch() { return pick(snapshots::saved_presets, {"savedPresets"}); }

// The snapshot's full selection, which account_settings_patch leaves out, or null when the
// snapshot has none.
json::Value account_zaap_template() {
  const auto doc = parse_unity_snapshot(snapshots::account_dofus, {});
  auto it = doc.find("zaapSelectionData");
  return it == doc.end() ? json::Value(nullptr) : *it;
}

// Built on the first call and kept, so the returned reference stays valid. The items hold
// functions, so no snapshot is parsed until patch() is called.
const std::vector<RecommendedItem>& recommended_settings_items() {
  static const std::vector<RecommendedItem> items = {{shared_settings_patch, GameFileKind::SharedDofus},
                                                     {account_settings_patch, GameFileKind::AccountDofus}};
  return items;
}

const std::vector<RecommendedItem>& recommended_interface_items() {
  static const std::vector<RecommendedItem> items = {{account_widgets_patch, GameFileKind::AccountDofus},
                                                     {fight_presets_patch, GameFileKind::AccountPreset},
                                                     {saved_presets_patch, GameFileKind::SharedPreset}};
  return items;
}

// Narrower than the list above: the two preset patches take no part.
const std::vector<RecommendedItem>& interface_check_items() {
  static const std::vector<RecommendedItem> items = {{account_widgets_patch, GameFileKind::AccountDofus}};
  return items;
}

// When two items of the same kind set the same member, the later one wins. A kind not in the list
// gives an empty object, as SharedPreset does with recommended_settings_items.
json::Value merged_patch_of_kind(const std::vector<RecommendedItem>& items, GameFileKind kind) {
  json::Value out(json::Value::value_t::object);
  for (const auto& item : items) {
    if (item.kind != kind) continue;
    const auto patch = item.patch();
    for (auto it = patch.begin(); it != patch.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

}  // namespace pm::dofus
