#pragma once
// Schema probes with the error texts the migrations report, and the start-up migrations of the
// user tables of topology.db (circuit items, sequence owners, cloud marks, game-map reference
// tables, schedule owners) plus the removal of obsolete tables.
//
// Each path-taking migration succeeds at once when topology.db is missing, opens its own
// connection (read-write, create, URI names, no pragma), probes, and changes only what is still
// to change; it is idempotent. Before the first change of a kind it writes one backup beside the
// file with VACUUM INTO (so pages still in the WAL are kept); a backup is never overwritten, and
// when it cannot be made the migration is not run.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/probes.hpp"

namespace pm::data {

inline constexpr std::string_view kMigrationsLogTarget = "app_lib::data::migrations";

// ---- Probes of the migrations (the shared table and column probes are in data/probes) ----

// "lecture des règles de circuit_items: <message>" on failure.
Result<bool> circuit_items_references_sequences(sql::Database& db);
// "lecture du schéma de sequences: <message>" on failure.
Result<bool> sequences_has_user_id(sql::Database& db);

// ---- topology.db migrations ----

Result<void> migrate_circuit_items_fk(const std::filesystem::path& topology_db);
Result<void> migrate_sequences_user_id(const std::filesystem::path& topology_db);
Result<void> migrate_cloud_pending(const std::filesystem::path& topology_db);
Result<void> ensure_game_map_references(const std::filesystem::path& topology_db);
Result<void> realign_schedule_owners(const std::filesystem::path& topology_db);
// The indexes the route lists join on (sequences and their steps by sequence id, the world's
// links by the map they lead to) and the
// planner's statistics: sampled ANALYZE when they are missing or an index was added, PRAGMA
// optimize otherwise. No backup: nothing of the rows changes.
Result<void> ensure_route_indexes(const std::filesystem::path& topology_db);
// Drops the obsolete tables of <data root>/topology/topology.db and the obsolete cache file.
Result<void> drop_obsolete_tables(const std::filesystem::path& data_root);

// Adds `cloud_pending` to `table` ("sequences" or "circuits") when missing (and `user_id`
// before it); answers whether it added the column. Runs on the caller's connection.
Result<bool> ensure_cloud_pending_column(sql::Database& db, std::string_view table);
// Sets each schedule's owner to its entity's owner where they differ; answers the rows changed.
Result<std::int64_t> realign_schedule_owner_rows(sql::Database& db);

// The obsolete tables, in the order they are dropped.
inline constexpr std::string_view kObsoleteTables[] = {
    "planner_history",        "planner_items",         "planners",
    "ddc_map_positions",      "map_transitions",       "world_walkable_coords",
    "liaisons",               "world_crossing_index",  "subarea_pairs_blocked",
    "worldgraph_transitions", "worldgraph_border_transitions"};

// <db file with its extension replaced by "db.pre-<change>.bak">, beside it.
std::filesystem::path migration_backup_path(const std::filesystem::path& db, std::string_view change);

// Copies the database behind `db` to `target` with VACUUM INTO (through a temporary name, so a
// failed copy leaves nothing). Throws sql::Error or std::system_error.
void backup_database(sql::Database& db, const std::filesystem::path& target);

}  // namespace pm::data
