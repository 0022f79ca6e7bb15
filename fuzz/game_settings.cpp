// The game's settings files as the readers and writers meet them, damaged in every way, in a
// scratch settings folder: a shared or account dofus.json read and patched with the recommended
// settings, the key-binding text nested in it, the recommended status, the player-profile
// marker, the restore of the player's settings, the configuration snapshot, and the repair of a
// damaged file.
//
// Input: one byte choosing the reader, then the file's bytes (for the restore, the snapshot and
// the repair, several files separated by the bytes "\0|\0"). Beyond not crashing: a reader
// leaves the file as it was; a failure has a text; a patch over a file the reader refuses leaves
// it untouched, and a patch over one it reads keeps the old bytes in the previous copy and holds
// the recommended values afterwards; the decoded bindings decode the same way twice; a profile
// marker read back writes a text that reads back to the same store, and a damaged one keeps its
// bytes in a copy set aside; the restore rewrites only files inside the settings folder, whatever
// the marker names, and a failure has a text; the snapshot changes no file and never holds the
// account's id; a repair never loses the damaged bytes, and a repaired file is a JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "dofus/bindings.hpp"
#include "dofus/config_photo.hpp"
#include "dofus/game_files.hpp"
#include "dofus/paths.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/recommended_status.hpp"
#include "dofus/repair.hpp"
#include "dofus/restore.hpp"
#include "dofus/screen_prefs.hpp"
#include "dofus/snapshots.hpp"
#include "fuzz_support.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;

const stdfs::path& settings_root() {
  static const stdfs::path root = pm::fuzz::scratch() / "RELEASE";
  return root;
}

void write_file(const stdfs::path& file, const std::string& bytes) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The account folder's name: long enough that nothing in a snapshot holds it by chance.
constexpr std::string_view kAccount = "918273645";

// The first `most` parts of the input, missing ones empty.
std::vector<std::string> parts_of(std::string_view text, std::size_t most) {
  auto parts = pm::fuzz::parts_of(text, most);
  parts.resize(most);
  return parts;
}

stdfs::path account_dir() { return settings_root() / "Accounts" / std::string(kAccount); }

// Every file below `folder` with its bytes.
std::map<stdfs::path, std::string> files_below(const stdfs::path& folder) {
  std::map<stdfs::path, std::string> out;
  if (!stdfs::exists(folder)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path()] = pm::fuzz::file_bytes(e.path());
  return out;
}

bool some_file_holds(const stdfs::path& folder, const std::string& bytes) {
  for (const auto& e : stdfs::directory_iterator(folder))
    if (e.is_regular_file() && pm::fuzz::file_bytes(e.path()) == bytes) return true;
  return false;
}

// Read, then patch with the recommended values of its kind.
// The status parses every recommended patch again: only one input in eight asks for it.
void settings_file(const stdfs::path& file, const Value& patch, const std::string& bytes, bool status) {
  write_file(file, bytes);
  const auto read = pm::dofus::read_game_object(file);
  pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "reading a settings file leaves it as it was");
  pm::fuzz::require(read.value.has_value() != read.error.has_value(), "a read answers a document or an error");
  if (read.error) pm::fuzz::require(!read.error->text().empty(), "a failure has a text");
  if (status) {
    (void)pm::dofus::check_recommended_status(std::nullopt);
    pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "the status leaves the file as it was");
  }

  static const Value zaap_template = pm::dofus::account_zaap_template();
  const auto failed = pm::dofus::apply_patch_to_file(file, patch, zaap_template);
  if (read.error) {
    pm::fuzz::require(failed.has_value(), "a patch over a file that cannot be read fails");
    pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "a failed patch leaves the file as it was");
    return;
  }
  if (failed) pm::fuzz::broken("a patch over a readable file succeeds: " + failed->text());
  pm::fuzz::require(some_file_holds(file.parent_path(), bytes), "the old bytes are kept in the previous copy");
  const auto after = pm::dofus::read_game_object(file);
  pm::fuzz::require(after.value.has_value(), "the patched file reads back");
  const auto missing = pm::dofus::unsatisfied_recommended_keys(patch, *after.value);
  if (!missing.empty()) pm::fuzz::broken("the patched file holds the recommended values, not " + missing.front());
}

