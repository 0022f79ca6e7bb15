#pragma once
// Merge of a reference snapshot into a topology.db that already holds reference data: the
// snapshot is checked and attached as "src"; after the backups, one BEGIN IMMEDIATE transaction
// with foreign keys off brings the local schema up to the snapshot's, replaces the default
// sequences, then each of the 75 reference tables with the snapshot's rows. User rows outside
// the reference tables survive; any failure rolls everything back.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {

// "source snapshot introuvable : …", "snapshot illisible : …", "open dest: …", "attach: …",
// "begin tx: …", the upkeep's texts, "archive plus récente que l'application : …", "commit: …".
Result<void> merge_reference_snapshot(const std::filesystem::path& snapshot, const std::filesystem::path& topology_db);

// The default sequences of the attached snapshot replace the local default rows of the same
// sequence_id (steps re-pointed to the new local ids); a user sequence (is_default = 0) that
// shares a default's id is kept and that default skipped with a warning. Nothing happens, with
// a warning, when either side lacks the tables or the snapshot lacks is_default.
Result<void> merge_default_sequences(sql::Database& db);

// Backs `db`'s main database up to <path><suffix> once (VACUUM INTO through a temporary name);
// answers the failure text, which the merge only logs.
Result<bool> backup_once(sql::Database& db, const std::filesystem::path& topology_db, std::string_view suffix);

}  // namespace pm::refdata
