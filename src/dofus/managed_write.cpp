/*
 * Applies key bindings and recommended items to the game's settings files. Both entry points send
 * each file through the same two steps: repair_before_write decides whether it may be written,
 * then rewrite_with_capture records the player's values and patches it. Problems collect in one
 * ManagedWriteOutcome, which may hold modified files and an error together. The register of own
 * writes is kept in memory across calls behind a mutex. The writer lock is not taken here; the
 * functions in locked_ops.cpp take it before calling.
 */
#include "dofus/managed_write.hpp"

#include <map>
#include <mutex>

#include "core/log/log.hpp"
#include "dofus/capture.hpp"
#include "dofus/game_files.hpp"
#include "dofus/profile_store.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::write";
constexpr const char* kClosingRefusal = "écriture refusée : Pellmora se ferme";

// Rewrite times by path text. Paths are not normalised, so a lookup must spell the path as the
// write did: "a/../b" and "b" are two entries.
struct OwnWrites {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> times;
};
OwnWrites& own_writes() {
  static OwnWrites w;
  return w;
}

stdfs::path marker_of(const DofusPaths& paths) { return paths.root / kProfileMarkerName; }

json::Value string_list(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const auto& i : items) out.push_back(i);
  return out;
}

}  // namespace

// Absent values become null, so all six members are present in the result. `success` follows
// `error` alone: it can be false while "modifiedFiles" lists files that were rewritten before or
// after the failure.
json::Value dofus_write_result_json(const ManagedWriteOutcome& outcome, bool dofus_running) {
  json::Value out(json::Value::value_t::object);
  out["success"] = !outcome.error.has_value();
  out["modifiedFiles"] = string_list(outcome.modified_files);
  out["dofusRunning"] = dofus_running;
  out["error"] = outcome.error ? json::Value(*outcome.error) : json::Value(nullptr);
  out["repairedFiles"] = string_list(outcome.repaired_files);
  out["repairBlocked"] =
      outcome.repair_blocked ? json::Value(repair_blocked_text(*outcome.repair_blocked)) : json::Value(nullptr);
  return out;
}

