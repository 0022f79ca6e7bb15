/*
 * Works out which bot options apply to one resource of an account and writes changes back to the
 * account's settings document. On reading, scope_defaults derives a base from the global options
 * and merge_bot_options lays the resource's own profile over it. On writing, the functions take
 * the document lock, then load, change and store under it, so that writers sharing the lock do not
 * undo each other's changes. Profiles are stored unmerged, so later changes to the global options
 * can still show through the fields they leave unset.
 */
#include "data/option_profiles.hpp"

#include "core/json/read.hpp"

namespace pm::data {

namespace {

using B = BotOptionsData;

// The fields that follow the general rule: the overlay's value when set, else the base's.
template <auto... Fields>
void overlay_each(B& out, const B& overlay) {
  ((overlay.*Fields ? void(out.*Fields = overlay.*Fields) : void()), ...);
}

}  // namespace

// The base a profile is laid over: empty for zaap_tour, the global options without loop and
// session duration for dungeon, and the global options whole for any other type, unknown ones
// included.
BotOptionsData scope_defaults(std::string_view resource_type, const UserSettings& settings) {
  if (resource_type == "zaap_tour") return {};
  BotOptionsData out = settings.global;
  if (resource_type == "dungeon") {
    out.loopMode.reset();
    out.loopCount.reset();
    out.sessionDurationEnabled.reset();
    out.sessionDurationMinutes.reset();
  }
  return out;
}

// A field missing from this list keeps the base's value even when the overlay sets it. Pause
// timing and aggression are left out because they follow rules of their own below: an overlay that
// sets combatMode but no aggression clears the base's aggression.
BotOptionsData merge_bot_options(const BotOptionsData& base, const BotOptionsData& overlay) {
  BotOptionsData out = base;
  overlay_each<&B::loopMode, &B::loopCount, &B::pausesEnabled, &B::pauseDynamic, &B::pauseCloseGame,
               &B::inventoryMode, &B::huntFinalFight, &B::huntOnStuck, &B::huntOpenChest, &B::dungeonOnDefeat,
               &B::dungeonDefeatsTolerated, &B::dungeonResetOnGiveUp, &B::dungeonLastRoom, &B::dungeonBossCapture,
               &B::combatMode, &B::combat, &B::harvestEnabled, &B::optimizedPath, &B::disabledMapIds,
               &B::disabledResourceTypes, &B::manualDisabledMapIds, &B::manualEnabledMapIds,
               &B::sessionDurationEnabled, &B::sessionDurationMinutes, &B::disconnectOnFinish, &B::endSale,
               &B::endDeposit, &B::depositChests, &B::guildChestTab, &B::prepareAtStart, &B::autoSell, &B::sale,
               &B::saveZaap, &B::transportStrategy, &B::travelMode, &B::campingMapId, &B::campingReactionVariance,
               &B::zaapTourSpending, &B::zaapTourOrder, &B::zaapTourShowDiscovered>(out, overlay);

  // Pause timing is one block: all five from the overlay as soon as it sets one of them.
  if (overlay.pauseInterval || overlay.pauseDuration || overlay.pauseRandomVariance || overlay.pauseDurationRange ||
      overlay.pauseIntervalRange) {
    // Copied even when unset: with a base interval of 30 and duration of 5, an overlay that sets
    // only an interval of 20 gives 20 and no duration, not 20 with 5.
    out.pauseInterval = overlay.pauseInterval;
    out.pauseDuration = overlay.pauseDuration;
    out.pauseRandomVariance = overlay.pauseRandomVariance;
    out.pauseDurationRange = overlay.pauseDurationRange;
    out.pauseIntervalRange = overlay.pauseIntervalRange;
  }
  // The reaction to an attack belongs to the combat mode it was chosen with.
  if (overlay.aggression || overlay.combatMode) out.aggression = overlay.aggression;
  return out;
}

Result<BotOptionsData> load_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                                     std::string_view resource_id) {
  auto read = settings.read_user_settings(account);
  if (!read.ok()) return fail(read.error());
  const UserSettings& doc = *read;
  BotOptionsData defaults = scope_defaults(resource_type, doc);
  if (const ProfileMap* map = scope_map(doc, resource_type)) {
    if (auto it = map->find(std::string(resource_id)); it != map->end()) return merge_bot_options(defaults, it->second);
  }
  return defaults;
}

Result<json::Value> load_scope_settings(SettingsManager& settings, const AccountId& account,
                                        std::string_view resource_type) {
  auto read = settings.read_user_settings(account);
  if (!read.ok()) return fail(read.error());
  const UserSettings& doc = *read;
  const BotOptionsData defaults = scope_defaults(resource_type, doc);
  // Starts as an object so that a scope without profiles still answers with an empty items object.
  json::Value items = json::Value::object();
  if (const ProfileMap* map = scope_map(doc, resource_type)) {
    for (const auto& [id, entry] : *map) items[id] = json::write(merge_bot_options(defaults, entry));
  }
  json::Value out = json::Value::object();
  out["global"] = json::write(defaults);
  out["items"] = std::move(items);
  return out;
}

Result<void> save_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                           std::string_view resource_id, const BotOptionsData& options) {
  if (resource_type != "global" && !is_scope_type(resource_type)) {
    return fail("Unknown resource type: " + std::string(resource_type));
  }
  auto lock = settings.lock_document(account);
  auto doc = settings.load_for_update(lock);
  if (!doc) return fail(doc.error());
  // Replaces the whole entry, so a field left unset in options goes back to the scope's default on
  // the next load. A null map sends the options to the document's global ones.
  if (ProfileMap* map = scope_map(*doc, resource_type)) (*map)[std::string(resource_id)] = options;
  else doc->global = options;
  if (auto r = settings.store(lock, *doc); !r) return r;
  // Comes after the store, so a failed write leaves the pending deletions as they were. An entry
  // saved again must not stay listed for deletion.
  if (auto key = settings_entry_key(resource_type, resource_id)) settings.remove_pending_deletions(account, {*key});
  return {};
}

Result<void> delete_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                             std::string_view resource_id) {
  if (!is_scope_type(resource_type)) return fail("Unknown resource type: " + std::string(resource_type));
  auto lock = settings.lock_document(account);
  auto doc = settings.load_for_update(lock);
  if (!doc) return fail(doc.error());
  // Needs scope_map to return a map for each type is_scope_type accepts. erase gives 1 or 0, and
  // only a real removal is listed as a pending deletion.
  const bool removed = scope_map(*doc, resource_type)->erase(std::string(resource_id)) > 0;
  if (auto r = settings.store(lock, *doc); !r) return r;
  if (auto key = settings_entry_key(resource_type, resource_id); removed && key) {
    settings.add_pending_deletions(account, {*key});
  }
  return {};
}

Result<void> save_app_settings(SettingsManager& settings, const AccountId& account, const AppSettings& app,
                               PresenceNotifier* presence) {
  {
    // The inner block frees the lock before the notifier runs, so settings_changed is not called
    // while its own caller holds the document.
    auto lock = settings.lock_document(account);
    auto doc = settings.load_for_update(lock);
    if (!doc) return fail(doc.error());
    doc->app = app;
    if (auto r = settings.store(lock, *doc); !r) return r;
  }
  if (presence) (void)presence->settings_changed();
  return {};
}

}  // namespace pm::data
