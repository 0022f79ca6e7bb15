/*
 * Takes the lock that keeps processes apart on a settings root, and clears the temporary files of
 * interrupted writes under that same lock, so the sweep gives way to a running writer.
 */
#include "dofus/writer_state.hpp"

#include <system_error>

#include "core/fs/fs.hpp"

namespace pm::dofus {

Result<fs::FileLock> lock_game_folder(const std::filesystem::path& root, std::chrono::milliseconds wait) {
  std::error_code ec;
  // An empty lock still counts as success, so ok() alone does not prove the folder is locked; the
  // sweep below tests held() as well.
  if (!std::filesystem::is_directory(root, ec)) return fs::FileLock{};
  auto lock = fs::FileLock::acquire(root / kWriterLockName, wait);
  if (!lock.ok()) return fail("réglages de Dofus verrouillés : " + lock.error());
  return lock;
}

}  // namespace pm::dofus

namespace pm::dofus {

std::size_t sweep_write_leftovers(const DofusPaths& paths) {
  auto folder = lock_game_folder(paths.root, std::chrono::milliseconds(0));  // never delays the start
  if (!folder.ok() || !folder->held()) return 0;  // another process is writing: its files are not leftovers
  std::size_t removed = fs::sweep_temporary_files(paths.root);
  removed += fs::sweep_temporary_files(paths.sharedDofusJson.parent_path());
  for (const auto& account : sub_folders(paths.accountsDir, false)) removed += fs::sweep_temporary_files(account);
  return removed;
}

std::size_t sweep_write_leftovers_everywhere() {
  const auto paths = locate_dofus_files();
  return paths ? sweep_write_leftovers(*paths) : 0;
}

}  // namespace pm::dofus
