#pragma once
// The downloaded snapshot database is outside input: every connection that opens or attaches it
// is defensive (no writable schema, no shadow-table writes) and trusts no function named in the
// schema; the file must be a regular file that passes quick_check, and its triggers and views
// (the application defines none) are dropped before anything reads it. Only tables are read.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "core/result.hpp"
#include "core/time/timings.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {

inline constexpr std::string_view kRefdataLogTarget = "app_lib::refdata";

// Read-write, created when missing, URI names, the usual busy timeout; no other pragma.
sql::Database open_reference_connection(const std::filesystem::path& path,
                                        std::chrono::milliseconds busy_timeout = time::Timings::defaults().topology_busy_timeout);

// SQLITE_DBCONFIG_DEFENSIVE on and trusted_schema OFF on this connection.
Result<void> harden_connection(sql::Database& db);
// open_reference_connection, then harden_connection; "<failure_prefix><error>" on failure.
Result<sql::Database> open_hardened(const std::filesystem::path& path, std::string_view failure_prefix);

// The failure's text behind a step prefix.
Result<void> with_prefix(Result<void> r, std::string_view prefix);

// Rolls an open transaction back when a step leaves early.
struct RollbackGuard {
  sql::Database& db;
  ~RollbackGuard();
};

// Regular file, quick_check "ok" ("snapshot illisible : quick_check : <findings>"), at least one
// reference table ("snapshot vide : aucune table du référentiel"), triggers and views dropped.
Result<void> check_and_strip_snapshot(const std::filesystem::path& snapshot);

// Runs one statement taken from the snapshot's schema on main, refusing anything but one CREATE
// TABLE or CREATE [UNIQUE] INDEX that makes exactly the object named (and, for a table, its
// automatic indexes and sqlite_sequence).
Result<void> create_object_from_snapshot(sql::Database& db, std::string_view type, const std::string& name,
                                         const std::string& statement);

// The names of main's tables (sqlite_master, type 'table').
Result<std::set<std::string>> main_table_names(sql::Database& db);

// The attached snapshot (checked and stripped before) still has no trigger or view.
Result<void> ensure_attached_snapshot_is_plain(sql::Database& db);

}  // namespace pm::refdata
