#pragma once
// Merge of a reference snapshot into a topology.db that already holds reference data: the
// snapshot is checked and attached as "src"; after the backups, one BEGIN IMMEDIATE transaction
// with foreign keys off brings the local schema up to the snapshot's, replaces the default
// sequences, then each of the 75 reference tables with the snapshot's rows. User rows outside
// the reference tables survive; any failure rolls everything back. A table whose columns are
// the snapshot's, in the same order, is copied with "INSERT … SELECT *" (SQLite's page copy).
//
// Invariants, whatever instant the process dies at and whatever another process does meanwhile:
// 1. MergeIsOneTransaction: topology.db holds every reference table of the old snapshot or every
//    one of the new, never a mix; readers see one or the other (one transaction).
// 2. RecordInsideTopologyDb (snapshot_install.hpp): the record of which snapshot topology.db holds
//    (reference_version.hpp) is written in that same transaction, so it always names the rows
//    the file holds; a crash before the marker file is rewritten leaves only a stale cache.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "refdata/reference_version.hpp"
#include "refdata/schema_upkeep.hpp"

namespace pm::refdata {

// "source snapshot introuvable : …", "snapshot illisible : …", "open dest: …", "attach: …",
// "begin tx: …", the upkeep's texts, "archive plus récente que l'application : …", "commit: …".
// `version`, when given, is recorded in the merge's transaction.
Result<void> merge_reference_snapshot(const std::filesystem::path& snapshot, const std::filesystem::path& topology_db,
                                      const ReferenceVersion* version = nullptr);

// The tables the catalogue defines (the mirrors, the merge's batches, the routing batch) and the
// columns the merge adds by hand, created where missing (steps 11 to 23 of the merge).
Result<void> ensure_catalogue_tables(sql::Database& db);
// The same with main's columns read already (refreshed, kept in step with what it adds).
Result<void> ensure_catalogue_tables(sql::Database& db, SchemaColumns& main);

// A snapshot about to become topology.db (its connection's main), held to what a merge would
// take: a column the catalogue does not know refuses it ("archive plus récente que
// l'application : …"), a catalogue column it lacks is added with its declaration, or refuses it
// when no default can fill it ("snapshot incomplet : <table> sans les colonnes [...]").
Result<void> check_snapshot_against_catalogue(sql::Database& snapshot);

// The default sequences of the attached snapshot replace the local default rows of the same
// sequence_id (steps re-pointed to the new local ids); a user sequence (is_default = 0) that
// shares a default's id is kept and that default skipped with a warning. Nothing happens, with
// a warning, when either side lacks the tables or the snapshot lacks is_default.
Result<void> merge_default_sequences(sql::Database& db);

// Backs `db`'s main database up to <path><suffix> once (VACUUM INTO through a temporary name);
// answers the failure text, which the merge only logs.
Result<bool> backup_once(sql::Database& db, const std::filesystem::path& topology_db, std::string_view suffix);

}  // namespace pm::refdata
