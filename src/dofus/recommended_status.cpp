/*
 * Works out three separate flags telling whether the game's files hold the recommended settings,
 * interface and bindings. check_recommended_status drives the checks: recommended_items_applied
 * compares each patch with each file of its kind through unsatisfied_recommended_keys, while
 * bindings_applied compares decoded key chords. Files are read again on each call and no state is
 * kept between calls. A file that is found but cannot be read or parsed counts as not applied.
 */
#include "dofus/recommended_status.hpp"

#include <system_error>

#include "core/fs/fs.hpp"
#include "core/json/equal.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "core/fs/json_files.hpp"
#include "dofus/bindings.hpp"
#include "dofus/managed_write.hpp"
#include "dofus/paths.hpp"
#include "dofus/preset_checks.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::status";

// The file's text as it is (no byte-order mark skipped); none when it cannot be read as text.
std::optional<std::string> read_text(const stdfs::path& file) {
  // The read can fail by exception as well as by an empty answer; both end as none, which callers
  // count as not applied.
  try {
    auto text = fs::read_regular_file(file, fs::kMaxJsonObjectFileBytes);
    if (text && text::is_valid_utf8(*text)) return text;
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

bool metadata_readable(const stdfs::path& file) {
  std::error_code ec;
  const auto status = stdfs::status(file, ec);
  return !ec && stdfs::exists(status);
}

// The account kinds may answer an empty list where the shared kinds answer none;
// recommended_items_applied treats both as a failure.
std::optional<std::vector<stdfs::path>> files_of_kind(GameFileKind kind) {
  switch (kind) {
    case GameFileKind::SharedDofus: {
      auto file = shared_dofus_json_path();
      if (!file || !metadata_readable(*file)) return std::nullopt;
      return std::vector{*file};
    }
    case GameFileKind::SharedPreset: {
      auto file = shared_preset_json_path();
      std::error_code ec;
      if (!file || !stdfs::is_regular_file(*file, ec)) return std::nullopt;
      return std::vector{*file};
    }
    case GameFileKind::AccountDofus: return account_dofus_json_paths();
    case GameFileKind::AccountPreset: return account_preset_json_paths();
  }
  return std::nullopt;
}

}  // namespace

json::Value recommended_status_json(const RecommendedStatus& status) {
  json::Value out(json::Value::value_t::object);
  out["settingsApplied"] = status.settingsApplied;
  out["interfaceApplied"] = status.interfaceApplied;
  out["bindingsApplied"] = status.bindingsApplied;
  return out;
}

std::vector<std::string> unsatisfied_recommended_keys(const json::Value& patch, const json::Value& document) {
  std::vector<std::string> out;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const auto& name = it.key();
    // Bindings are judged apart, in bindings_applied, which compares them in decoded form.
    if (name == "bindingOverrides" || name == "selectedTabIndex") continue;
    const json::Value* actual = nullptr;
    if (document.is_object())
      if (auto found = document.find(name); found != document.end()) actual = &*found;
    // zaap_selection_matches accepts a null setting itself; the general comparison needs the null
    // test before it dereferences.
    const bool ok = name == "zaapSelectionData" ? zaap_selection_matches(actual, it.value())
                                                : actual && json::deep_equal(*actual, it.value());
    if (!ok) out.push_back(name);
  }
  return out;
}

// Stops at the first file that fails. An empty item list gives true.
bool recommended_items_applied(const std::vector<RecommendedItem>& items) {
  for (const auto& item : items) {
    const auto patch = item.patch();
    const auto files = files_of_kind(item.kind);
    if (!files || files->empty()) return false;
    for (const auto& file : *files) {
      const auto text = read_text(file);
      if (!text) return false;
      const auto doc = json::try_parse(*text);
      if (!doc || !unsatisfied_recommended_keys(patch, *doc).empty()) return false;
    }
  }
  return true;
}

bool bindings_applied(const std::optional<data::BindingMap>& expected) {
  // Answered before any file is looked up, so with nothing expected the result is true even when
  // the game's files are not found.
  if (!expected || expected->empty()) return true;
  const auto file = shared_dofus_json_path();
  if (!file || !metadata_readable(*file)) return false;
  std::string error;
  auto doc = json::try_parse(read_text(*file).value_or(""), &error);
  if (!doc) {
    log::warn(kLogTarget, "⚠️ Parse Shared/dofus.json échoué : {}", error);
    // An empty object stands in for the unparsed file, so the loop below finds no action and
    // answers false.
    doc = json::Value(json::Value::value_t::object);
  }
  data::BindingMap decoded;
  if (doc->is_object())
    if (auto it = doc->find("bindingOverrides"); it != doc->end())
      decoded = collect_decoded_bindings(decode_binding_overrides(*it));
  // Walks the expected actions only, so extra bindings in the file do not matter. Both sides go
  // through binding_chord, so what is compared is its result and not the raw modifiers and code.
  for (const auto& [action, want] : *expected) {
    auto found = decoded.find(action);
    if (found == decoded.end()) return false;
    if (binding_chord(found->second.modifiers, found->second.code) != binding_chord(want.modifiers, want.code))
      return false;
  }
  return true;
}

RecommendedStatus check_recommended_status(const std::optional<data::BindingMap>& expected_bindings) {
  RecommendedStatus status;
  status.bindingsApplied = bindings_applied(expected_bindings);
  status.settingsApplied = recommended_items_applied(recommended_settings_items());
  bool presets_ok = true;
  // When the files cannot be located, or there is no account preset, presets_ok stays true and the
  // interface flag rests on recommended_items_applied alone.
  if (auto paths = locate_dofus_files()) {
    for (const auto& file : targets_of_kind(GameFileKind::AccountPreset, *paths)) {
      const auto read = fs::read_json_object_file(file);
      if (read.kind != fs::JsonObjectFile::Kind::Object || !account_preset_recommended(read.object)) {
        presets_ok = false;
        break;
      }
    }
  }
  // The item check is skipped once a preset has failed, which saves reading the files again.
  status.interfaceApplied = presets_ok && recommended_items_applied(interface_check_items());
  return status;
}

}  // namespace pm::dofus
