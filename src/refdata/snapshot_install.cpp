/*
 * Downloads a reference snapshot, unpacks it, brings it into topology.db and then writes the
 * marker of the installed snapshot. install_topology_refdata is the entry: it claims the install
 * slot, runs the blocking part, and then runs the migrations whatever the outcome.
 * has_map_nodes_table picks the route: a database with map_nodes is merged; otherwise the prepared
 * snapshot is renamed into place or, if a file exists, its tables are copied into that file in one
 * transaction. The same marker goes into the database first and into the target folder last.
 */
#include "refdata/snapshot_install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "data/migrations.hpp"
#include "refdata/archive.hpp"
#include "refdata/reference_version.hpp"
#include "refdata/schema_fingerprint.hpp"
#include "refdata/schema_upkeep.hpp"
#include "refdata/snapshot_db.hpp"
#include "refdata/snapshot_merge.hpp"
#include "refdata/table_rebuilds.hpp"

namespace pm::refdata {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kRefdataLogTarget;

bool exists_no_follow(const stdfs::path& p) {
  std::error_code ec;
  // A dangling symbolic link counts as existing, so it is not mistaken for a free path; a path
  // whose status cannot be read counts as absent.
  return stdfs::exists(stdfs::symlink_status(p, ec));
}

// Opens no transaction: both callers run it between BEGIN IMMEDIATE and COMMIT, so a failure here
// undoes their table changes too.
Result<void> fresh_upkeep(sql::Database& db) {
  if (auto r = ensure_column(db, "subareas", "area_id", "INTEGER"); !r) return r;
  if (auto r = with_prefix(decommission_map_nodes_fks(db), "décommission FK (fresh): "); !r) return r;
  return ensure_reference_columns(db);
}

// Renames `from` to `to` unless `to` exists; answers false when it does.
Result<bool> rename_without_replacing(const stdfs::path& from, const stdfs::path& to) {
  // RENAME_NOREPLACE joins the test and the rename in one kernel operation; a separate existence
  // check would let a file created in between be overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    // Syncing the folder makes the new name last through a power cut. The rename has already
    // happened, so a failure here is not reported.
    const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return true;
  }
  if (errno == EEXIST) return false;
  return fail(std::strerror(errno));
}

// Journal files beside a topology.db that does not exist belong to no database: SQLite would
// replay them into the new file.
void remove_stale_sidecars(const stdfs::path& topology_db) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const stdfs::path side = topology_db.string() + suffix;
    if (!exists_no_follow(side)) continue;
    std::error_code ec;
    stdfs::remove(side, ec);
    if (ec) log::warn(kTarget, "⚠️ Fichier annexe orphelin non retiré ({}) : {}", side.string(), ec.message());
    else log::warn(kTarget, "⚠️ Fichier annexe orphelin retiré avant l'installation : {}", side.string());
  }
}

// The installed file read back as every later connection will: sound pages and the record of
// the snapshot it holds.
Result<void> check_installed(const stdfs::path& topology_db, const ReferenceVersion& version) {
  try {
    auto db = sql::Database::open(topology_db, {sql::OpenMode::ReadWrite, time::Timings::defaults().topology_busy_timeout, false});
    auto check = db.prepare("PRAGMA quick_check(1)");
    if (!check.step() || check.get_text(0) != "ok")
      return fail("fresh check: " + (check.is_null(0) ? std::string("?") : check.get_text(0)));
  } catch (const std::exception& e) {
    return fail(std::string("fresh check: ") + e.what());
  }
  const auto stored = read_reference_version(topology_db);
  if (stored.state != StoredReferenceVersion::State::Recorded || stored.version.marker != version.marker)
    return fail("fresh check: enregistrement du référentiel absent de topology.db");
  return {};
}

