/*
 * Gives the player back the values recorded in the profile marker, first in the registry, then in
 * the game files. The locked entry point takes the writer lock and the folder lock, then hands
 * over to restore_player_settings, which loads the marker into a ProfileStore, repairs damaged
 * files, writes the screen preferences and calls restore_recorded_files. That store is the shared
 * state: the steps trim it in memory as values go back, and it is saved once near the end, so
 * whatever could not be restored is still recorded for the next attempt.
 */
#include "dofus/restore.hpp"

#include <optional>
#include <variant>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "dofus/game_files.hpp"
#include "dofus/game_process.hpp"
#include "dofus/repair.hpp"
#include "dofus/restored_document.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::managed";

const char* outcome_name(RestoreOutcome::Kind kind) {
  switch (kind) {
    case RestoreOutcome::Kind::Restored: return "restored";
    case RestoreOutcome::Kind::Nothing: return "nothing";
    case RestoreOutcome::Kind::DofusRunning: return "dofusRunning";
    case RestoreOutcome::Kind::VersionChanged: return "versionChanged";
    case RestoreOutcome::Kind::Failed: return "failed";
  }
  return "failed";
}

RestoreOutcome failed(std::string text) { return RestoreOutcome{RestoreOutcome::Kind::Failed, {}, std::move(text)}; }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ; ") + p;
  return out;
}

// One decision taken while the files are examined. Changes are gathered first and applied in a
// second loop, so every recorded file has been looked at before the first write.
struct PendingChange {
  std::string key;
  stdfs::path path;
  std::optional<json::Value> document;  // none: delete the file
};

}  // namespace

json::Value restore_answer_json(const RestoreOutcome& outcome) {
  json::Value out(json::Value::value_t::object);
  out["outcome"] = outcome_name(outcome.kind);
  // The "error" member is present for each outcome, as null unless the restore failed.
  out["error"] = outcome.kind == RestoreOutcome::Kind::Failed ? json::Value(outcome.error) : json::Value();
  return out;
}

json::Value failed_restore_answer(const std::string& error) { return restore_answer_json(failed(error)); }

