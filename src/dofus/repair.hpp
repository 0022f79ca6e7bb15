#pragma once
// Repair of a damaged game settings file (not JSON, or not an object) before it is rewritten:
// the newest healthy copy (the application's previous copy or the game's own backups) is put
// back, else the file is set aside for the game to create afresh. Never while the game runs.
#include <filesystem>
#include <optional>
#include <string>

#include "dofus/file_ops.hpp"
#include "dofus/paths.hpp"

namespace pm::dofus {

inline constexpr std::string_view kCorruptCopySuffix = ".pellmora-corrupt";

enum class RepairBlocked { DofusRunning, Inaccessible, MustRecreate };
const char* repair_blocked_text(RepairBlocked reason);  // "dofusRunning", "inaccessible", "mustRecreate"

struct RepairOutcome {
  enum class Kind { Nothing, Repaired, Blocked } kind = Kind::Nothing;
  std::string label;    // Repaired
  std::string message;  // Blocked
  RepairBlocked reason = RepairBlocked::Inaccessible;
};

// "Shared/dofus.json", "Accounts/*/preset.json", or "fichier hors de Dofus".
std::string game_file_label(const std::filesystem::path& root, const std::filesystem::path& file);
bool is_nonempty_json_object_file(const std::filesystem::path& path, const GameFileOps& ops = system_game_file_ops());
std::optional<std::filesystem::path> find_healthy_copy(const std::filesystem::path& root,
                                                       const std::filesystem::path& file,
                                                       const GameFileOps& ops = system_game_file_ops());
// The damaged bytes go to "<file>.pellmora-corrupt" (an earlier one keeps a numbered name), then
// the copy's bytes replace the file. Answers the system's message on failure.
std::optional<std::string> restore_from_copy(const std::filesystem::path& file, const std::filesystem::path& copy,
                                             const GameFileOps& ops = system_game_file_ops());
RepairOutcome repair_if_unreadable(const DofusPaths& paths, const std::filesystem::path& file, bool dofus_running,
                                   const GameFileOps& ops = system_game_file_ops());
// Only puts back a healthy copy of a damaged file; logs a failure, never moves the file.
void quiet_repair(const DofusPaths& paths, const std::filesystem::path& file, const GameFileOps& ops = system_game_file_ops());
// The file is missing (not found) while its set-aside copy is there.
bool corrupt_copy_pending(const std::filesystem::path& file, const GameFileOps& ops = system_game_file_ops());

}  // namespace pm::dofus
