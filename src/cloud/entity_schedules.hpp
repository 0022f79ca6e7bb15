#pragma once
// The schedules of one entity (a sequence, a circuit or a dungeon) as the cloud copy carries
// them, and the removal of the schedules of entities deleted elsewhere.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "records/cloud_copy.hpp"

namespace pm::cloud {

// The schedules of `entity_id` owned by `account` or by nobody, by id, each with its slots by
// day then start time.
Result<std::vector<records::ScheduleEntry>> load_entity_schedules(sql::Database& db, std::string_view entity_id,
                                                                  std::string_view entity_type,
                                                                  std::string_view account);

// Deletes those schedules (and their slots) of every listed entity; an empty list runs nothing.
Result<void> delete_schedules_of_deleted_entities(sql::Database& db, std::string_view entity_type,
                                                  const std::vector<std::string>& ids, std::string_view account);

// Runs `body`; an SQLite failure, or a column read as the wrong kind (a NULL where text must
// stand), becomes `label` + ": " + its message.
template <class F>
auto sql_step(std::string_view label, F&& body) -> Result<decltype(body())> {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (const sql::Error& e) {
    return fail(std::string(label) + ": " + e.what());
  } catch (const sql::ColumnError& e) {
    return fail(std::string(label) + ": " + e.what());
  }
}

// Rolls the connection's transaction back unless `committed` was set.
struct RollbackGuard {
  sql::Database& db;
  bool committed = false;
  ~RollbackGuard() {
    if (committed) return;
    try {
      db.exec("ROLLBACK");
    } catch (const sql::Error&) {
    }
  }
};

}  // namespace pm::cloud
