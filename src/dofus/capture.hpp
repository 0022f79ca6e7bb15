#pragma once
// Recording the player's own values in the profile store just before a game file is rewritten:
// each key once per capture period, and, unless the store says the files hold the player's own
// values, a value equal to what the application is about to write counts as no player value.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "dofus/file_ops.hpp"
#include "dofus/paths.hpp"
#include "dofus/profile_store.hpp"

namespace pm::dofus {

// Opens the capture period (onDisk player → bot: files and screen preferences forgotten, the
// game version taken) unless it is open.
void begin_bot_capture(ProfileStore& store, const std::filesystem::path& root);

// Fails only when an existing file cannot be examined or read (its GameFileError text).
Result<void> capture_player_values(ProfileStore& store, const DofusPaths& paths, const std::filesystem::path& file,
                                   const json::Value& patch, const GameFileOps& ops = system_game_file_ops());

void capture_screen_prefs(ProfileStore& store, const std::filesystem::path& root,
                          const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& pairs);

// Action → chord of a "bindingOverrides" value (empty for none).
std::map<std::string, std::string> binding_chords_of(const std::optional<json::Value>& value);
// The same non-empty set of actions with the same chords.
bool bindings_equivalent(const std::optional<json::Value>& a, const std::optional<json::Value>& b);
// `list` without the presets the application wrote (same name, equal apart from "uid").
json::Value drop_app_presets(const json::Value& list, const json::Value& app_presets);

}  // namespace pm::dofus
