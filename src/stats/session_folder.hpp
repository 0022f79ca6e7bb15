#pragma once
// Where a run keeps its files. The bot records each run's folder in sessions.folder_path; only a
// path of the run-folder layout, <data root>/sessions/<A>/<B>/<run>, is ever used, and every file
// operation on it works beneath the data root (core/fs/beneath.hpp), so a hostile folder_path
// can neither reach outside a run folder nor lead through a link.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/beneath.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::stats {

// A run folder found in sessions.db, split for the helpers that work beneath the data root.
struct RunFolder {
  std::filesystem::path data_root;  // as the application knows it
  std::filesystem::path relative;   // "sessions/<A>/<B>/<run>"
  std::string stored;               // folder_path as the database holds it
};

// `folder_path` as a run folder beneath `data_root`: absolute, exactly four components below the
// data root with "sessions" first, no "." or ".." or empty component (lexical check only).
std::optional<RunFolder> run_folder_layout(const std::filesystem::path& data_root, std::string_view folder_path);

// As run_folder_layout, and the folder exists, is a folder, and is reached without a link.
std::optional<RunFolder> contained_run_folder(const std::filesystem::path& data_root, std::string_view folder_path,
                                              const fs::BeneathOps& ops = fs::BeneathOps::system());

// The data root of a sessions.db path (<data root>/sessions/sessions.db).
std::filesystem::path data_root_of(const std::filesystem::path& sessions_db);

// The run's folder when the run belongs to `account` or to nobody and its folder_path is a
// contained run folder; none otherwise, and none for any failure (it never fails). On a
// read-write connection it first adds sessions.user_id when missing; on a read-only one a
// sessions table without the column makes every run unowned.
std::optional<RunFolder> lookup_session_folder(sql::Database& db, std::string_view session_id,
                                               const std::optional<std::string>& account,
                                               const std::filesystem::path& data_root);

}  // namespace pm::stats