void note_own_write(const stdfs::path& file, const time::Clock& clock) {
  const long long ms = clock.unix_ms();
  auto& w = own_writes();
  std::lock_guard lock(w.mutex);
  // Milliseconds are cut to whole seconds, so 1999 gives 1. A clock set before 1970 gives 0, as a
  // negative value would wrap to a huge unsigned one. A later write replaces the earlier time.
  w.times[file.string()] = ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

// None means no rewrite noted since the program started, as the register is not saved to disk.
std::optional<std::uint64_t> own_write_time(const stdfs::path& file) {
  auto& w = own_writes();
  std::lock_guard lock(w.mutex);
  auto it = w.times.find(file.string());
  if (it == w.times.end()) return std::nullopt;
  return it->second;
}

// Turns the outcome of a repair into a yes or no for the write. Both an intact file and a repaired
// one give true; a blocked repair gives false and leaves its reason and message in the outcome.
bool repair_before_write(ManagedWriteOutcome& outcome, const DofusPaths& paths, const stdfs::path& file,
                         bool dofus_running, const WriterEnv& env) {
  if (!folder_stays_inside(paths.root, file)) {  // the restore would never bring the player's values back
    outcome.add_error(outside_settings_problem(file.lexically_relative(paths.root).generic_string()));
    return false;
  }
  const auto r = repair_if_unreadable(paths, file, dofus_running, *env.ops);
  switch (r.kind) {
    case RepairOutcome::Kind::Nothing: return true;
    case RepairOutcome::Kind::Repaired: {
      outcome.repaired_files.push_back(r.label);
      auto store = read_profile_store(marker_of(paths), *env.ops);
      // The marker is saved again only when it can be read and the flag is set. A failed save is
      // logged and does not stop the write.
      if (store.ok() && store.value().playerValuesOnDisk) {
        store.value().playerValuesOnDisk = false;  // the repaired file may not hold the player's values
        if (auto saved = save_profile_store(store.value(), marker_of(paths), *env.ops); !saved.ok())
          log::warn(kLogTarget, "⚠️ Profil du joueur non enregistré après une réparation : {}", saved.error());
      }
      return true;
    }
    case RepairOutcome::Kind::Blocked:
      outcome.block(r.reason);
      outcome.add_error(r.message);
      return false;
  }
  // Reached only when `kind` matches no case; the file is then left alone.
  return false;
}

// Stops at the first failure. If the patch itself fails, the marker has already been saved with
// the captured values, but the file enters neither the own-writes register nor `modified_files`.
void rewrite_with_capture(ManagedWriteOutcome& outcome, const DofusPaths& paths, const stdfs::path& file,
                          const json::Value& patch, const WriterEnv& env) {
  const auto marker = marker_of(paths);
  auto store = read_profile_store(marker, *env.ops);
  if (!store.ok()) return outcome.add_error(store.error());
  // Has to come before the patch, while the file still holds the values about to be replaced.
  if (auto captured = capture_player_values(store.value(), paths, file, patch, *env.ops); !captured.ok())
    return outcome.add_error(captured.error());
  if (auto saved = save_profile_store(store.value(), marker, *env.ops); !saved.ok()) {
    // The game file is not rewritten unless the player's values are safely on disk first.
    log::error(kLogTarget, "❌ Profil du joueur non enregistré, écriture annulée : {}", saved.error());
    return outcome.add_error("profil du joueur non enregistré : " + saved.error());
  }
  if (auto failed = apply_patch_to_file(file, patch, account_zaap_template(), *env.ops)) return outcome.add_error(failed->text());
  note_own_write(file, *env.clock);
  outcome.modified_files.push_back(file.string());
}

// Builds a patch holding only "bindingOverrides" and applies it to the shared file. A check that
// fails returns at once with its reason in the outcome, and the patch is applied only after all of
// them have passed.
ManagedWriteOutcome managed_write_bindings(const DofusPaths& paths, const data::BindingMap& bindings, bool closing,
                                           bool dofus_running, const WriterEnv& env) {
  ManagedWriteOutcome outcome;
  if (closing) {
    outcome.error = kClosingRefusal;
    return outcome;
  }
  const auto& file = paths.sharedDofusJson;
  if (!repair_before_write(outcome, paths, file, dofus_running, env)) return outcome;
  // The game has to recreate the file before it can be patched. The outcome gets both a reason for
  // the program and a message for the user.
  if (corrupt_copy_pending(file, *env.ops)) {
    outcome.block(RepairBlocked::MustRecreate);
    outcome.add_error("fichier de réglages à recréer par Dofus");
    return outcome;
  }
  const auto meta = env.ops->metadata(file);
  if (meta == std::errc::no_such_file_or_directory) {
    outcome.add_error("Shared/dofus.json introuvable");
    return outcome;
  }
  if (meta) {  // there, but not to be examined: not "introuvable"
    outcome.add_error(GameFileError{GameFileError::Kind::Read, file, meta.message()}.text());
    return outcome;
  }
  auto doc = read_game_object(file, *env.ops);
  if (doc.error) {
    outcome.add_error(doc.error->text());
    return outcome;
  }
  // A file without this member starts from an empty object, so a first write takes the same path
  // as later ones.
  const json::Value current = doc.value->contains("bindingOverrides") ? (*doc.value)["bindingOverrides"]
                                                                       : json::Value(json::Value::value_t::object);
  auto overrides = build_binding_overrides(current, bindings, env.random);
  if (!overrides.ok()) {
    outcome.add_error(overrides.error());
    return outcome;
  }
  json::Value patch(json::Value::value_t::object);
  patch["bindingOverrides"] = std::move(overrides.value());
  rewrite_with_capture(outcome, paths, file, patch, env);
  return outcome;
}

namespace {

// The error_code overload makes a failed lookup count as "not there" instead of throwing. Links
// are followed, so a link to a regular file counts.
bool regular_file_at(const stdfs::path& file) {
  std::error_code ec;
  return stdfs::is_regular_file(file, ec);
}

}  // namespace

std::vector<stdfs::path> targets_of_kind(GameFileKind kind, const DofusPaths& paths) {
  switch (kind) {
    case GameFileKind::SharedDofus:
      if (regular_file_at(paths.sharedDofusJson)) return {paths.sharedDofusJson};
      return {};
    case GameFileKind::SharedPreset:
      if (regular_file_at(paths.sharedPresetJson)) return {paths.sharedPresetJson};
      return {};
    case GameFileKind::AccountDofus: return list_account_dofus_json(paths.accountsDir);
    case GameFileKind::AccountPreset: {
      const bool create_missing = regular_file_at(paths.sharedPresetJson);
      std::vector<stdfs::path> out;
      // A copy, since the name is changed in place: Accounts/x/dofus.json becomes
      // Accounts/x/preset.json. An account folder without a dofus.json is not in this list and so
      // gets no preset.
      for (auto file : list_account_dofus_json(paths.accountsDir)) {
        file.replace_filename("preset.json");
        if (create_missing || regular_file_at(file)) out.push_back(std::move(file));
      }
      return out;
    }
  }
  return {};
}

// Items are applied in order, and their errors are joined with " ; ". Two items aimed at the same
// file rewrite it twice, the second on top of the first, and the file is then listed twice in
// `modified_files`.
ManagedWriteOutcome managed_apply_items(const DofusPaths& paths, const std::vector<RecommendedItem>& items,
                                        bool closing, bool dofus_running, const WriterEnv& env) {
  ManagedWriteOutcome outcome;
  if (closing) {
    outcome.error = kClosingRefusal;
    return outcome;
  }
  for (const auto& item : items) {
    // Shared files are checked here because targets_of_kind leaves out a file that is not there.
    // One still waiting to be recreated would otherwise be passed over without an error.
    if (item.kind == GameFileKind::SharedDofus || item.kind == GameFileKind::SharedPreset) {
      const auto& file = item.kind == GameFileKind::SharedDofus ? paths.sharedDofusJson : paths.sharedPresetJson;
      if (corrupt_copy_pending(file, *env.ops)) {
        outcome.block(RepairBlocked::MustRecreate);
        outcome.add_error("fichier de réglages à recréer par Dofus");
        continue;
      }
    }
    const auto patch = item.patch();
    // No target is not an error: an item for a missing shared file simply changes nothing.
    for (const auto& target : targets_of_kind(item.kind, paths))
      if (repair_before_write(outcome, paths, target, dofus_running, env))
        rewrite_with_capture(outcome, paths, target, patch, env);
  }
  return outcome;
}

}  // namespace pm::dofus
