#pragma once
// The operations on the game's files that run under the writer lock.
#include <string>

#include "dofus/managed_write.hpp"
#include "dofus/writer_state.hpp"

namespace pm::dofus {

// "Shared/dofus.json introuvable" without a settings root.
ManagedWriteOutcome locked_write_bindings(DofusWriterState& state, const data::BindingMap& bindings, bool dofus_running,
                                          const WriterEnv& env = {});
// No error and nothing modified without a settings root.
ManagedWriteOutcome locked_apply_recommended(DofusWriterState& state, const std::vector<RecommendedItem>& items,
                                             bool dofus_running, const WriterEnv& env = {});
// "none", "player" or "bot".
std::string locked_profile_on_disk(DofusWriterState& state, const GameFileOps& ops = system_game_file_ops());
// "none" only when the marker is not found; a marker that cannot be examined goes on to the
// reader, whose failure means "bot" (the player's records may be there).
std::string read_profile_on_disk(const DofusPaths& paths, const GameFileOps& ops = system_game_file_ops());

}  // namespace pm::dofus
