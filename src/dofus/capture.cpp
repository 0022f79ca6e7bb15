/*
 * Records what the player's settings held before the application's patch replaces them.
 * capture_player_values opens the capture period, reads the file and sends each key of the patch
 * through recorded_value, which settles on the current value, a trimmed one or none. Screen
 * preferences go through capture_screen_prefs into the same store. Both must run before the write
 * they belong to, because the first record of a key stands until a new period begins.
 */
#include "dofus/capture.hpp"

#include "core/json/equal.hpp"
#include "core/fs/json_files.hpp"
#include "dofus/bindings.hpp"
#include "dofus/game_files.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

// The pointer leads into `v`, so it is valid only while `v` lives unchanged.
const json::Value* member(const json::Value& v, const std::string& key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> preset_name(const json::Value& preset) {
  const auto* n = member(preset, "presetName");
  if (!n || !n->is_string()) return std::nullopt;
  return n->get<std::string>();
}

// The player's part of the current "savedPresets" and "zaapSelectionData" values.
json::Value player_presets(json::Value cur, const json::Value& fresh) {
  // If `fresh` holds no array, an empty list is passed and every current preset is kept.
  if (cur.is_object() && cur.contains("value") && cur["value"].is_array()) {
    const auto* app = member(fresh, "value");
    cur["value"] = drop_app_presets(cur["value"], app && app->is_array() ? *app : json::Value::array());
  }
  return cur;
}

// Works option by option: with current {a:1, b:2} and fresh {a:1, b:3}, only {b:2} is kept.
json::Value player_zaap_options(json::Value cur, const json::Value& fresh) {
  const auto* app = member(fresh, "value");
  if (!cur.is_object() || !cur.contains("value") || !cur["value"].is_object() || !app || !app->is_object()) return cur;
  json::Value kept(json::Value::value_t::object);
  for (auto it = cur["value"].begin(); it != cur["value"].end(); ++it) {
    const auto* other = member(*app, it.key());
    if (!other || !json::deep_equal(it.value(), *other)) kept[it.key()] = it.value();
  }
  cur["value"] = std::move(kept);
  return cur;
}

// No result means the player had no value of their own. The two trimmed keys are handled before
// the equality test, so they yield a value even when trimming leaves an empty list or object.
std::optional<json::Value> recorded_value(const std::string& name, const json::Value* cur, const json::Value& fresh,
                                          bool player_values_on_disk) {
  if (!cur) return std::nullopt;
  if (player_values_on_disk) return *cur;
  if (name == "savedPresets") return player_presets(*cur, fresh);
  if (name == "zaapSelectionData") return player_zaap_options(*cur, fresh);
  if (json::deep_equal(*cur, fresh)) return std::nullopt;
  if (name == "bindingOverrides" && bindings_equivalent(*cur, fresh)) return std::nullopt;
  return *cur;
}

// "presetName" → "uid" of the recorded presets; a preset without "uid" has no entry.
std::map<std::string, json::Value> preset_uids(const std::optional<json::Value>& recorded) {
  // When two presets share a name, the later one's "uid" wins.
  std::map<std::string, json::Value> out;
  if (!recorded) return out;
  const auto* list = member(*recorded, "value");
  if (!list || !list->is_array()) return out;
  for (const auto& p : *list) {
    auto name = preset_name(p);
    const auto* uid = member(p, "uid");
    if (name && uid) out[*name] = *uid;
  }
  return out;
}

}  // namespace

void begin_bot_capture(ProfileStore& store, const stdfs::path& root) {
  // Clearing again inside an open period would lose the values recorded first.
  if (store.onDisk == OnDisk::Bot) return;
  store.onDisk = OnDisk::Bot;
  store.files.clear();
  store.screenPrefs.reset();
  store.dofusVersion = read_dofus_version(root);
}

Result<void> capture_player_values(ProfileStore& store, const DofusPaths& paths, const stdfs::path& file,
                                   const json::Value& patch, const GameFileOps& ops) {
  begin_bot_capture(store, paths.root);
  // The period is already open here, even if the file has no key and nothing is recorded.
  const auto key = game_file_key(paths.root, file);
  if (!key) return {};
  const auto meta = ops.metadata(file);
  // Treating another error, such as denied access, as absence would record every patched key as
  // having no player value.
  if (meta && meta != std::errc::no_such_file_or_directory)  // only "not found" means it did not exist
    return fail(GameFileError{GameFileError::Kind::Read, file, meta.message()}.text());
  const bool existed = !meta;
  json::Value doc(json::Value::value_t::object);
  if (existed) {
    auto read = read_game_object(file, ops);
    if (read.error) return fail(read.error->text());
    doc = std::move(*read.value);
  }
  // The entry is made only after a successful read, so a failure leaves none behind. `existed` is
  // set on the first capture alone; by the next one the application may have created the file.
  auto [entry, added] = store.files.try_emplace(*key);
  if (added) entry->second.existed = existed;
  FileProfile& profile = entry->second;
  if (!patch.is_object()) return {};
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& name = it.key();
    // A key recorded with no value counts as recorded too.
    if (profile.player.contains(name)) continue;
    auto v = recorded_value(name, member(doc, name), it.value(), store.playerValuesOnDisk);
    // Must come before the move on the next line, which empties `v`.
    if (name == "savedPresets") profile.presetUids = preset_uids(v);
    profile.player[name] = std::move(v);
  }
  return {};
}

void capture_screen_prefs(ProfileStore& store, const stdfs::path& root,
                          const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& pairs) {
  begin_bot_capture(store, root);
  if (store.screenPrefs) return;
  std::map<std::string, std::optional<std::int64_t>> prefs;
  for (const auto& [name, value] : pairs) prefs[name] = value;
  store.screenPrefs = std::move(prefs);
}

std::map<std::string, std::string> binding_chords_of(const std::optional<json::Value>& value) {
  std::map<std::string, std::string> out;
  if (!value) return out;
  for (const auto& [action, d] : collect_decoded_bindings(decode_binding_overrides(*value)))
    out[action] = binding_chord(d.modifiers, d.code);
  return out;
}

bool bindings_equivalent(const std::optional<json::Value>& a, const std::optional<json::Value>& b) {
  const auto x = binding_chords_of(a), y = binding_chords_of(b);
  // Two values that decode to no bindings are not equivalent, so recorded_value keeps the current
  // one.
  return !x.empty() && x == y;
}

json::Value drop_app_presets(const json::Value& list, const json::Value& app_presets) {
  std::map<std::string, json::Value> app;
  if (app_presets.is_array())
    for (const auto& p : app_presets)
      if (auto name = preset_name(p)) app[*name] = p;
  if (app.empty() || !list.is_array()) return list;
  json::Value out = json::Value::array();
  for (const auto& p : list) {
    // A preset the player edited under an application preset's name differs beyond "uid" and
    // stays.
    auto it = app.find(preset_name(p).value_or(""));
    if (it != app.end() && json::deep_equal(fs::json_without_uid(it->second), fs::json_without_uid(p))) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace pm::dofus
