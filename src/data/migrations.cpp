/*
 * Upgrades the user tables of topology.db in place and removes tables no longer used. A migration
 * takes a path, opens its own connection through connect, probes the schema or the rows, and
 * returns early when nothing is left to do; those that rewrite user tables call make_backup before
 * their first change. Functions that take a sql::Database work on the caller's connection instead.
 * Database exceptions become failed Results whose text says which step failed, and
 * rollback_if_open closes a transaction that a failed batch leaves open.
 */
#include "data/migrations.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "core/time/timings.hpp"
#include "data/routing_tables.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kMigrationsLogTarget;

bool path_exists(const stdfs::path& p) {
  std::error_code ec;
  const auto st = stdfs::status(p, ec);
  return !ec && st.type() != stdfs::file_type::not_found;
}

// The create mode would make an empty database where none exists, so each migration tests
// path_exists before it connects.
sql::Database open_for_migration(const stdfs::path& path) {
  return sql::Database::open(path, {sql::OpenMode::ReadWriteCreate,
                                    time::Timings::defaults().topology_busy_timeout, true});
}

// The connection of one migration, or the migration's connection message.
Result<sql::Database> connect(const stdfs::path& path, std::string_view failure_prefix) {
  try {
    return open_for_migration(path);
  } catch (const sql::Error& e) {
    return fail(std::string(failure_prefix) + e.what());
  }
}

// One migration's backup name and log texts. The change word is part of the file name make_backup
// looks for, so altering it leaves an existing backup unnoticed and a second one is written.
struct BackupTexts {
  std::string_view change;   // backup file: <db>.pre-<change>.bak
  std::string_view made;     // info line, followed by the path
  std::string_view failed;   // warning line, followed by the path, "): " and the error
};

// Makes the migration's backup unless one exists. A backup that cannot be made stops the
// migration: nothing is changed without a copy to go back to.
Result<void> make_backup(sql::Database& db, const stdfs::path& path, const BackupTexts& texts) {
  const stdfs::path backup = migration_backup_path(path, texts.change);
  // Existence alone is enough, because backup_database gives a file this name only once it is
  // complete. A retry after a failed migration thus keeps the earliest copy instead of replacing
  // it with a later state.
  if (path_exists(backup)) return {};
  try {
    backup_database(db, backup);
  } catch (const std::exception& e) {
    log::warn(kTarget, "{}{}): {}", texts.failed, backup.string(), e.what());
    return fail(fmt::format("❌ migration non appliquée faute de backup ({})", backup.string()));
  }
  log::info(kTarget, "{}{}", texts.made, backup.string());
  return {};
}

constexpr BackupTexts kCircuitItemsBackup{"circuit-items-fk", "🔄 Backup pré-migration composition circuits : ",
                                          "⚠️ Backup pré-migration composition circuits échoué ("};
constexpr BackupTexts kSequencesUserIdBackup{"sequences-userid", "🔄 Backup pré-migration user_id séquences : ",
                                             "⚠️ Backup pré-migration user_id séquences échoué ("};
constexpr BackupTexts kCloudPendingBackup{"cloud-pending", "🔄 Backup pré-migration cloud_pending : ",
                                          "⚠️ Backup pré-migration cloud_pending échoué ("};
constexpr BackupTexts kScheduleBackup{"schedule-owner-realign", "🔄 Backup pré-réalignement des plannings : ",
                                      "⚠️ Backup pré-réalignement des plannings échoué ("};

// Runs a statement batch; the SQLite message on failure.
Result<void> exec(sql::Database& db, std::string_view batch) {
  try {
    db.exec(batch);
    return {};
  } catch (const sql::Error& e) {
    return fail(e.what());
  }
}

