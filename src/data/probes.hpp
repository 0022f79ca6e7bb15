#pragma once
// Table and column probes over SQLite for code that reads a database of another version
// (migrations, statistics, world queries). Read-only, never cached: each call asks the
// connection again. A failure is answered as a text, never taken for "absent".
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::data {

// "lecture de sqlite_master: <message>" on failure.
Result<bool> probe_table_exists(sql::Database& db, std::string_view table);
// Exact (case-sensitive) name in the table's column list; a missing table answers false.
// "lecture du schéma de <table>: <message>" on failure.
Result<bool> probe_table_has_column(sql::Database& db, std::string_view table, std::string_view column);
// Whether "SELECT <column> FROM <table> LIMIT 0" prepares (column names resolve without regard
// to case); "no such column"/"no such table" answer false, any other error is answered as is.
Result<bool> probe_has_column(sql::Database& db, std::string_view table, std::string_view column);

}  // namespace pm::data
