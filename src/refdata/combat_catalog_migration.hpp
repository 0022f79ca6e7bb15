#pragma once
// Start-up migration of the combat catalog of topology.db: the mirrored combat tables, the
// catalog batch and the catalog columns, after a one-time backup
// ("topology.db.pre-combat-bestiaire.bak", taken with VACUUM INTO so rows still in the WAL are
// kept) when the catalog is found incomplete. No transaction: the next start completes the work.
#include <chrono>
#include <filesystem>

#include "core/result.hpp"
#include "core/time/timings.hpp"

namespace pm::refdata {

Result<void> migrate_combat_catalog(const std::filesystem::path& topology_db,
                                    std::chrono::milliseconds busy_timeout = time::Timings::defaults().topology_busy_timeout);

}  // namespace pm::refdata
