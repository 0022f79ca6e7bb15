#include "data/topology_db.hpp"

#include <fmt/format.h>

namespace pm::data {

Result<sql::Database> open_topology_db(const std::filesystem::path& path, const time::Timings& timings) {
  // The file comes with the reference data: a command never creates it (an empty file would
  // read as a world without data, and as installed data to the data-root migration).
  std::error_code absent;
  if (!std::filesystem::exists(path, absent)) return fail(std::string(kReferenceDataMissing));
  std::optional<sql::Database> db;
  try {
    db.emplace(sql::Database::open(path, {sql::OpenMode::ReadWrite, timings.topology_busy_timeout, true}));
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur connexion topology.db: ") + e.what());
  }
  try {
    db->exec("PRAGMA journal_mode = WAL");
  } catch (const sql::Error& e) {
    // Another program holds the file in its rollback journal: the switch waits for the next
    // connection, this one reads and writes under the journal the file has.
    if (!e.is_busy()) return fail(std::string("❌ Erreur activation WAL: ") + e.what());
  }
  try {
    db->exec(fmt::format("PRAGMA busy_timeout = {}", timings.topology_busy_timeout.count()));
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur busy_timeout: ") + e.what());
  }
  return std::move(*db);
}

void claim_unowned_topology_rows(sql::Database& db, std::string_view user_id) {
  constexpr std::string_view kClaims[] = {
      "UPDATE circuits SET user_id = ?1 WHERE user_id IS NULL",
      "UPDATE circuit_schedules SET user_id = ?1 WHERE user_id IS NULL",
      "UPDATE sequences SET user_id = ?1 WHERE user_id IS NULL AND is_default = 0",
  };
  for (auto sql : kClaims) {
    try {
      db.prepare(sql).bind(1, user_id).run();
    } catch (const std::exception&) {
      // A table of an older or newer layout: the other claims still run.
    }
  }
}

}  // namespace pm::data