Result<void> install_fresh(const stdfs::path& snapshot, const stdfs::path& topology_db, const ReferenceVersion& version) {
  if (auto r = check_and_strip_snapshot(snapshot); !r) return r;
  // The snapshot is finished while still in the temporary folder, version record included, so the
  // rename below puts a complete database in place.
  if (auto r = prepare_fresh_reference_db(snapshot, &version); !r) return r;
  if (!exists_no_follow(topology_db)) {
    log::info(kTarget, "🔄 Fresh install : copie directe du snapshot ...");
    remove_stale_sidecars(topology_db);
    auto renamed = rename_without_replacing(snapshot, topology_db);
    if (!renamed) return fail("fresh copy: " + renamed.error());
    if (*renamed) {
      if (auto checked = check_installed(topology_db, version); !checked) {
        std::error_code ec;
        // Moved aside so that the next install finds no topology.db and starts afresh; the
        // rename's own failure is ignored in favour of the check's error.
        stdfs::rename(topology_db, topology_db.string() + ".corrupt", ec);
        return checked;
      }
      return {};
    }
    // A topology.db appeared meanwhile (a sign-in created it): copy into it instead.
  }
  log::info(kTarget, "🔄 Fresh install : copie du snapshot dans la topology.db existante ...");
  if (auto r = install_fresh_in_place(snapshot, topology_db, &version); !r) return r;
  return check_installed(topology_db, version);
}

}  // namespace

ReferenceInstallPaths reference_install_paths(const stdfs::path& data_root, const stdfs::path& target) {
  // With target /d/t the snapshot is /d/t/.tmp/topology.db, below the target, so the cleanup in
  // finalize_reference_install reaches it.
  const stdfs::path temp = target / ".tmp";
  return {data_root / "topology" / "topology.db", target, temp, temp / "topology-refdata.tar.gz", temp / "topology.db"};
}

Result<bool> has_map_nodes_table(const stdfs::path& db_path) {
  struct stat st {};
  if (::lstat(db_path.c_str(), &st) != 0) {
    // Just a missing path means "no". Other errors are reported, because a false here would send
    // an existing database down the fresh route, which drops its reference tables.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(std::string("lecture topology.db : ") + std::strerror(errno));
  }
  try {
    auto db = sql::Database::open(db_path, {sql::OpenMode::ReadOnly, time::Timings::defaults().topology_busy_timeout, true});
    auto q = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='map_nodes'");
    return q.step();
  } catch (const std::exception& e) {
    return fail(std::string("lecture topology.db : ") + e.what());
  }
}

Result<void> prepare_fresh_reference_db(const stdfs::path& path, const ReferenceVersion* version) {
  auto opened = open_hardened(path, "open fresh dest: ");
  if (!opened) return fail(opened.error());
  sql::Database& db = *opened;
  if (auto r = with_prefix(run_batch(db, "PRAGMA foreign_keys = OFF"), "disable fk (fresh): "); !r) return r;
  RollbackGuard guard{db};
  if (auto r = with_prefix(run_batch(db, "BEGIN IMMEDIATE"), "begin tx: "); !r) return r;
  // The snapshot is held to what a merge would take, and gets every table the catalogue defines.
  if (auto r = ensure_catalogue_tables(db); !r) return r;
  if (auto r = fresh_upkeep(db); !r) return r;
  // Checked after the upkeep, so that an older snapshot is judged with the columns just added.
  if (auto r = check_snapshot_against_catalogue(db); !r) return r;
  // Recorded in the same transaction as the tables, so a failure leaves neither behind. A null
  // version skips the record.
  if (version)
    if (auto r = write_reference_version(db, *version); !r) return r;
  return with_prefix(run_batch(db, "COMMIT"), "commit: ");
}

