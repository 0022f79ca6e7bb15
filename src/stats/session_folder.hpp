#pragma once
// Where a run keeps its files: the folder that sessions.db records for a session.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/sqlite.hpp"

namespace pm::stats {

// The session's `folder_path` when the row belongs to the account (or to nobody), and only when
// it lies strictly inside `sessions_root` with no symbolic link on the way; none otherwise.
// Never an error.
std::optional<std::filesystem::path> lookup_session_folder(sql::Database& db, std::string_view session_id,
                                                           std::string_view account_id,
                                                           const std::filesystem::path& sessions_root);

// Whether `folder` lies strictly inside `root`, lexically and without a link from `root` down.
bool is_contained_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace pm::stats
