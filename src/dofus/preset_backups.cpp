/*
 * Deletes files whose names mark them as preset backups, in the shared folder and in each account
 * folder. The function for one folder returns a count or an error; the sweep ignores both, so a
 * folder that fails does not stop the rest.
 */
#include "dofus/preset_backups.hpp"

#include <string>
#include <system_error>

#include "core/text/utf8.hpp"
#include "dofus/paths.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

Result<std::size_t> purge_preset_backups(const stdfs::path& folder, const GameFileOps& ops) {
  if (auto ec = ops.metadata(folder)) {
    if (ec == std::errc::no_such_file_or_directory) return std::size_t{0};
    return fail(ec.message());  // only "not found" means there is nothing to purge
  }
  std::error_code ec;
  const auto entries = ops.list(folder, ec);
  if (ec) return fail(ec.message());
  std::size_t removed = 0;
  for (const auto& entry : entries) {
    const std::string name = text::to_utf8_lossy(entry.path().filename().string());
    if (name.find(".pellmora-backup-") == std::string::npos) continue;
    std::error_code kind;
    // Folders are kept even when their name matches. A file that cannot be removed is not counted,
    // and the loop goes on to the next.
    if (!entry.is_directory(kind) && !ops.remove(entry.path())) ++removed;
  }
  return removed;
}

void purge_preset_backups_everywhere() {
  auto paths = locate_dofus_files();
  if (!paths) return;
  (void)purge_preset_backups(paths->root / "Shared");
  // Links are not followed, so an account entry that leads elsewhere is not purged.
  for (const auto& account : sub_folders(paths->accountsDir, false)) (void)purge_preset_backups(account);
}

}  // namespace pm::dofus
