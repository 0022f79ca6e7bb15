#pragma once
// Every rewrite of the game's settings files for the bot: the damaged file repaired first, the
// player's values recorded in the profile marker before anything is overwritten, the file
// rewritten with its previous copy, and the write noted in the own-writes register.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/time/clock.hpp"
#include "data/config.hpp"
#include "dofus/binding_overrides.hpp"
#include "dofus/file_ops.hpp"
#include "dofus/paths.hpp"
#include "dofus/repair.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {

struct ManagedWriteOutcome {
  std::vector<std::string> modified_files;
  std::vector<std::string> repaired_files;
  std::optional<std::string> error;
  std::optional<RepairBlocked> repair_blocked;

  void add_error(const std::string& text) { error = error ? *error + " ; " + text : text; }
  void block(RepairBlocked reason) {
    if (!repair_blocked) repair_blocked = reason;
  }
};

// {"success", "modifiedFiles", "dofusRunning", "error", "repairedFiles", "repairBlocked"}
json::Value dofus_write_result_json(const ManagedWriteOutcome& outcome, bool dofus_running);

// The seams of the writers; the defaults are the real ones.
struct WriterEnv {
  const GameFileOps* ops = &system_game_file_ops();
  time::Clock* clock = &time::system_clock();
  RandomBytes random = system_random_bytes;
};

// The application's last rewrite of a file, in whole seconds since 1970.
void note_own_write(const std::filesystem::path& file, const time::Clock& clock = time::system_clock());
std::optional<std::uint64_t> own_write_time(const std::filesystem::path& file);

// False when the file must not be written (the reason and message are in the outcome).
bool repair_before_write(ManagedWriteOutcome& outcome, const DofusPaths& paths, const std::filesystem::path& file,
                         bool dofus_running, const WriterEnv& env = {});
// Record, save the marker, rewrite, note: the common sequence for one file and one patch.
void rewrite_with_capture(ManagedWriteOutcome& outcome, const DofusPaths& paths, const std::filesystem::path& file,
                          const json::Value& patch, const WriterEnv& env = {});

ManagedWriteOutcome managed_write_bindings(const DofusPaths& paths, const data::BindingMap& bindings, bool closing,
                                           bool dofus_running, const WriterEnv& env = {});

// The files an item of one kind is applied to. Account presets: every account folder's
// preset.json that exists, and all of them (to be created) when Shared/preset.json exists.
std::vector<std::filesystem::path> targets_of_kind(GameFileKind kind, const DofusPaths& paths);

// Each item's patch on each of its files; one file's failure never stops the others.
ManagedWriteOutcome managed_apply_items(const DofusPaths& paths, const std::vector<RecommendedItem>& items,
                                        bool closing, bool dofus_running, const WriterEnv& env = {});

}  // namespace pm::dofus
