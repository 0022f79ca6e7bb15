#pragma once
// The one-time move of an older installation's data into the data root. Sources are copied,
// never moved or deleted; nothing in the data root is ever overwritten; symbolic links among
// the sources are skipped (never followed). The sentinel `.migrated-v1` ends it for good, and is
// written only once the data root holds topology/topology.db.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pm::data {

inline constexpr std::string_view kMigrationLogTarget = "app_lib::data::migration";
inline constexpr std::string_view kMigrationSentinel = ".migrated-v1";

// Errors end the migration (the setup hook stops start-up with them); what was copied stays.
Result<void> migrate_data_root(const std::filesystem::path& data_root,
                               const std::vector<std::filesystem::path>& legacy_data_dirs,
                               const std::vector<std::filesystem::path>& legacy_bot_dirs);

// Copies a folder tree without overwriting: existing targets and symbolic links are skipped.
// "❌ mkdir …", "❌ read_dir …", "❌ entry : …" or a copy's error.
Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the target's parents and copies the file. Refuses to replace an existing target.
// "❌ mkdir <parent> : …" or "❌ copy <source> → <target> : …".
Result<void> copy_file_with_parents(const std::filesystem::path& source, const std::filesystem::path& target);

// A path as log lines and errors show it: in double quotes, backslashes doubled.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace pm::data
