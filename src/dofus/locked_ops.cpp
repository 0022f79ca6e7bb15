/*
 * Puts locks around the managed writes and the reading of the profile. Each locked operation
 * enters the writer lock, finds the settings root, locks the game folder, and only then goes on to
 * the game's files. The `closing` flag that comes with the writer lock is handed to the write
 * functions, which refuse to write when it is set.
 */
#include "dofus/locked_ops.hpp"

#include "dofus/profile_store.hpp"

namespace pm::dofus {

namespace {

ManagedWriteOutcome refused(std::string text) {
  ManagedWriteOutcome out;
  out.error = std::move(text);
  return out;
}

}  // namespace

ManagedWriteOutcome locked_write_bindings(DofusWriterState& state, const data::BindingMap& bindings, bool dofus_running,
                                          const WriterEnv& env) {
  return with_writer_lock(state, [&](bool closing) {
    auto paths = locate_dofus_files();
    if (!paths) {
      ManagedWriteOutcome none;
      none.error = "Shared/dofus.json introuvable";
      return none;
    }
    // Stays in a named variable so that it lives until managed_write_bindings has returned; a
    // temporary would be gone before the write began.
    auto folder = lock_game_folder(paths->root);
    if (!folder.ok()) return refused(folder.error());
    return managed_write_bindings(*paths, bindings, closing, dofus_running, env);
  });
}

ManagedWriteOutcome locked_apply_recommended(DofusWriterState& state, const std::vector<RecommendedItem>& items,
                                             bool dofus_running, const WriterEnv& env) {
  return with_writer_lock(state, [&](bool closing) {
    auto paths = locate_dofus_files();
    if (!paths) return ManagedWriteOutcome{};
    auto folder = lock_game_folder(paths->root);
    if (!folder.ok()) return refused(folder.error());
    return managed_apply_items(*paths, items, closing, dofus_running, env);
  });
}

// Takes no lock itself. locked_profile_on_disk calls it with the writer lock and the folder lock
// already taken.
std::string read_profile_on_disk(const DofusPaths& paths, const GameFileOps& ops) {
  const auto marker = paths.root / kProfileMarkerName;
  if (ops.metadata(marker) == std::errc::no_such_file_or_directory) return "none";
  auto store = read_profile_store(marker, ops);
  if (!store.ok()) return "bot";
  return store.value().onDisk == OnDisk::Bot ? "bot" : "player";
}

std::string locked_profile_on_disk(DofusWriterState& state, const GameFileOps& ops) {
  // The return type is written out because the branches return both string literals and a
  // std::string, which a lambda cannot deduce as one type.
  return with_writer_lock(state, [&](bool) -> std::string {
    auto paths = locate_dofus_files();
    if (!paths) return "none";
    auto folder = lock_game_folder(paths->root);
    if (!folder.ok()) return "bot";  // another process is at work on the player's records
    return read_profile_on_disk(*paths, ops);
  });
}

}  // namespace pm::dofus