Result<void> install_fresh_in_place(const stdfs::path& snapshot, const stdfs::path& topology_db,
                                    const ReferenceVersion* version) {
  auto opened = open_hardened(topology_db, "open fresh dest: ");
  if (!opened) return fail(opened.error());
  sql::Database& db = *opened;
  auto backup = backup_once(db, topology_db, ".pre-refdata-fresh.bak");
  if (!backup) return fail("backup fresh: " + backup.error());
  if (*backup) log::info(kTarget, "🔄 Backup pré-installation du référentiel : {}.pre-refdata-fresh.bak", topology_db.string());
  // With foreign keys on, DROP TABLE first deletes the table's rows, which could cascade into
  // tables that are kept, or fail; with them off, the order of the drops below does not matter
  // either.
  if (auto r = with_prefix(run_batch(db, "PRAGMA foreign_keys = OFF"), "disable fk (fresh): "); !r) return r;
  try {
    db.prepare("ATTACH DATABASE ?1 AS src").bind(1, snapshot.string()).run();
  } catch (const std::exception& e) {
    return fail(std::string("attach: ") + e.what());
  }
  if (auto r = ensure_attached_snapshot_is_plain(db); !r) return r;

  RollbackGuard guard{db};
  if (auto r = with_prefix(run_batch(db, "BEGIN IMMEDIATE"), "begin tx: "); !r) return r;
  auto names = main_table_names(db);
  if (!names) return fail(names.error());
  for (std::string_view t : kReferenceTables)
    if (names->contains(std::string(t)))
      if (auto r = with_prefix(run_batch(db, "DROP TABLE main." + sql::quote_identifier(t)), "drop " + std::string(t) + ": ");
          !r)
        return r;
  // Read again so that the dropped names no longer count as present; otherwise the creation loop
  // below would skip the very tables it has to rebuild.
  names = main_table_names(db);
  if (!names) return fail(names.error());

  struct Object {
    std::string name, table, sql;
  };
  std::vector<Object> tables, indexes;
  try {
    // Automatic indexes have a null sql and are left to CREATE TABLE. The escaped underscore makes
    // the pattern match the prefix sqlite_ literally, and rowid order follows the snapshot's own
    // schema table.
    auto st = db.prepare(
        "SELECT type, name, tbl_name, sql FROM src.sqlite_master WHERE type IN ('table', 'index') AND sql IS NOT NULL "
        "AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY rowid");
    while (st.step()) {
      Object o{st.get_text(1), st.get_text(2), st.get_text(3)};
      (st.get_text(0) == "table" ? tables : indexes).push_back(std::move(o));
    }
  } catch (const std::exception& e) {
    return fail(std::string("lecture du snapshot : ") + e.what());
  }
  std::set<std::string> created;
  for (const auto& t : tables) {
    // A table main still has wins over the snapshot's one of the same name. The version table is
    // left to write_reference_version.
    if (names->contains(t.name) || t.name == kReferenceVersionTable) continue;
    if (auto r = create_object_from_snapshot(db, "table", t.name, t.sql); !r) return r;
    created.insert(t.name);
  }
  // Indexes follow once the tables exist, and just for tables made here: an index on a kept table
  // is not brought in.
  for (const auto& i : indexes)
    if (created.contains(i.table))
      if (auto r = create_object_from_snapshot(db, "index", i.name, i.sql); !r) return r;
  for (const auto& t : tables) {
    // The rows of sequences and sequence_steps are not copied wholesale; they are left to
    // merge_default_sequences below.
    if (!created.contains(t.name) || t.name == "sequences" || t.name == "sequence_steps") continue;
    auto columns = table_columns(db, "src", sql::quote_identifier(t.name));
    if (!columns) return fail(columns.error());
    // Naming the columns on both sides pairs them by name: id and name give INSERT INTO main."t"
    // ("id", "name") SELECT "id", "name" FROM src."t".
    const std::string list = quoted_column_list(*columns);
    const std::string quoted = sql::quote_identifier(t.name);
    if (auto r = with_prefix(run_batch(db, "INSERT INTO main." + quoted + " (" + list + ") SELECT " + list + " FROM src." +
                                            quoted),
                          "fresh fill " + t.name + ": ");
        !r)
      return r;
  }
  if (auto r = merge_default_sequences(db); !r) return r;
  if (auto r = fresh_upkeep(db); !r) return r;
  if (version)
    if (auto r = write_reference_version(db, *version); !r) return r;
  // The install stands from this COMMIT on, so failures of the two statements after it are
  // dropped. They have to wait for it: foreign_keys cannot change while the transaction is open.
  if (auto r = with_prefix(run_batch(db, "COMMIT"), "commit: "); !r) return r;
  (void)run_batch(db, "PRAGMA foreign_keys = ON");
  (void)run_batch(db, "DETACH DATABASE src");
  return {};
}

