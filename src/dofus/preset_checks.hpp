#pragma once
// Read-only tests of parsed game files against the recommended presets and zaap options.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace pm::dofus {

// Every member of the expected setting's "value" is in the file's "value", deeply equal; the
// player's other members (favourites…) are ignored. False without a file setting.
bool zaap_selection_matches(const json::Value* file_setting, const json::Value& expected_setting);
// Absent without the member; null when its "value" has no "presetName".
std::optional<json::Value> preset_name_of(const json::Value& document, const std::string& setting);
// The recommended panels that this preset does not place where the recommended "Farm" preset does.
std::vector<std::string> ui_positions_off(const json::Value& preset);
// An account's preset.json holds the recommended current and fight presets, in their places.
bool account_preset_recommended(const json::Value& document);
// (name, copy) of each preset whose "presetName" is text, in order.
std::vector<std::pair<std::string, json::Value>> named_presets(const json::Value* presets);

}  // namespace pm::dofus
