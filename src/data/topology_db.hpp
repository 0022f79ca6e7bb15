#pragma once
// The ordinary way into topology.db: read-write (never created), WAL journal when it can be
// switched on, busy timeout. Every command opens its own connection per call.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/timings.hpp"

namespace pm::data {

// What a command answers while no reference data is installed (no topology.db, or one without
// the world's tables); the web UI shows it as it is.
inline constexpr std::string_view kReferenceDataMissing =
    "❌ Données de référence non installées : installez-les depuis l'écran des composants";

// kReferenceDataMissing when the file does not exist (it is never created here); else
// "❌ Erreur connexion topology.db: ", "❌ Erreur activation WAL: " or "❌ Erreur busy_timeout: "
// followed by SQLite's message. A file another program keeps locked in its rollback journal is
// opened in that journal, so reads still work.
Result<sql::Database> open_topology_db(const std::filesystem::path& path,
                                       const time::Timings& timings = time::Timings::defaults());

// Gives `user_id` every circuit, schedule and user sequence (is_default = 0) that has no owner;
// each statement on its own, a failing one passed over. Rows owned by anyone are left alone.
void claim_unowned_topology_rows(sql::Database& db, std::string_view user_id);

}  // namespace pm::data
