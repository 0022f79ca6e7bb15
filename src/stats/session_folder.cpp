/*
 * Turns the folder path stored for a run into a path relative to the data root, or into nothing.
 * The check has two stages: a purely lexical comparison of path components, then a look at the
 * disk beneath the root. The database lookup feeds its stored value through both and reduces every
 * refusal or exception to an empty result, so callers can't tell a missing run from a rejected
 * path.
 */
#include "stats/session_folder.hpp"

#include "stats/frame.hpp"

namespace pm::stats {

namespace stdfs = std::filesystem;

std::optional<RunFolder> run_folder_layout(const stdfs::path& data_root, std::string_view folder_path) {
  // System calls stop at a NUL, so the path opened would be shorter than the one checked here.
  if (folder_path.find('\0') != std::string_view::npos) return std::nullopt;
  const stdfs::path folder{std::string(folder_path)};
  if (!folder.is_absolute() || !data_root.is_absolute()) return std::nullopt;
  // Raw components: a "." or ".." anywhere refuses the path rather than being resolved away.
  std::vector<std::string> parts;
  for (const auto& part : folder.relative_path()) parts.push_back(part.string());
  std::vector<std::string> root_parts;
  // The root is normalised and loses its empty trailing part, so "/d/" equals "/d". The stored
  // path gets no such treatment: a trailing slash adds an empty part and is refused.
  for (const auto& part : data_root.lexically_normal().relative_path())
    if (!part.empty()) root_parts.push_back(part.string());
  // With root /srv/app (2 parts), /srv/app/sessions/a/b/run has 6 and passes, giving
  // sessions/a/b/run.
  if (parts.size() != root_parts.size() + 4) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (parts[i] != root_parts[i]) return std::nullopt;
  stdfs::path relative;
  for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    relative /= part;
  }
  if (parts[root_parts.size()] != "sessions") return std::nullopt;
  return RunFolder{data_root, relative, std::string(folder_path)};
}

std::optional<RunFolder> contained_run_folder(const stdfs::path& data_root, std::string_view folder_path,
                                              const fs::BeneathOps& ops) {
  auto folder = run_folder_layout(data_root, folder_path);
  if (!folder || !fs::is_folder_beneath(data_root, folder->relative, ops)) return std::nullopt;
  return folder;
}

// Two steps up: /d/sessions/sessions.db gives /d.
stdfs::path data_root_of(const stdfs::path& sessions_db) { return sessions_db.parent_path().parent_path(); }

std::optional<RunFolder> lookup_session_folder(sql::Database& db, std::string_view session_id,
                                               const std::optional<std::string>& account,
                                               const stdfs::path& data_root) {
  try {
    // Adding the column is a write, which a read-only connection would refuse.
    if (!sqlite3_db_readonly(db.handle(), "main")) ensure_sessions_user_id(db);
    auto has_folder = probe_columns(db, "SELECT folder_path FROM sessions LIMIT 0");
    auto owner = sessions_has_owner(db);
    if (!has_folder || !*has_folder || !owner) return std::nullopt;
    auto st = prepare_bound(db, "SELECT folder_path FROM sessions WHERE id = ?1 AND " + account_filter("user_id", 2, *owner),
                            {std::string(session_id), account_param(account)});
    if (!st.step()) return std::nullopt;
    auto stored = st.get_optional_text(0);
    if (!stored) return std::nullopt;
    return contained_run_folder(data_root, *stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pm::stats
