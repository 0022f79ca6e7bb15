#pragma once
// Backups of preset files that earlier versions left in the game's folders (any name holding
// ".pellmora-backup-"), removed at start-up.
#include <cstddef>
#include <filesystem>

#include "core/result.hpp"
#include "dofus/file_ops.hpp"

namespace pm::dofus {

// The number of such files removed from `folder` (0 for a folder that is not found); fails when
// the folder cannot be examined or listed. Failed removals are not counted.
Result<std::size_t> purge_preset_backups(const std::filesystem::path& folder,
                                         const GameFileOps& ops = system_game_file_ops());
// The purge on Shared and on every folder directly under Accounts; failures and counts ignored.
void purge_preset_backups_everywhere();

}  // namespace pm::dofus