// The binding overrides: a setting holding JSON text of actions and their control paths.
void binding_text(const std::string& bytes) {
  const Value setting = {{"value", bytes}};
  const auto actions = pm::dofus::decode_binding_overrides(setting);
  pm::fuzz::require(actions == pm::dofus::decode_binding_overrides(setting), "the same text decodes the same way");
  const auto bindings = pm::dofus::collect_decoded_bindings(actions);
  for (const auto& [action, descriptor] : bindings) (void)pm::json::to_compact(pm::dofus::serialize_binding_descriptor(descriptor));
  for (const auto& [action, paths] : actions) {
    const auto decoded = pm::dofus::decode_binding_paths(paths);
    if (decoded.code) (void)pm::dofus::control_name_for_code(*decoded.code);
    (void)pm::dofus::binding_paths_chord(paths);
  }
  // The whole document as the game writes it, read through the status.
  write_file(settings_root() / "Shared" / "dofus.json", pm::json::to_compact(Value{{"bindingOverrides", setting}}));
  (void)pm::dofus::bindings_applied(bindings);
}

void profile_marker(const std::string& bytes) {
  const auto marker = settings_root() / std::string(pm::dofus::kProfileMarkerName);
  write_file(marker, bytes);
  const auto loaded = pm::dofus::load_profile_store(marker);
  pm::fuzz::require(pm::fuzz::file_bytes(marker) == bytes, "loading the marker leaves it as it was");
  const auto read = pm::dofus::read_profile_store(marker);
  if (!read) {
    pm::fuzz::require(!read.error().empty(), "a failure has a text");
    return;
  }
  using Kind = pm::dofus::LoadedProfile::Kind;
  if (loaded.kind == Kind::Store) {
    pm::fuzz::require(*read == loaded.store, "reading a sound marker answers what loading it did");
    const auto text = pm::dofus::profile_store_text(loaded.store);
    write_file(marker, text);
    const auto again = pm::dofus::load_profile_store(marker);
    pm::fuzz::require(again.kind == Kind::Store && again.store == loaded.store, "a marker written reads back the same");
  } else if (loaded.kind == Kind::Damaged) {
    pm::fuzz::require(some_file_holds(settings_root(), bytes), "a damaged marker keeps its bytes in a copy set aside");
  }
}

// A file beside the settings folder, reachable by a marker key climbing out of it.
const stdfs::path& outside_file() {
  static const stdfs::path file = pm::fuzz::scratch() / "outside" / "Shared" / "dofus.json";
  return file;
}

class NoScreenPrefs final : public pm::dofus::ScreenPrefsRegistry {
 public:
  pm::Result<std::optional<std::uint32_t>> read_screen_pref(std::string_view) const override {
    return std::optional<std::uint32_t>{};
  }
  pm::Result<void> write_screen_pref(std::string_view, std::optional<std::int64_t>) const override { return {}; }
};

// The marker, the shared file and the account's file, then the restore with the game closed.
void restore(std::string_view input) {
  const auto parts = parts_of(input, 3);
  const auto marker = settings_root() / std::string(pm::dofus::kProfileMarkerName);
  write_file(marker, parts[0]);
  if (!parts[1].empty()) write_file(settings_root() / "Shared" / "dofus.json", parts[1]);
  if (!parts[2].empty()) write_file(account_dir() / "dofus.json", parts[2]);
  write_file(outside_file(), "{\"outside\":{\"value\":1}}");
  const auto paths = pm::dofus::dofus_paths_from_root(settings_root());
  const auto out = pm::dofus::restore_player_settings(paths, NoScreenPrefs{}, false);
  pm::fuzz::require(pm::fuzz::file_bytes(outside_file()) == "{\"outside\":{\"value\":1}}",
                    "the restore never writes outside the settings folder");
  for (const auto& path : out.paths) {
    const auto rel = path.lexically_normal().lexically_relative(settings_root());
    pm::fuzz::require(!rel.empty() && *rel.begin() != "..", "a restored file lies inside the settings folder");
  }
  using Kind = pm::dofus::RestoreOutcome::Kind;
  if (out.kind == Kind::Failed) pm::fuzz::require(!out.error.empty(), "a failed restore has a text");
  (void)pm::json::to_compact(pm::dofus::restore_answer_json(out));
}

