#pragma once
// The recommended settings and interface: four settings files of the game compiled into the
// program, the patches cut out of them, and the lists of patches the writers apply.
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace pm::dofus {

namespace snapshots {
extern const std::string_view shared_dofus;   // a Shared/dofus.json
extern const std::string_view account_dofus;  // an account's dofus.json
extern const std::string_view fight_presets;  // part of an account's preset.json
extern const std::string_view saved_presets;  // part of Shared/preset.json
}  // namespace snapshots

// Which game files an item concerns.
enum class GameFileKind { SharedDofus = 0, SharedPreset = 1, AccountDofus = 2, AccountPreset = 3 };
// "Shared/dofus.json", "Shared/preset.json", "Accounts/*/dofus.json", "Accounts/*/preset.json".
std::string_view game_file_kind_name(GameFileKind kind);

using PatchBuilder = json::Value (*)();
struct RecommendedItem {
  PatchBuilder patch;
  GameFileKind kind;
};

// The members of an object, in order, except the named ones.
json::Value map_without_keys(const json::Value& object, const std::vector<std::string_view>& keys);
// Parses one embedded text without the excluded top-level members. A text that is not a JSON
// object is a defect of the build and stops the program.
json::Value parse_unity_snapshot(std::string_view text, const std::vector<std::string_view>& excluded);

// The personal members of the shared and account snapshots, never in a patch.
const std::vector<std::string_view>& shared_snapshot_excluded_keys();
const std::vector<std::string_view>& account_snapshot_excluded_keys();

// Each call parses its snapshot again.
json::Value shared_settings_patch();   // kind 0
json::Value account_settings_patch();  // kind 2
json::Value account_widgets_patch();   // kind 2
json::Value fight_presets_patch();     // kind 3
json::Value saved_presets_patch();     // kind 1

// The embedded account snapshot's own zaap selection (the base of a merged one).
json::Value account_zaap_template();

const std::vector<RecommendedItem>& recommended_settings_items();
const std::vector<RecommendedItem>& recommended_interface_items();
const std::vector<RecommendedItem>& interface_check_items();

// Every member of the patches of one kind, in list order: a member seen again replaces the
// earlier one in place.
json::Value merged_patch_of_kind(const std::vector<RecommendedItem>& items, GameFileKind kind);

}  // namespace pm::dofus