// Calls sqlite3_exec directly and ignores its result, so a failing ROLLBACK neither throws nor
// hides the error that led here. Outside a transaction it does nothing, which lets callers use it
// after a success as well.
void rollback_if_open(sql::Database& db) {
  if (db.in_transaction()) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// SQLite cannot drop a foreign key with ALTER TABLE, so the table is built anew without the rule
// on sequences, filled with the same ids and renamed into place. The old table's indexes go with
// it, hence the CREATE INDEX after the rename. As one transaction, a failure on the way can be
// rolled back to the old table.
constexpr std::string_view kCircuitItemsRebuild = R"(BEGIN;
CREATE TABLE circuit_items_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    circuit_id TEXT NOT NULL,
    sequence_id TEXT NOT NULL,
    item_order INTEGER NOT NULL,
    repeat_count INTEGER DEFAULT 1,
    UNIQUE(circuit_id, item_order),
    FOREIGN KEY (circuit_id) REFERENCES circuits(circuit_id) ON DELETE CASCADE
);
INSERT INTO circuit_items_new (id, circuit_id, sequence_id, item_order, repeat_count)
    SELECT id, circuit_id, sequence_id, item_order, repeat_count FROM circuit_items;
DROP TABLE circuit_items;
ALTER TABLE circuit_items_new RENAME TO circuit_items;
CREATE INDEX IF NOT EXISTS idx_circuit_items_circuit ON circuit_items(circuit_id);
COMMIT;)";

// Owner mismatch of a schedule with its circuit or its user sequence (the text after WHERE).
constexpr std::string_view kCircuitMismatch =
    "entity_type = 'circuit' AND EXISTS (SELECT 1 FROM circuits c WHERE c.circuit_id = "
    "circuit_schedules.circuit_id AND c.user_id IS NOT NULL AND circuit_schedules.user_id IS NOT c.user_id)";
// For the entity type 'sequence', circuit_schedules.circuit_id holds a sequence id. IS NOT treats
// NULL as a value: a schedule without owner differs from a sequence owned by 'u1' and is matched,
// where <> would give NULL and miss it. Default and ownerless sequences do not match.
constexpr std::string_view kSequenceMismatch =
    "entity_type = 'sequence' AND EXISTS (SELECT 1 FROM sequences s WHERE s.sequence_id = "
    "circuit_schedules.circuit_id AND s.is_default = 0 AND s.user_id IS NOT NULL AND circuit_schedules.user_id IS NOT "
    "s.user_id)";

// Pairs a condition with the sub-select that supplies the new owner. The two must agree: the
// condition demands a non-null owner, and without that the update could write NULL over a
// schedule's user_id.
struct ScheduleEntity {
  std::string_view table;
  std::string_view mismatch;
  std::string_view owner;  // sub-select of the owner
};
constexpr ScheduleEntity kScheduleEntities[] = {
    {"circuits", kCircuitMismatch,
     "SELECT c.user_id FROM circuits c WHERE c.circuit_id = circuit_schedules.circuit_id"},
    {"sequences", kSequenceMismatch,
     "SELECT s.user_id FROM sequences s WHERE s.sequence_id = circuit_schedules.circuit_id AND s.is_default = 0"},
};

}  // namespace

// ---- Probes ----

Result<bool> circuit_items_references_sequences(sql::Database& db) {
  try {
    auto st = db.prepare("SELECT \"table\" FROM pragma_foreign_key_list('circuit_items')");
    while (st.step()) {
      if (!st.is_null(0) && st.get_text(0) == "sequences") return true;
    }
    return false;
  } catch (const std::exception& e) {
    return fail(std::string("lecture des règles de circuit_items: ") + e.what());
  }
}

Result<bool> sequences_has_user_id(sql::Database& db) {
  try {
    auto st = db.prepare("SELECT name FROM pragma_table_info('sequences')");
    while (st.step()) {
      if (st.get_text(0) == "user_id") return true;
    }
    return false;
  } catch (const std::exception& e) {
    return fail(std::string("lecture du schéma de sequences: ") + e.what());
  }
}

// ---- Backups ----

stdfs::path migration_backup_path(const stdfs::path& db, std::string_view change) {
  // replace_extension puts in the dot itself: topology.db with the change cloud-pending becomes
  // topology.db.pre-cloud-pending.bak.
  stdfs::path out = db;
  out.replace_extension("db.pre-" + std::string(change) + ".bak");
  return out;
}

