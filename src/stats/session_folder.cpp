#include "stats/session_folder.hpp"

#include <sys/stat.h>

namespace pm::stats {

namespace stdfs = std::filesystem;

bool is_contained_folder(const stdfs::path& root, const stdfs::path& folder) {
  if (!folder.is_absolute() || !root.is_absolute()) return false;
  const stdfs::path r = root.lexically_normal(), f = folder.lexically_normal();
  auto ri = r.begin(), fi = f.begin();
  for (; ri != r.end() && !ri->empty(); ++ri, ++fi)
    if (fi == f.end() || *ri != *fi) return false;
  if (fi == f.end() || fi->empty()) return false;  // the root itself
  stdfs::path at = r;
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (; fi != f.end() && !fi->empty(); ++fi) {
    if (*fi == "..") return false;
    at /= *fi;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

std::optional<stdfs::path> lookup_session_folder(sql::Database& db, std::string_view session_id,
                                                 std::string_view account_id, const stdfs::path& sessions_root) {
  try {
    try {
      db.exec("ALTER TABLE sessions ADD COLUMN user_id TEXT DEFAULT NULL");
    } catch (const std::exception&) {
      // A read-only connection or a column already there.
    }
    if (!db.has_column("sessions", "folder_path")) return std::nullopt;
    auto st = db.prepare(
        "SELECT folder_path FROM sessions WHERE id = ?1 AND ?2 IS NOT NULL AND (user_id = ?2 OR user_id IS NULL)");
    st.bind_all(session_id, account_id);
    if (!st.step() || st.is_null(0)) return std::nullopt;
    stdfs::path folder = st.get_text(0);
    if (!is_contained_folder(sessions_root, folder)) return std::nullopt;
    return folder;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pm::stats
