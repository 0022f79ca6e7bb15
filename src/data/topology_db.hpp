#pragma once
// The ordinary way into topology.db: read-write (the file is created when missing, its folder
// must exist), WAL journal, busy timeout. Every command opens its own connection per call.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/timings.hpp"

namespace pm::data {

// "❌ Erreur connexion topology.db: ", "❌ Erreur activation WAL: " or "❌ Erreur busy_timeout: "
// followed by SQLite's message.
Result<sql::Database> open_topology_db(const std::filesystem::path& path,
                                       const time::Timings& timings = time::Timings::defaults());

// Gives `user_id` every circuit, schedule and user sequence (is_default = 0) that has no owner;
// each statement on its own, a failing one passed over. Rows owned by anyone are left alone.
void claim_unowned_topology_rows(sql::Database& db, std::string_view user_id);

}  // namespace pm::data
