#pragma once
// Option profiles by scope: the defaults of each resource type, the overlay of an entity's
// profile on them, and the bodies of the settings commands. Each body works on the document of
// the account it is given (the machine-wide one for none).
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "data/config.hpp"
#include "data/presence_notifier.hpp"
#include "data/settings.hpp"
#include "data/user_settings.hpp"

namespace pm::data {

// What a scope starts from: a copy of `global`; for "dungeon" without the loop and session
// duration fields; for "zaap_tour" nothing at all.
BotOptionsData scope_defaults(std::string_view resource_type, const UserSettings& settings);

// Every field from the overlay when it sets it, else from the base; except that the five pause
// timing fields move as one block, and `aggression` comes from the overlay whenever the overlay
// sets `aggression` or `combatMode`.
BotOptionsData merge_bot_options(const BotOptionsData& base, const BotOptionsData& overlay);

// The effective options of one entity; the read error of an unreadable document.
Result<BotOptionsData> load_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                             std::string_view resource_id);

// {"global": scope defaults, "items": {id: effective options, ...}}; likewise.
Result<json::Value> load_scope_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type);

// Stores `options` whole as the global profile or the entity's entry; "Unknown resource type: "
// for a type without a map (other than "global"). Takes the key off the pending deletions.
Result<void> save_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                           std::string_view resource_id, const BotOptionsData& options);

// Removes the entity's entry and rewrites the document; a removed entry's key is noted as a
// pending deletion once the document was written.
Result<void> delete_settings(SettingsManager& settings, const AccountId& account, std::string_view resource_type,
                             std::string_view resource_id);

// Replaces the application settings whole, then tells the presence (its answer is ignored).
Result<void> save_app_settings(SettingsManager& settings, const AccountId& account, const AppSettings& app,
                               PresenceNotifier* presence);

}  // namespace pm::data
