/*
 * Judges parsed game documents against the recommended values, working on json values that the
 * caller has already read. Lookups go through member and setting_value, which answer null for a
 * missing or mistyped level, so a malformed document leads to an ordinary "no match". The pointers
 * they return point into the document passed in and must not outlive it.
 * account_preset_recommended combines the other checks: preset names first, then the fight preset
 * id, then the panel positions through ui_positions_off.
 */
#include "dofus/preset_checks.hpp"

#include <cstdint>

#include "core/json/equal.hpp"
#include "dofus/panels.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {

namespace {

const json::Value* member(const json::Value& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const json::Value* setting_value(const json::Value& document, const char* name) {
  const auto* setting = member(document, name);
  return setting ? member(*setting, "value") : nullptr;
}

// Unsigned numbers are handled apart so that one above INT64_MAX gives none instead of wrapping to
// a negative id: 9223372036854775808 gives none, as do text and fractions.
std::optional<std::int64_t> fight_preset_id(const json::Value& document) {
  const auto* v = setting_value(document, "fightPresetId");
  if (!v) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace

bool zaap_selection_matches(const json::Value* file_setting, const json::Value& expected_setting) {
  const auto* expected = member(expected_setting, "value");
  if (!expected || !expected->is_object()) return false;
  const auto* actual = file_setting ? member(*file_setting, "value") : nullptr;
  if (!actual || !actual->is_object()) return false;
  // Only the expected members are walked; when there are none, any object in the file matches.
  for (auto it = expected->begin(); it != expected->end(); ++it) {
    auto found = actual->find(it.key());
    if (found == actual->end() || !json::deep_equal(*found, it.value())) return false;
  }
  return true;
}

std::optional<json::Value> preset_name_of(const json::Value& document, const std::string& setting) {
  const auto* s = member(document, setting.c_str());
  if (!s) return std::nullopt;
  const auto* value = member(*s, "value");
  const auto* name = value ? member(*value, "presetName") : nullptr;
  // A json null, unlike nullopt, records that the setting exists without a name, and
  // account_preset_recommended treats the two as different.
  return name ? *name : json::Value(nullptr);
}

std::vector<std::string> ui_positions_off(const json::Value& preset) {
  // Kept in a local because expected_current and expected point into it.
  const auto expected_patch = fight_presets_patch();
  const json::Value* expected_current = setting_value(expected_patch, "currentPreset");
  const json::Value* expected = expected_current ? member(*expected_current, "uiPositionData") : nullptr;
  const json::Value* actual = member(preset, "uiPositionData");
  const json::Value none = json::Value::array();
  return moved_panels(expected && expected->is_array() ? *expected : none,
                      actual && actual->is_array() ? *actual : none);
}

bool account_preset_recommended(const json::Value& document) {
  const auto expected = merged_patch_of_kind({{fight_presets_patch, GameFileKind::AccountPreset}},
                                             GameFileKind::AccountPreset);
  for (const char* name : {"currentPreset", "currentFightPreset"}) {
    const auto actual = preset_name_of(document, name);
    const auto wanted = preset_name_of(expected, name);
    // Both lacking the setting counts as agreement; only one lacking it is a mismatch.
    if (!actual && !wanted) continue;
    if (!actual || !wanted || !json::deep_equal(*actual, *wanted)) return false;
  }
  // Optionals are compared, so two missing ids are equal, while a missing id against a present one
  // is not.
  if (fight_preset_id(document) != fight_preset_id(expected)) return false;
  const auto* current = setting_value(document, "currentPreset");
  if (!current || !current->is_object()) return false;
  return ui_positions_off(*current).empty();
}

std::vector<std::pair<std::string, json::Value>> named_presets(const json::Value* presets) {
  std::vector<std::pair<std::string, json::Value>> out;
  if (!presets || !presets->is_array()) return out;
  for (const auto& p : *presets)
    if (const auto* name = member(p, "presetName"); name && name->is_string()) out.emplace_back(name->get<std::string>(), p);
  return out;
}

}  // namespace pm::dofus