void backup_database(sql::Database& db, const stdfs::path& target) {
  // The temporary file lies in the target's own folder so that the rename stays on one file
  // system. VACUUM cannot run inside a transaction, so db must have none open.
  const stdfs::path tmp = target.parent_path() / (target.filename().string() + ".tmp" + fs::random_suffix());
  try {
    auto st = db.prepare("VACUUM INTO ?1");
    st.bind(1, tmp.string());
    st.run();
  } catch (...) {
    std::error_code ignored;
    stdfs::remove(tmp, ignored);
    throw;
  }
  std::error_code ec;
  stdfs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    stdfs::remove(tmp, ignored);
    throw std::system_error(ec, "rename " + target.string());
  }
}

// ---- Migrations ----

Result<void> migrate_circuit_items_fk(const stdfs::path& path) {
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (migration): ");
  if (!db) return fail(db.error());
  auto needed = circuit_items_references_sequences(*db);
  if (!needed) return fail(needed.error());
  if (!*needed) return {};

  if (auto b = make_backup(*db, path, kCircuitItemsBackup); !b) return b;
  log::info(kTarget, "🔄 Migration de la composition des circuits ...");
  // Probed again because no lock is held since the first probe: another connection may have
  // rebuilt the table while the backup was being written.
  needed = circuit_items_references_sequences(*db);
  if (!needed) return fail(needed.error());
  if (*needed) {
    bool foreign_keys_on = false;
    try {
      auto st = db->prepare("PRAGMA foreign_keys");
      foreign_keys_on = st.step() && st.get_int64(0) != 0;
    } catch (const std::exception& e) {
      return fail(std::string("lecture de foreign_keys: ") + e.what());
    }
    if (auto r = exec(*db, "PRAGMA foreign_keys = OFF"); !r) return fail("désactivation de foreign_keys: " + r.error());
    auto rebuilt = exec(*db, kCircuitItemsRebuild);
    // The outcome waits in rebuilt until the connection is restored. The rollback comes first,
    // since foreign_keys cannot change while a transaction is open; after a successful COMMIT it
    // finds none and does nothing.
    rollback_if_open(*db);
    (void)exec(*db, foreign_keys_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    if (!rebuilt) return fail("❌ Échec migration circuit_items: " + rebuilt.error());
  }
  log::info(kTarget, "✅ Composition des circuits migrée");
  return {};
}

Result<void> migrate_sequences_user_id(const stdfs::path& path) {
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (migration user_id): ");
  if (!db) return fail(db.error());
  auto present = sequences_has_user_id(*db);
  if (!present) return fail(present.error());
  if (*present) return {};

  if (auto b = make_backup(*db, path, kSequencesUserIdBackup); !b) return b;
  log::info(kTarget, "🔄 Migration : colonne user_id sur sequences ...");
  present = sequences_has_user_id(*db);
  if (!present) return fail(present.error());
  if (!*present) {
    if (auto r = exec(*db, "ALTER TABLE sequences ADD COLUMN user_id TEXT DEFAULT NULL"); !r)
      return fail("❌ Échec migration sequences.user_id: " + r.error());
  }
  log::info(kTarget, "✅ Colonne user_id ajoutée à sequences");
  return {};
}

Result<bool> ensure_cloud_pending_column(sql::Database& db, std::string_view table) {
  auto has_pending = probe_table_has_column(db, table, "cloud_pending");
  if (!has_pending) return fail(has_pending.error());
  if (*has_pending) return false;
  auto has_owner = probe_table_has_column(db, table, "user_id");
  if (!has_owner) return fail(has_owner.error());
  const std::string t(table);
  // The UPDATE below reads user_id, so that column must exist first. It is added outside the
  // transaction: if the next step fails, a retry finds it there and goes on.
  if (!*has_owner) {
    if (auto r = exec(db, "ALTER TABLE " + t + " ADD COLUMN user_id TEXT DEFAULT NULL"); !r)
      return fail("❌ Échec pré-migration " + t + ".user_id: " + r.error());
  }
  // The default of 1 marks every existing row, then rows with an owner are cleared: user_id values
  // NULL, 'u1', NULL end as 1, 0, 1. Both steps share a transaction, because a column left without
  // its UPDATE would pass the has_pending test on the next run and owned rows would stay at 1.
  auto r = exec(db, "BEGIN;\nALTER TABLE " + t + " ADD COLUMN cloud_pending INTEGER DEFAULT 1;\nUPDATE " + t +
                        " SET cloud_pending = 0 WHERE user_id IS NOT NULL;\nCOMMIT;");
  if (!r) {
    rollback_if_open(db);
    return fail("❌ Échec migration " + t + ".cloud_pending: " + r.error());
  }
  return true;
}

Result<void> migrate_cloud_pending(const stdfs::path& path) {
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (migration cloud_pending): ");
  if (!db) return fail(db.error());
  constexpr std::string_view kTables[] = {"sequences", "circuits"};
  // Looks for the first table that lacks the column, so one backup, taken before either table
  // changes, covers both. Probe errors are passed over here; the second loop repeats the probes
  // and returns their errors.
  for (auto table : kTables) {
    auto exists = probe_table_exists(*db, table);
    if (!exists || !*exists) continue;
    auto has = probe_table_has_column(*db, table, "cloud_pending");
    if (!has || *has) continue;
    if (auto b = make_backup(*db, path, kCloudPendingBackup); !b) return b;
    break;
  }
  for (auto table : kTables) {
    auto exists = probe_table_exists(*db, table);
    if (!exists) return fail(exists.error());
    if (!*exists) continue;
    auto added = ensure_cloud_pending_column(*db, table);
    if (!added) return fail(added.error());
    if (*added) log::info(kTarget, "✅ Colonne cloud_pending ajoutée à {}", table);
  }
  return {};
}

Result<void> ensure_game_map_references(const stdfs::path& path) {
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (migration game_map_references): ");
  if (!db) return fail(db.error());
  auto maps = probe_table_exists(*db, "game_maps");
  if (!maps) return fail(maps.error());
  if (!*maps) return {};
  // A file where only some of the tables were made (an older release, a hand-made copy) gets the
  // missing ones: the batch creates only what does not exist.
  bool complete = true;
  for (const auto name : routing_table_names()) {
    auto exists = probe_table_exists(*db, name);
    if (!exists) return fail(exists.error());
    if (!*exists) {
      complete = false;
      break;
    }
  }
  if (complete) return {};
  if (auto r = exec(*db, routing_table_mirrors()); !r) return fail("❌ Création de game_map_references: " + r.error());
  log::info(kTarget, "✅ Table game_map_references créée");
  return {};
}

Result<std::int64_t> realign_schedule_owner_rows(sql::Database& db) {
  auto has = probe_table_has_column(db, "circuit_schedules", "user_id");
  if (!has) return fail(has.error());
  if (!*has) return std::int64_t{0};
  std::int64_t changed = 0;
  for (const auto& e : kScheduleEntities) {
    auto owned = probe_table_has_column(db, e.table, "user_id");
    if (!owned) return fail(owned.error());
    if (!*owned) continue;
    try {
      // The sub-select is evaluated for each schedule row: a schedule of 'u1' whose circuit
      // belongs to 'u2' gets 'u2' and counts as 1. It no longer matches afterwards, so a second
      // run changes 0. The two conditions test different entity types, so no row is counted twice.
      changed += db.prepare("UPDATE circuit_schedules SET user_id = (" + std::string(e.owner) + ") WHERE " +
                            std::string(e.mismatch))
                     .run();
    } catch (const std::exception& ex) {
      return fail("❌ Réalignement des plannings (" + std::string(e.table) + "): " + ex.what());
    }
  }
  return changed;
}

Result<void> realign_schedule_owners(const stdfs::path& path) {
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (réalignement plannings): ");
  if (!db) return fail(db.error());
  auto has = probe_table_has_column(*db, "circuit_schedules", "user_id");
  if (!has) return fail(has.error());
  if (!*has) return {};
  std::int64_t total = 0;
  for (const auto& e : kScheduleEntities) {
    auto owned = probe_table_has_column(*db, e.table, "user_id");
    if (!owned) return fail(owned.error());
    if (!*owned) continue;
    try {
      // Uses the same condition as the UPDATE, so a total of 0 means there is nothing to write and
      // no backup is made. COUNT(*) yields a row even with no match, so the result of step needs
      // no test.
      auto st = db->prepare("SELECT COUNT(*) FROM circuit_schedules WHERE " + std::string(e.mismatch));
      st.step();
      total += st.get_int64(0);
    } catch (const std::exception& ex) {
      return fail("❌ Comptage des plannings divergents (" + std::string(e.table) + "): " + ex.what());
    }
  }
  if (total == 0) return {};
  if (auto b = make_backup(*db, path, kScheduleBackup); !b) return b;
  auto changed = realign_schedule_owner_rows(*db);
  if (!changed) return fail(changed.error());
  log::info(kTarget, "✅ {} planning(s) réaligné(s) sur le propriétaire de leur entité", *changed);
  return {};
}

Result<void> ensure_route_indexes(const stdfs::path& path) {
  struct RouteIndex {
    std::string_view table, name, column;
  };
  // The circuit lists join items to sequences by their stable id and sequences to their steps;
  // the start-door search walks the world's links backwards, from the map they lead to.
  constexpr RouteIndex kIndexes[] = {{"sequences", "idx_sequences_sequence_id", "sequence_id"},
                                     {"sequence_steps", "idx_sequence_steps_seq", "sequence_id"},
                                     {"game_edges", "idx_game_edges_to_map", "to_map_id"}};
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Erreur connexion topology.db (index des routes): ");
  if (!db) return fail(db.error());
  // The indexes and their statistics in one transaction: a crash leaves the file as it was or
  // with both, never an index the planner has no figures for.
  auto apply = [&]() -> Result<void> {
    bool created = false;
    for (const auto& index : kIndexes) {
      auto table = probe_table_has_column(*db, index.table, index.column);
      if (!table) return fail(table.error());
      if (!*table) continue;
      try {
        auto st = db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
        st.bind(1, index.name);
        if (st.step()) continue;
        db->exec("CREATE INDEX " + std::string(index.name) + " ON " + std::string(index.table) + "(" +
                 std::string(index.column) + ")");
        created = true;
      } catch (const std::exception& e) {
        return fail("❌ Création de l'index " + std::string(index.name) + ": " + e.what());
      }
    }
    // Without statistics the planner may walk every harvest row of a profession for each step of
    // each circuit; sampled statistics (a few milliseconds) give it the join by map. Refreshed in
    // full after a new index, kept up to date cheaply otherwise.
    try {
      // ANALYZE creates sqlite_stat1, so its absence means the file has no statistics yet and
      // ANALYZE is due even without a new index.
      auto stats = probe_table_exists(*db, "sqlite_stat1");
      if (!stats) return fail(stats.error());
      db->exec(created || !*stats ? "PRAGMA analysis_limit = 1000; ANALYZE" : "PRAGMA analysis_limit = 1000; PRAGMA optimize");
    } catch (const std::exception& e) {
      return fail(std::string("❌ Statistiques de topology.db: ") + e.what());
    }
    return {};
  };
  try {
    // IMMEDIATE takes the write lock at the start, so the probes and the changes see the same
    // schema, and a wait for another writer happens here, before work is done.
    db->exec("BEGIN IMMEDIATE");
  } catch (const std::exception& e) {
    return fail(std::string("❌ Statistiques de topology.db: ") + e.what());
  }
  if (auto r = apply(); !r) {
    rollback_if_open(*db);
    return r;
  }
  try {
    db->exec("COMMIT");
  } catch (const std::exception& e) {
    rollback_if_open(*db);
    return fail(std::string("❌ Statistiques de topology.db: ") + e.what());
  }
  return {};
}

Result<void> drop_obsolete_tables(const stdfs::path& data_root) {
  const stdfs::path path = data_root / "topology" / "topology.db";
  if (!path_exists(path)) return {};
  auto db = connect(path, "❌ Ouverture topology.db pour cleanup : ");
  if (!db) return fail(db.error());
  for (auto table : kObsoleteTables) {
    // Each DROP stands alone. A failure stops the loop with the earlier tables already gone, and
    // the next run carries on, since IF EXISTS accepts the missing ones.
    if (auto r = exec(*db, "DROP TABLE IF EXISTS " + std::string(table)); !r)
      return fail("❌ DROP TABLE " + std::string(table) + " : " + r.error());
  }
  std::error_code ignored;
  // Reached only when topology.db exists and every drop succeeded. A cache file that is missing or
  // cannot be deleted does not change the result.
  stdfs::remove(data_root / "cache" / "distances_marche.pkl", ignored);
  return {};
}

}  // namespace pm::data
