/*
 * Turns schema questions into three-way answers (present, absent, or an error text) by catching
 * what the SQLite wrapper throws. Two probes use the wrapper's schema lookups; the third lets
 * SQLite compile a query and reads its verdict.
 */
#include "data/probes.hpp"

#include <string>

namespace pm::data {

Result<bool> probe_table_exists(sql::Database& db, std::string_view table) {
  try {
    return db.table_exists(table);
  } catch (const std::exception& e) {
    return fail(std::string("lecture de sqlite_master: ") + e.what());
  }
}

Result<bool> probe_table_has_column(sql::Database& db, std::string_view table, std::string_view column) {
  try {
    return db.table_has_column(table, column);
  } catch (const std::exception& e) {
    return fail("lecture du schéma de " + std::string(table) + ": " + e.what());
  }
}

Result<bool> probe_has_column(sql::Database& db, std::string_view table, std::string_view column) {
  try {
    (void)db.prepare("SELECT " + sql::quote_identifier(column) + " FROM " + sql::quote_identifier(table) + " LIMIT 0");
    // Preparing resolves the names already; the statement is not stepped, so no row is read.
    return true;
  } catch (const sql::Error& e) {
    const std::string_view msg = e.what();
    // SQLite gives both cases the same generic error code, so the message text has to tell them
    // apart.
    if (msg.find("no such column") != std::string_view::npos) return false;
    if (msg.find("no such table") != std::string_view::npos) return false;
    return fail(std::string(msg));
  }
}

}  // namespace pm::data
