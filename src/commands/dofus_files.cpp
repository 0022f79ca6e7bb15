// The game's settings files: the state of the settings folder and of the game processes, the
// game's key bindings read and the application's written, the recommended settings and interface
// applied and checked, whose settings the marker says are on disk.
#include <algorithm>
#include <system_error>

#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "data/data_paths.hpp"
#include "core/fs/json_files.hpp"
#include "dofus/bindings.hpp"
#include "dofus/game_process.hpp"
#include "dofus/locked_ops.hpp"
#include "dofus/paths.hpp"
#include "dofus/recommended_status.hpp"
#include "dofus/screen_prefs.hpp"
#include "dofus/snapshots.hpp"
#include "platform/registry.hpp"

namespace pm::commands {

namespace {

// Reports on the game's settings files and changes them, answering the page in JSON. Reading works
// directly on the files: the folder state is gathered here, and bindings come from the first file
// that yields some. Writing goes through the shared DofusWriterState and the locked functions,
// whose outcome is logged and then turned into the answer together with whether the game was
// running. The registration at the end ties each command name to one of these helpers or directly
// to a dofus function.
json::Value dofus_state_json() {
  const std::size_t instances = dofus::count_dofus_processes();
  bool shared_exists = false;
  std::size_t accounts = 0;
  // When the files can't be located, the defaults stand: sharedPathExists is false and
  // accountsCount is 0, while the process count is still reported.
  if (auto paths = dofus::locate_dofus_files()) {
    std::error_code ec;  // its metadata can be read: a file or a folder
    const auto status = std::filesystem::status(paths->sharedDofusJson, ec);
    // Both tests are needed: exists() also accepts a status of unknown type, so !ec is what rules
    // out a path whose attributes could not be read. The error_code overload reports such a
    // failure without throwing.
    shared_exists = !ec && std::filesystem::exists(status);
    accounts = dofus::list_account_dofus_json(paths->accountsDir).size();
  }
  json::Value out(json::Value::value_t::object);
  out["state"] = instances > 0 ? "running" : "not_running";
  out["sharedPathExists"] = shared_exists;
  out["accountsCount"] = accounts;
  out["instances"] = instances;
  return out;
}

constexpr std::string_view kLogTarget = "app_lib::commands::dofus";

// The first candidate (Shared, then the accounts in path order) whose bindings decode to at
// least one action.
json::Value read_dofus_bindings() {
  std::vector<std::filesystem::path> candidates;
  if (auto shared = dofus::shared_dofus_json_path()) candidates.push_back(*shared);
  if (auto accounts = dofus::account_dofus_json_paths()) {
    // Sorting makes the chosen account repeatable whatever order the paths arrive in. Shared was
    // pushed beforehand and keeps its first place.
    std::sort(accounts->begin(), accounts->end());
    candidates.insert(candidates.end(), accounts->begin(), accounts->end());
  }
  for (const auto& file : candidates) {
    std::optional<std::string> text;
    try {
      // The read is capped in size. A system_error leaves text empty, so the file is skipped and
      // the search goes on.
      text = fs::read_regular_file(file, fs::kMaxJsonObjectFileBytes);
    } catch (const std::system_error&) {
    }
    if (!text || !text::is_valid_utf8(*text)) continue;
    auto doc = json::try_parse(*text);
    // The object test must come before the key lookup, and the lookup before the indexing below.
    if (!doc || !doc->is_object() || !doc->contains("bindingOverrides")) continue;
    auto bindings = dofus::collect_decoded_bindings(dofus::decode_binding_overrides((*doc)["bindingOverrides"]));
    // Overrides that decode to nothing don't end the search. If Shared gives 0 actions and the
    // first account 12, the answer is those 12; files are never merged.
    if (bindings.empty()) continue;
    log::info(kLogTarget, "✅ Raccourcis Dofus lus depuis {}: {} action(s)", file.string(), bindings.size());
    json::Value out(json::Value::value_t::object);
    for (const auto& [action, d] : bindings) out[action] = dofus::serialize_binding_descriptor(d);
    return out;
  }
  // Finding nothing is answered with an empty object, not an error.
  log::warn(kLogTarget, "⚠️ Aucun raccourci Dofus exploitable trouvé");
  return json::Value(json::Value::value_t::object);
}

json::Value write_dofus_bindings(dofus::DofusWriterState& state, const data::BindingMap& bindings) {
  const bool running = dofus::count_dofus_processes() > 0;  // counted before waiting for the lock
  const auto outcome = dofus::locked_write_bindings(state, bindings, running);
  if (outcome.error) log::error(kLogTarget, "❌ Échec écriture raccourcis: {}", *outcome.error);
  else log::info(kLogTarget, "✅ Raccourcis Pellmora écrits dans Shared/dofus.json ({} action(s))", bindings.size());
  // Reports the same running value the write was given, even if the game has started or stopped
  // since.
  return dofus::dofus_write_result_json(outcome, running);
}

json::Value apply_recommended_items(std::string_view label, dofus::DofusWriterState& state,
                                    const std::vector<dofus::RecommendedItem>& items) {
  const bool running = dofus::count_dofus_processes() > 0;  // counted before waiting for the lock
  auto outcome = dofus::locked_apply_recommended(state, items, running);
  const auto modified = outcome.modified_files.size();
  // Success with no file touched is turned into an error before logging, so log and answer agree.
  // With 0 files and no error the message is set; an existing error is kept; with 2 files and no
  // error it stays a success.
  if (!outcome.error && modified == 0)
    outcome.error = "Réglages de Dofus introuvables : ouvrez Dofus une fois puis fermez-le pour les créer.";
  // An error can come with modified files, hence the count in the message: some files may already
  // have changed.
  if (outcome.error)
    log::error(kLogTarget, "❌ Échec partiel {} ({} fichier(s) modifié(s)): {}", label, modified, *outcome.error);
  else log::info(kLogTarget, "✅ {} appliqué(s): {} fichier(s)", label, modified);
  return dofus::dofus_write_result_json(outcome, running);
}

json::Value apply_recommended_settings(dofus::DofusWriterState& state, const std::filesystem::path& data_root) {
  auto answer = apply_recommended_items("Paramètres recommandés", state, dofus::recommended_settings_items());
  // The player's own screen preferences, recorded once per recording period.
  const dofus::RegistryScreenPrefs registry(platform::RegistryStore::under(data_root));
  // A returned value is the failure text. It is only logged, and the answer built above stays as
  // it was; the capture is also attempted when applying failed.
  if (auto failed = dofus::locked_capture_opening_preferences(state, registry))
    log::warn(kLogTarget, "⚠️ Préférences d'ouverture du joueur non capturées : {}", *failed);
  return answer;
}

}  // namespace

// Every row is synchronous. Those that write fetch the writer state and keep it in a local for the
// length of the call, since the helpers take it by plain reference.
void register_dofus_files_commands(app::CommandTable& table) {
  table.sync("get_dofus_state", [](app::Call&) { return dofus_state_json(); });
  table.sync("read_dofus_bindings", [](app::Call&) { return read_dofus_bindings(); });
  table.sync("write_dofus_bindings", [](app::Call& c) {
    auto state = c.state<app::DofusWriterState>("writerState");
    // The bindings are decoded before the helper is entered, so nothing is counted or written
    // until that has succeeded.
    return write_dofus_bindings(*state, c.arg<data::BindingMap>("bindings"));
  });
  table.sync("check_recommended_status", [](app::Call& c) {
    return dofus::recommended_status_json(
        dofus::check_recommended_status(c.arg<std::optional<data::BindingMap>>("expectedBindings")));
  });
  table.sync("apply_recommended_settings", [](app::Call& c) {
    auto state = c.state<app::DofusWriterState>("writerState");
    // The DataPaths handle is a temporary that lives until this full expression ends, which covers
    // the helper's use of root by reference. Work that outlives the handler would need its own
    // copy.
    return apply_recommended_settings(*state, c.state<data::DataPaths>("dataPaths")->root);
  });
  table.sync("apply_recommended_interface", [](app::Call& c) {
    auto state = c.state<app::DofusWriterState>("writerState");
    return apply_recommended_items("Interface recommandée", *state, dofus::recommended_interface_items());
  });
  table.sync("dofus_profile_on_disk", [](app::Call& c) {
    auto state = c.state<app::DofusWriterState>("writerState");
    return dofus::locked_profile_on_disk(*state);
  });
}

}  // namespace pm::commands