// The shared file, the account's file, the marker and the shared presets, then a snapshot for a
// game started with the account's log file.
void snapshot(std::string_view input) {
  const auto parts = parts_of(input, 4);
  if (!parts[0].empty()) write_file(settings_root() / "Shared" / "dofus.json", parts[0]);
  if (!parts[1].empty()) write_file(account_dir() / "dofus.json", parts[1]);
  if (!parts[2].empty()) write_file(settings_root() / std::string(pm::dofus::kProfileMarkerName), parts[2]);
  if (!parts[3].empty()) write_file(settings_root() / "Shared" / "preset.json", parts[3]);
  const auto log_file = settings_root() / ("dofus." + std::string(kAccount) + ".log");
  write_file(log_file, "");
  const auto before = files_below(settings_root());
  const auto paths = pm::dofus::dofus_paths_from_root(settings_root());
  const pm::dofus::GameProcessFacts facts{
      {"Dofus.exe", "-logFile", log_file.string()}, 1'700'000'000};
  const auto photo = pm::dofus::build_config_photo(paths, 4242, "launcher", facts, 1'700'000'000'123);
  pm::fuzz::require(files_below(settings_root()) == before, "a snapshot changes no file");
  const auto text = pm::json::to_compact(pm::json::write(photo));
  if (input.find(kAccount) == std::string_view::npos)
    pm::fuzz::require(text.find(kAccount) == std::string::npos, "a snapshot never holds the account's id");
  if (photo.account.reference) {
    const auto& r = *photo.account.reference;
    pm::fuzz::require(r.size() == 8 && r.find_first_not_of("0123456789abcdef") == std::string::npos,
                      "the account's pseudonym is 8 hex digits");
  }
}

// The file, its previous copy and the game's backup of it, then the repair with the game closed.
void repair(std::string_view input) {
  const auto parts = parts_of(input, 3);
  const auto file = settings_root() / "Shared" / "dofus.json";
  write_file(file, parts[0]);
  if (!parts[1].empty()) write_file(settings_root() / "Shared" / "dofus.json.pellmora-previous", parts[1]);
  if (!parts[2].empty()) write_file(settings_root() / ".backup" / "3.0.1" / "Shared" / "dofus.json", parts[2]);
  const auto paths = pm::dofus::dofus_paths_from_root(settings_root());
  const bool sound = pm::dofus::is_nonempty_json_object_file(file);
  const auto out = pm::dofus::repair_if_unreadable(paths, file, false);
  using Kind = pm::dofus::RepairOutcome::Kind;
  if (out.kind == Kind::Nothing) {
    pm::fuzz::require(pm::fuzz::file_bytes(file) == parts[0], "a file left alone keeps its bytes");
    return;
  }
  pm::fuzz::require(!sound, "only a damaged file is repaired");
  pm::fuzz::require(some_file_holds(file.parent_path(), parts[0]), "a repair keeps the damaged bytes in a copy");
  if (out.kind == Kind::Repaired)
    pm::fuzz::require(pm::dofus::is_nonempty_json_object_file(file), "a repaired file is a JSON object");
  else
    pm::fuzz::require(!out.message.empty(), "a blocked repair has a text");
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](char kind, std::string_view name, const std::string& bytes) { seed(name, std::string(1, kind) + bytes); };
  for (char kind : {'\0', '\1'}) {
    const std::string p = kind == '\0' ? "shared-" : "account-";
    with(kind, p + "snapshot", std::string(kind == '\0' ? pm::dofus::snapshots::shared_dofus : pm::dofus::snapshots::account_dofus));
    with(kind, p + "empty-object", "{}");
    with(kind, p + "array", "[1,2]");
    with(kind, p + "bom", "\xEF\xBB\xBF{\"a\":1}");
    with(kind, p + "not-utf8", "{\"a\":\"\xC3\x28\"}");
    with(kind, p + "truncated", "{\"a\":{\"b\":");
    with(kind, p + "nul", std::string("{\"a\":\"\0\"}", 9));
    with(kind, p + "zaap", R"({"zaapSelection":{"value":"{\"favorites\":[1,2],\"x\":1}"},"savedPresets":{"value":"[]"}})");
    with(kind, p + "wrong-types", R"({"zaapSelection":5,"savedPresets":{"value":7},"bindingOverrides":null})");
  }
  with('\2', "bindings", R"({"bindings":[{"action":"Move/Up","path":"<Keyboard>/w"},{"action":"Move/Up","path":"<Keyboard>/leftCtrl"}]})");
  with('\2', "bindings-hide", R"({"bindings":[{"action":"A","path":"DontShowBinding"},{"action":"B","path":"<Keyboard>/shift"}]})");
  with('\2', "bindings-odd", R"({"bindings":[{"action":1,"path":[]},{"path":"<Mouse>/leftButton"},"x"]})");
  with('\2', "bindings-not-json", "{bindings");
  with('\3', "marker", R"({"onDisk":"bot","dofusVersion":"3.0.1","files":{"Shared/dofus.json":{"existed":true,"player":{"a":1,"b":null},"presetUids":{}}},"playerValuesOnDisk":true})");
  with('\3', "marker-player", R"({"onDisk":"player","files":{}})");
  with('\3', "marker-screen", R"({"onDisk":"bot","files":{},"screenPrefs":{"Screenmanager Resolution Width":1920,"x":null}})");
  with('\3', "marker-damaged", R"({"onDisk":"nobody"})");
  with('\3', "marker-not-json", "not json");
  using pm::fuzz::joined;
  const std::string account_key = "Accounts/" + std::string(kAccount) + "/dofus.json";
  const std::string recorded = R"({"onDisk":"bot","dofusVersion":"3.0.1","playerValuesOnDisk":true,"files":{"Shared/dofus.json":{"existed":true,"player":{"fps":{"value":30},"gone":null},"presetUids":{}},")" +
                               account_key + R"(":{"existed":false,"player":{},"presetUids":{}}}})";
  with('\4', "restore", joined({recorded, R"({"fps":{"value":60},"gone":{"value":1},"other":{"value":2}})", R"({"a":{"value":1}})"}));
  with('\4', "restore-escape",
       joined({R"({"onDisk":"bot","files":{"../outside/Shared/dofus.json":{"existed":true,"player":{"x":{"value":1}},"presetUids":{}},"Shared/../../outside/Shared/dofus.json":{"existed":false,"player":{},"presetUids":{}}}})",
               "{}", ""}));
  with('\4', "restore-version-changed", joined({R"({"onDisk":"bot","dofusVersion":"2.9","files":{"Shared/dofus.json":{"existed":true,"player":{},"presetUids":{}}}})", "{}", ""}));
  with('\4', "restore-damaged-file", joined({recorded, "{\"fps\":", "[]"}));
  with('\4', "restore-presets",
       joined({R"({"onDisk":"bot","files":{"Shared/dofus.json":{"existed":true,"player":{"savedPresets":{"value":"[{\"uid\":\"p1\"}]"},"zaapSelection":{"value":"{\"favorites\":[1]}"}},"presetUids":{"p1":true}}}})",
               std::string(pm::dofus::snapshots::shared_dofus), ""}));
  with('\5', "snapshot", joined({std::string(pm::dofus::snapshots::shared_dofus), std::string(pm::dofus::snapshots::account_dofus), recorded, "{}"}));
  with('\5', "snapshot-empty", joined({"{}", "{}", "", ""}));
  with('\5', "snapshot-damaged", joined({"{\"bindingOverrides\":{\"value\":\"{x\"}", "[1]", "not json", "{\"presets\":5}"}));
  with('\6', "repair-previous", joined({"{\"a\":", "{\"a\":{\"value\":1}}", ""}));
  with('\6', "repair-backup", joined({"[]", "", "{\"b\":{\"value\":2}}"}));
  with('\6', "repair-no-copy", joined({"\xEF\xBB\xBFnot json", "{}", "[1]"}));
  with('\6', "repair-sound", joined({"{\"a\":1}", "{\"b\":2}", ""}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  ::setenv("PM_DOFUS_SETTINGS_ROOT", settings_root().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256 * 1024) return -1;
  static const Value shared_patch = pm::dofus::shared_settings_patch();
  static const Value account_patch = pm::dofus::account_settings_patch();
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  stdfs::remove_all(settings_root());
  stdfs::create_directories(settings_root() / "Accounts" / "1234");
  stdfs::create_directories(account_dir());
  write_file(settings_root() / "version", "3.0.1\n");
  switch (data[0] % 7) {
    case 0: settings_file(settings_root() / "Shared" / "dofus.json", shared_patch, bytes, (data[0] & 0x1c) == 0); break;
    case 1: settings_file(settings_root() / "Accounts" / "1234" / "dofus.json", account_patch, bytes, (data[0] & 0x1c) == 0); break;
    case 2: binding_text(bytes); break;
    case 3: profile_marker(bytes); break;
    case 4: restore(bytes); break;
    case 5: snapshot(bytes); break;
    case 6: repair(bytes); break;
  }
  return 0;
}
