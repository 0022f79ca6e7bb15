#pragma once
// The restore of the player's own settings, the last write to the game's files: the writer lock
// is taken, `closing` set (every later rewrite is refused), then the recorded screen
// preferences go back into the registry and each recorded game file gets the player's values
// back. A partial failure keeps the records of the files that failed for a later attempt.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "dofus/file_ops.hpp"
#include "dofus/paths.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/screen_prefs.hpp"
#include "dofus/writer_state.hpp"
#include "platform/process_table.hpp"

namespace pm::dofus {

struct RestoreOutcome {
  enum class Kind { Restored, Nothing, DofusRunning, VersionChanged, Failed } kind = Kind::Nothing;
  std::vector<std::filesystem::path> paths;  // Restored: the files rewritten or deleted
  std::string error;                         // Failed
};

// {"outcome": "restored" | "nothing" | "dofusRunning" | "versionChanged" | "failed", "error": text or null}
json::Value restore_answer_json(const RestoreOutcome& outcome);
json::Value failed_restore_answer(const std::string& error);

// root / each "/"-separated segment of the key.
std::filesystem::path game_file_path(const std::filesystem::path& root, std::string_view key);
// onDisk player, no files, no version; the screen preferences and playerValuesOnDisk stay.
void reset_profile_records(ProfileStore& store);

RestoreOutcome restore_recorded_files(ProfileStore& store, const DofusPaths& paths, const json::Value& reference,
                                      bool dofus_running, const GameFileOps& ops = system_game_file_ops());
RestoreOutcome restore_player_settings(const DofusPaths& paths, const ScreenPrefsRegistry& registry, bool dofus_running,
                                       const GameFileOps& ops = system_game_file_ops());
// Sets `closing` first, then counts the game processes and restores; "nothing" without a root.
RestoreOutcome locked_restore_player_settings(DofusWriterState& state, const ScreenPrefsRegistry& registry,
                                              const platform::ProcessTable& processes = platform::system_processes(),
                                              const GameFileOps& ops = system_game_file_ops());

}  // namespace pm::dofus
