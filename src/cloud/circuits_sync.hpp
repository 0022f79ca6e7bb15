#pragma once
// The local side of the cloud copy of the account's own circuits (is_default 0, user_id the
// account) and of its dungeon schedules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "records/cloud_copy.hpp"
#include "route_store/conventions.hpp"

namespace pm::cloud {

// Milliseconds of the newest parseable stamp among the account's circuits, their schedules and
// the dungeon schedules (each row converted first; text that is no time does not count).
Result<std::int64_t> query_circuits_mtime_ms(sql::Database& db, const route_store::Account& account);

Result<std::vector<records::DungeonScheduleEntry>> load_dungeon_schedules(sql::Database& db, const std::string& account);

Result<records::CircuitsBlob> load_circuits_blob(sql::Database& db, const route_store::Account& account);

// One transaction: every synced circuit of the account is replaced by the received copy;
// pending, unclaimed, other accounts' and reference circuits win over received ones. Two
// entries with one id are refused before anything is written. Answers the ids deleted elsewhere.
Result<std::vector<std::string>> save_circuits_blob(sql::Database& db, const route_store::Account& account,
                                                    const records::CircuitsBlob& blob,
                                                    std::optional<std::int64_t> expected_mtime_ms);

Result<void> mark_circuits_synced(sql::Database& db, const route_store::Account& account,
                                  const std::vector<std::string>& ids);

}  // namespace pm::cloud
