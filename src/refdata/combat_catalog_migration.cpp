/*
 * Brings the combat tables of one topology database up to the current schema in place. A probe
 * first finds out whether anything is missing; only then is a backup attempted, ahead of the first
 * write. The mirror tables, the schema batch and the added columns follow in that order whatever
 * the probe answered, and the first failure among them is returned to the caller.
 */
#include "refdata/combat_catalog_migration.hpp"

#include <optional>
#include <string>

#include "core/log/log.hpp"
#include "data/migrations.hpp"
#include "data/probes.hpp"
#include "refdata/schema_catalog.hpp"
#include "refdata/schema_upkeep.hpp"
#include "refdata/snapshot_db.hpp"

namespace pm::refdata {

namespace stdfs = std::filesystem;

namespace {

// Whether both race tables exist and combat_monsters has the four newer columns.
Result<bool> catalog_complete(sql::Database& db) {
  for (std::string_view table : {"combat_monster_super_races", "combat_monster_races"}) {
    // A probe that fails is an error, not an "incomplete" answer, so the migration stops before it
    // backs up or alters a database it could not read.
    auto exists = data::probe_table_exists(db, table);
    if (!exists) return fail(exists.error());
    if (!*exists) return false;
  }
  for (std::string_view column : {"gfx_id", "race_id", "is_archmonster", "is_bounty"}) {
    auto has = data::probe_table_has_column(db, "combat_monsters", column);
    if (!has) return fail(has.error());
    if (!*has) return false;
  }
  return true;
}

}  // namespace

Result<void> migrate_combat_catalog(const stdfs::path& path, std::chrono::milliseconds busy_timeout) {
  std::error_code ec;
  (void)stdfs::status(path, ec);
  // status() sets ec for a missing file too, so an absent database is a success and no connection
  // is opened.
  if (ec) return {};  // nothing to migrate (or nothing that can be examined)
  std::optional<sql::Database> opened;
  try {
    opened.emplace(open_reference_connection(path, busy_timeout));
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur connexion topology.db (migration catalogue combat): ") + e.what());
  }
  sql::Database& db = *opened;
  auto complete = catalog_complete(db);
  if (!complete) return fail(complete.error());
  if (!*complete) {
    const stdfs::path backup = data::migration_backup_path(path, "combat-bestiaire");
    // symlink_status makes even a dangling link count as an existing backup. A failed backup is
    // only logged, and the migration goes on.
    if (!stdfs::exists(stdfs::symlink_status(backup, ec))) {
      try {
        data::backup_database(db, backup);
        log::info(kRefdataLogTarget, "🔄 Backup pré-migration bestiaire : {}", backup.string());
      } catch (const std::exception& e) {
        log::warn(kRefdataLogTarget, "⚠️ Backup pré-migration bestiaire échoué ({}): {}", backup.string(), e.what());
      }
    }
  }
  if (auto r = ensure_mirror_tables(db, {"combat_spells", "kit_sorts", "combat_monsters", "combat_monster_super_races",
                                         "combat_monster_races", "combat_dungeons"});
      !r)
    return r;
  if (auto r = run_batch(db, combat_catalog_schema()); !r) return fail("ensure combat catalog schema: " + r.error());
  return ensure_catalog_columns(db);
}

}  // namespace pm::refdata