// Empty segments are dropped, so "/Shared//dofus.json" gives root/Shared/dofus.json and a leading
// slash cannot replace the root. A ".." segment passes through as it is, which is why the callers
// here test folder_stays_inside before touching the path.
stdfs::path game_file_path(const stdfs::path& root, std::string_view key) {
  stdfs::path out = root;
  std::size_t start = 0;
  while (start <= key.size()) {
    const auto cut = key.find('/', start);
    const auto part = key.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (!part.empty()) out /= std::string(part);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

void reset_profile_records(ProfileStore& store) {
  store.onDisk = OnDisk::Player;
  store.files.clear();
  store.dofusVersion.reset();
}

RestoreOutcome restore_recorded_files(ProfileStore& store, const DofusPaths& paths, const json::Value& reference,
                                      bool dofus_running, const GameFileOps& ops) {
  // With the player's values already on disk, or nothing recorded at all, leftover records are
  // cleared and the default outcome, Nothing, is returned. The caller may just have reset
  // screenPrefs, so a store that held only preferences also ends here.
  if (store.onDisk == OnDisk::Player || (!store.screenPrefs && store.files.empty())) {
    reset_profile_records(store);
    return {};
  }
  // Must come before any change to the store: the caller returns on this outcome without saving,
  // and the records have to stay whole for a later attempt.
  if (dofus_running) return RestoreOutcome{RestoreOutcome::Kind::DofusRunning, {}, {}};
  const auto current = read_dofus_version(paths.root);
  // Versions are compared only when both are known; an unknown one does not stop the restore. On a
  // mismatch the old records are dropped and the files are left as they are, hence
  // playerValuesOnDisk false.
  if (store.dofusVersion && current && *store.dofusVersion != *current) {
    reset_profile_records(store);
    store.playerValuesOnDisk = false;
    return RestoreOutcome{RestoreOutcome::Kind::VersionChanged, {}, {}};
  }

  std::vector<std::string> problems;
  std::vector<PendingChange> pending;
  for (const auto& [key, profile] : store.files) {
    const stdfs::path path = game_file_path(paths.root, key);
    if (!folder_stays_inside(paths.root, path)) {
      problems.push_back(outside_settings_problem(key));
      continue;
    }
    // metadata answers an error, or nothing when the file can be examined. A file that is simply
    // absent is passed over without a problem, unless its set-aside copy shows that the game has
    // yet to create it again.
    if (const auto meta = ops.metadata(path)) {
      if (meta != std::errc::no_such_file_or_directory) {  // only "not found" means absent
        problems.push_back(path.string() + " : " +
                           GameFileError{GameFileError::Kind::Read, path, meta.message()}.text());
      } else if (corrupt_copy_pending(path, ops)) {
        problems.push_back(key + " à recréer par Dofus");
      }
      continue;
    }
    auto read = read_game_object(path, ops);
    if (read.error) {
      problems.push_back(read.error->text());
      continue;
    }
    auto restored = restored_document(*read.value, profile, reference);
    // A file that already holds the player's values is not rewritten.
    if (!restored.differs) continue;
    // A file that did not exist at capture is deleted once nothing is left in it. If its only
    // member was added since, {"x":1} becomes {} and the file goes; if it also holds an unrecorded
    // "y", {"y":2} is written instead.
    if (profile.existed || !restored.document.empty()) pending.push_back({key, path, std::move(restored.document)});
    else pending.push_back({key, path, std::nullopt});
  }
  if (pending.empty() && problems.empty()) {
    reset_profile_records(store);
    store.playerValuesOnDisk = true;
    return {};
  }

  std::vector<std::string> restored_keys;
  std::vector<stdfs::path> restored_paths;
  // A failed change is noted and the loop goes on, so one locked file does not keep the others
  // from being restored.
  for (const auto& change : pending) {
    std::optional<std::string> error;
    if (!change.document) {
      if (auto ec = ops.remove(change.path)) error = ec.message();
    } else if (auto failed_write = ops.write_json(change.path, *change.document)) {
      error = GameFileError{GameFileError::Kind::Write, change.path, failed_write->message}.text();
    }
    if (error) {
      problems.push_back(change.path.string() + " : " + *error);
    } else {
      restored_keys.push_back(change.key);
      restored_paths.push_back(change.path);
    }
  }
  // After a partial failure only the records of the files just changed are erased. With three
  // changes and one failed write, one of those records remains; onDisk and dofusVersion are left
  // alone, so the next call gets past the early return and compares versions again.
  if (!problems.empty()) {
    for (const auto& key : restored_keys) store.files.erase(key);
    return failed(join(problems));
  }
  store.onDisk = OnDisk::Player;
  store.files.clear();
  store.dofusVersion.reset();
  store.playerValuesOnDisk = true;
  return RestoreOutcome{RestoreOutcome::Kind::Restored, std::move(restored_paths), {}};
}

RestoreOutcome restore_player_settings(const DofusPaths& paths, const ScreenPrefsRegistry& registry, bool dofus_running,
                                       const GameFileOps& ops) {
  const auto marker = paths.root / kProfileMarkerName;
  if (const auto meta = ops.metadata(marker)) {
    if (meta == std::errc::no_such_file_or_directory) return {};
    // Only "not found" means there is no marker: the player's records must not be passed over.
    const std::string text = "profil du joueur illisible : " + meta.message();
    log::error(kLogTarget, "❌ Restauration impossible : {}", text);
    return failed(text);
  }
  auto read = read_profile_store(marker, ops);
  if (!read.ok()) {
    log::error(kLogTarget, "❌ Restauration impossible : {}", read.error());
    return failed(read.error());
  }
  ProfileStore store = std::move(read.value());

  // Repair comes before the files are read, so a healthy copy put back here is what gets restored.
  // It reports nothing; a file that is still unreadable turns up as a problem in
  // restore_recorded_files.
  if (!dofus_running)
    for (const auto& [key, profile] : store.files) {
      (void)profile;
      const auto path = game_file_path(paths.root, key);
      if (folder_stays_inside(paths.root, path)) quiet_repair(paths, path, ops);
    }

  std::optional<std::string> pref_error;
  bool prefs_written_back = false;
  if (store.screenPrefs && !dofus_running && store.onDisk == OnDisk::Bot) {
    for (const auto& [name, value] : *store.screenPrefs) {
      auto written = registry.write_screen_pref(name, value);
      if (!written.ok()) {
        pref_error = written.error();
        break;
      }
    }
    // The recorded preferences are dropped only when each one was written. After an error the
    // whole set stays, and the next attempt writes it again from the start.
    if (!pref_error) {
      store.screenPrefs.reset();
      prefs_written_back = true;
    }
  }

  auto outcome = restore_recorded_files(store, paths, recommended_reference(), dofus_running, ops);
  if (pref_error) {
    // restore_recorded_files may have set onDisk to Player. It has to be Bot again, or the next
    // attempt would skip the preferences that are still recorded.
    store.onDisk = OnDisk::Bot;
    outcome = failed("préférences d'ouverture du jeu : " + *pref_error);
  } else if (outcome.kind == RestoreOutcome::Kind::DofusRunning) {
    log::warn(kLogTarget, "⚠️ Restauration refusée : Dofus est ouvert");
    // Nothing was changed in the store on this path, so the marker is not saved.
    return outcome;
  } else if (outcome.kind == RestoreOutcome::Kind::Nothing && prefs_written_back) {
    // Preferences alone count as a restore, with an empty list of paths.
    outcome = RestoreOutcome{RestoreOutcome::Kind::Restored, {}, {}};
  }

  // The files are already written at this point, so a marker that cannot be saved is logged and
  // does not change the outcome.
  if (auto saved = save_profile_store(store, marker, ops); !saved.ok())
    log::warn(kLogTarget, "⚠️ Profil du joueur non enregistré après la restitution : {}", saved.error());

  switch (outcome.kind) {
    case RestoreOutcome::Kind::Restored:
      log::info(kLogTarget, "✅ Paramètres Dofus du joueur restaurés : {} fichier(s)", outcome.paths.size());
      break;
    case RestoreOutcome::Kind::VersionChanged:
      log::warn(kLogTarget, "⚠️ Dofus mis à jour depuis la capture, paramètres du joueur non restaurés");
      break;
    case RestoreOutcome::Kind::Failed:
      log::error(kLogTarget, "❌ Restauration des paramètres du joueur incomplète : {}", outcome.error);
      break;
    default:
      break;
  }
  return outcome;
}

RestoreOutcome locked_restore_player_settings(DofusWriterState& state, const ScreenPrefsRegistry& registry,
                                              const platform::ProcessTable& processes, const GameFileOps& ops) {
  std::lock_guard hold(state.lock);
  // Set under the lock and before the root is looked up, so later writers are refused even when
  // there turns out to be nothing to restore.
  state.closing.store(true);
  const bool running = count_dofus_processes(processes) > 0;
  auto paths = locate_dofus_files();
  if (!paths) return {};
  auto folder = lock_game_folder(paths->root);
  if (!folder.ok()) {
    log::error(kLogTarget, "❌ Restauration impossible : {}", folder.error());
    return failed(folder.error());
  }
  return restore_player_settings(*paths, registry, running, ops);
}

}  // namespace pm::dofus