Result<void> finalize_reference_install(const InstallEnv& env, const stdfs::path& target, const stdfs::path& temp,
                                        std::string_view marker) {
  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (ec) return fail("mkdir target: " + ec.message());
  // The marker goes in before the cleanup: by now the database is done, and what cannot be removed
  // below is logged, not turned into a failed install.
  if (auto r = write_installed_marker(target, marker); !r) return fail("write marker: " + r.error());
  // The entries are listed before the first removal, as changing a folder during iteration leaves
  // it unspecified what the iterator shows.
  std::vector<stdfs::directory_entry> entries;
  {
    stdfs::directory_iterator it(target, ec);
    if (ec) return fail("read target: " + ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
  }
  for (const auto& entry : entries) {
    if (entry.path().filename() == kMarkerName) continue;
    std::error_code type_ec;
    // The entry's own type is asked: a symbolic link to a folder goes to remove_file, as a link,
    // and not to the folder removal.
    const bool folder = entry.symlink_status(type_ec).type() == stdfs::file_type::directory;
    Result<void> removed;
    if (folder) {
      removed = retry_remove_path(entry.path(), env.remove_folder, *env.clock, *env.timings);
    } else if (auto e = env.remove_file(entry.path())) {
      removed = fail(e.message());
    }
    if (!removed) log::warn(kTarget, "⚠️ Résidu de l'installation non retiré ({}) : {}", entry.path().string(), removed.error());
  }
  if (temp != target && exists_no_follow(temp)) {
    auto removed = retry_remove_path(temp, env.remove_folder, *env.clock, *env.timings);
    if (!removed) log::warn(kTarget, "⚠️ Extraction de topology.db non retirée ({}) : {}", temp.string(), removed.error());
  }
  return {};
}

Result<void> install_topology_refdata_blocking(const InstallEnv& env, const ComponentEntry& entry,
                                               const ReferenceInstallPaths& paths) {
  if (!is_allowed_component_url(entry.url)) return fail("Adresse de téléchargement refusée");
  log::info(kTarget, "🔄 Téléchargement du snapshot topology ...");
  // An entry with size 0 counts as 1, so the later steps report 1 of 1 and not 0 of 0.
  const std::uint64_t total = std::max<std::uint64_t>(entry.size, 1);
  {
    // O_NOFOLLOW makes open fail if the archive's name is a symbolic link; O_TRUNC empties what an
    // earlier attempt left.
    const int fd = ::open(paths.archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(std::string("create tmp: ") + std::strerror(errno));
    auto downloaded = download_component(env, entry, fd, kSnapshotDownload);
    ::close(fd);
    if (!downloaded) return downloaded;
  }
  log::info(kTarget, "🔄 Extraction ...");
  emit_component_progress(env, entry, "extracting", total, total);
  const auto unpacked = unpack_tar_gz(paths.archive, paths.temp, env.unpack);
  if (!unpacked.ok) return fail((unpacked.open_failed ? "open archive: " : "tar unpack: ") + unpacked.error);
  if (!exists_no_follow(paths.snapshot)) return fail("archive ne contient pas topology.db");
  emit_component_progress(env, entry, "installing", total, total);

  const stdfs::path folder = paths.topology_db.parent_path();
  if (folder.empty()) return fail("dest_db sans parent : " + paths.topology_db.string());
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return fail("mkdir dest: " + ec.message());

  // The fingerprint takes in the table names and routing definitions too, so the same archive gets
  // another marker under a build whose schema differs.
  const ReferenceVersion version{reference_schema_fingerprint(entry.sha256), entry.target};
  auto has_reference = has_map_nodes_table(paths.topology_db);
  if (!has_reference) return fail(has_reference.error());
  if (*has_reference) {
    log::info(kTarget, "🔄 Upgrade : merge des tables REFERENCE ...");
    if (auto r = merge_reference_snapshot(paths.snapshot, paths.topology_db, &version); !r) return r;
    log::info(kTarget, "✅ topology.db merged ({} tables REFERENCE refreshées)", kReferenceTables.size());
  } else {
    if (auto r = install_fresh(paths.snapshot, paths.topology_db, version); !r) return r;
    log::info(kTarget, "✅ topology.db fresh installée");
  }
  return finalize_reference_install(env, paths.target, paths.temp, version.marker);
}

Result<void> install_topology_refdata(const InstallEnv& env, const stdfs::path& data_root, const ComponentEntry& entry) {
  if (entry.key != kReferenceComponentKey)
    return fail(fmt::format("composant {} refusé : seul {} s'installe par la fusion de topology.db", entry.key,
                            kReferenceComponentKey));
  auto target = component_dir(data_root, entry);
  if (!target) return fail(target.error());
  const auto paths = reference_install_paths(data_root, *target);

  if (const char* dev = std::getenv("PM_DATA_ROOT"); dev && *dev && text::is_valid_utf8(dev)) {
    // The skip needs a database with map_nodes: a development folder without one still gets the
    // full install.
    auto has_reference = has_map_nodes_table(paths.topology_db);
    if (!has_reference) return fail(has_reference.error());
    if (*has_reference) {
      log::warn(kTarget,
                "⚠️ Dev mode (PM_DATA_ROOT set) — skip install topology-refdata. DB locale {} reste source de vérité "
                "(pour forcer un refresh pipeline : unset PM_DATA_ROOT ou supprime la DB).",
                paths.topology_db.string());
      std::error_code ec;
      stdfs::create_directories(paths.target, ec);
      if (ec) return fail("mkdir target dev-skip: " + ec.message());
      // The marker is written as for an install, while topology.db itself is neither changed nor
      // given a version record.
      if (auto r = write_installed_marker(paths.target, reference_schema_fingerprint(entry.sha256)); !r)
        return fail("write marker dev-skip: " + r.error());
      return {};
    }
  }

  // Two installs would share the temporary folder: the second is refused.
  auto slot = InstallSlot::claim(paths.target.parent_path(), entry.key, entry.target);
  if (!slot) return fail(slot.error());
  std::error_code ec;
  // Leftovers of an interrupted run go first, so that a stale topology.db does not pass for the
  // one in this archive.
  if (exists_no_follow(paths.temp)) (void)env.remove_folder(paths.temp);
  stdfs::create_directories(paths.temp, ec);
  if (ec) return fail("mkdir tmp: " + ec.message());

  auto installed = install_topology_refdata_blocking(env, entry, paths);
  // On success finalize_reference_install has dealt with the folder; this covers the early
  // returns.
  if (!installed && exists_no_follow(paths.temp)) (void)env.remove_folder(paths.temp);

  struct Migration {
    Result<void> (*run)(const stdfs::path&);
    std::string_view warning;
  };
  constexpr Migration kMigrations[] = {
      {data::migrate_circuit_items_fk, "⚠️ Migration circuit_items post-install ignorée: "},
      {data::migrate_sequences_user_id, "⚠️ Migration user_id séquences post-install ignorée: "},
      {data::migrate_cloud_pending, "⚠️ Migration cloud_pending post-install ignorée: "},
      {data::ensure_game_map_references, "⚠️ Table game_map_references post-install ignorée: "},
  };
  // These run after a failed install as well, on whatever topology.db is there. A failure is
  // logged and leaves installed, the value returned, unchanged.
  for (const auto& m : kMigrations)
    if (auto r = m.run(paths.topology_db); !r) log::warn(kTarget, "{}{}", m.warning, r.error());
  // Installed tables come without the route indexes and with no statistics for the planner.
  if (installed)
    if (auto r = data::ensure_route_indexes(paths.topology_db); !r)
      log::warn(kTarget, "⚠️ Index des routes post-install ignorés: {}", r.error());
  return installed;
}

}  // namespace pm::refdata
