// The game's settings files as the readers and writers meet them, damaged in every way, in a
// scratch settings folder: a shared or account dofus.json read and patched with the recommended
// settings, the key-binding text nested in it, the recommended status, and the player-profile
// marker.
//
// Input: one byte choosing the reader, then the file's bytes. Beyond not crashing: a reader
// leaves the file as it was; a failure has a text; a patch over a file the reader refuses leaves
// it untouched, and a patch over one it reads keeps the old bytes in the previous copy and holds
// the recommended values afterwards; the decoded bindings decode the same way twice; a profile
// marker read back writes a text that reads back to the same store, and a damaged one keeps its
// bytes in a copy set aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/parse.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "dofus/bindings.hpp"
#include "dofus/game_files.hpp"
#include "dofus/paths.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/recommended_status.hpp"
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
  write_file(settings_root() / "version", "3.0.1\n");
  switch (data[0] % 4) {
    case 0: settings_file(settings_root() / "Shared" / "dofus.json", shared_patch, bytes, (data[0] & 0x1c) == 0); break;
    case 1: settings_file(settings_root() / "Accounts" / "1234" / "dofus.json", account_patch, bytes, (data[0] & 0x1c) == 0); break;
    case 2: binding_text(bytes); break;
    case 3: profile_marker(bytes); break;
  }
  return 0;
}
