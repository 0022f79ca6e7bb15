/*
 * Merges an attached reference snapshot (schema "src") into an existing topology database (schema
 * "main") while keeping the user's own rows. merge_reference_snapshot drives it: it checks and
 * attaches the snapshot, takes one-time backups, then in a single transaction brings the local
 * schema up to date, merges the default sequences, replaces the reference tables and writes the
 * version record. The steps share one connection and one SchemaColumns cache of main's tables,
 * which has to be refreshed after schema changes before it is relied on again. Failures travel
 * back as prefixed error strings, and an early return inside the transaction never reaches COMMIT.
 * check_snapshot_against_catalogue stands apart: it compares a snapshot with a catalogue built in
 * memory and adds the columns that a default can fill.
 */
#include "refdata/snapshot_merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "data/migrations.hpp"
#include "refdata/reference_version.hpp"
#include "refdata/schema_catalog.hpp"
#include "refdata/schema_fingerprint.hpp"
#include "refdata/schema_upkeep.hpp"
#include "refdata/snapshot_db.hpp"
#include "refdata/table_rebuilds.hpp"

namespace pm::refdata {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kRefdataLogTarget;

// Puts the step's name in front of a probe's error and passes a successful value through
// unchanged, so callers can still test it for 0.
Result<std::int64_t> probe(Result<std::int64_t> r, std::string_view prefix) {
  if (!r) return fail(std::string(prefix) + r.error());
  return r;
}

// Runs one writing statement and returns the row count from run(). An exception becomes a prefixed
// error, so callers handle only Result values.
Result<std::int64_t> changed_rows(sql::Database& db, const std::string& statement, std::string_view prefix) {
  try {
    return db.prepare(statement).run();
  } catch (const std::exception& e) {
    return fail(std::string(prefix) + e.what());
  }
}

// The path between double quotes, bytes outside printable ASCII as \xNN.
std::string quoted_path(const std::string& path) {
  // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be negative
  // and fall under the "< 0x20" test for the wrong reason, and would format as negative numbers.
  // Byte 0xE9 comes out as \xe9, and a double quote as a backslash followed by the quote.
  std::string out = "\"";
  for (unsigned char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// ["a", "b"] with double quotes and backslashes inside a name escaped.
std::string bracketed_names(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += i ? ", \"" : "\"";
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

// Steps 11 to 23: the tables the catalogue defines and the columns it adds by hand.
Result<void> ensure_catalogue_tables(sql::Database& db) {
  // Reads the column cache for callers that hold none, such as the in-memory catalogue, then runs
  // the same steps as the overload below.
  auto main = SchemaColumns::read(db, "main");
  if (!main) return fail(main.error());
  return ensure_catalogue_tables(db, *main);
}

// Safe to repeat on a database that already has these tables only as long as each step tolerates
// existing ones, since every merge runs the whole list again. The batches change the schema behind
// the cache's back, so `main` may be out of date until the refresh further down.
Result<void> ensure_catalogue_tables(sql::Database& db, SchemaColumns& main) {
  if (auto r = ensure_mirror_tables(db, merge_mirror_tables()); !r) return r;
  if (auto r = with_prefix(run_batch(db, harvest_resources_schema()), "ensure harvest_resources schema: "); !r) return r;
  if (auto r = with_prefix(run_batch(db, resource_mode_schema()), "create resource_mode: "); !r) return r;
  if (auto r = with_prefix(run_batch(db, world_transitions_schema()), "ensure world_transitions schema: "); !r) return r;
  if (auto r = ensure_subarea_area_column(db, main); !r) return r;
  if (auto r = with_prefix(run_batch(db, combat_catalog_schema()), "ensure combat catalog schema: "); !r) return r;
  if (auto r = ensure_catalog_columns(db, main); !r) return r;
  if (auto r = with_prefix(run_batch(db, map_grids_schema()), "ensure map_grids schema: "); !r) return r;
  if (auto r = with_prefix(run_batch(db, map_cell_zones_schema()), "ensure map_cell_zones schema: "); !r) return r;
  if (auto r = with_prefix(run_batch(db, travel_landing_schema()), "ensure travel_landing schema: "); !r) return r;
  if (auto r = with_prefix(run_batch(db, routing_table_mirrors()), "ensure routing tables schema: "); !r) return r;

  // The batches above may have created tables the cache has not seen. Without this refresh, the
  // two column checks below could miss a new table or try to add a column that is already there.
  if (auto r = main.refresh(db); !r) return fail("check subareas and combat_states: " + r.error());
  // SQLite's ADD COLUMN has no "if not exists" form and fails on a duplicate, hence both tests:
  // the table must exist and the column must be absent. The cache is not refreshed after these
  // additions; refresh_reference_tables does that before it compares columns.
  if (main.has_table("subareas") && !main.has_column("subareas", "area_id"))
    if (auto r = with_prefix(run_batch(db, "ALTER TABLE subareas ADD COLUMN area_id INTEGER"), "add subareas.area_id: "); !r)
      return r;
  // SQLite accepts a NOT NULL column on a table with rows only when it has a non-null default, so
  // existing rows read 0 here.
  if (main.has_table("combat_states") && !main.has_column("combat_states", "name_id"))
    if (auto r = with_prefix(run_batch(db, "ALTER TABLE combat_states ADD COLUMN name_id INTEGER NOT NULL DEFAULT 0"),
                      "add combat_states.name_id: ");
        !r)
      return r;
  return {};
}

namespace {

// Steps 10 to 25: the local schema brought up to what the snapshot needs.
Result<void> upkeep_before_refresh(sql::Database& db, SchemaColumns& main) {
  // Order matters: tables are recreated first, then the catalogue's tables are ensured, and the
  // reference columns come last because they need their tables in place. All of it runs inside the
  // merge's transaction, so a failure at any step leaves nothing committed.
  if (auto r = recreate_tables_without_game_names(db, main); !r) return fail(r.error());
  if (auto r = ensure_catalogue_tables(db, main); !r) return r;
  if (auto r = with_prefix(decommission_map_nodes_fks(db), "décommission FK map_nodes: "); !r) return r;
  return ensure_reference_columns(db, main);
}

// Steps 29 to 36: each reference table replaced by the snapshot's rows, columns by name.
Result<void> refresh_reference_tables(sql::Database& db, SchemaColumns& main) {
  // The schemas change no more here: main's columns and the snapshot's tables, read once.
  if (auto r = main.refresh(db); !r) return fail(r.error());
  // Only the reference tables' names are read: the snapshot's others may be any bytes.
  static const std::string reference_names = [] {
    // Builds the IN list once per process, for instance 'a', 'b' for two names. Names are quoted
    // here without escaping and used bare in the statements below, so each entry of
    // kReferenceTables must be a plain identifier.
    std::string out;
    for (std::string_view name : kReferenceTables) out += (out.empty() ? "'" : ", '") + std::string(name) + "'";
    return out;
  }();
  std::set<std::string> src_tables;
  try {
    auto st = db.prepare("SELECT name FROM src.sqlite_master WHERE type = 'table' AND name IN (" + reference_names + ")");
    while (st.step()) src_tables.insert(st.get_text(0));
  } catch (const std::exception& e) {
    return fail(std::string("check src tables: ") + e.what());
  }
  for (std::string_view name : kReferenceTables) {
    const std::string t(name);
    // A table the snapshot lacks is skipped before the DELETE, so its local rows stay as they are.
    if (!src_tables.contains(t)) {
      log::warn(kTarget, "⚠️ Table REFERENCE '{}' absente du snapshot, skip", t);
      continue;
    }
    // Points into the cache instead of copying, which relies on `main` not being refreshed while
    // the loop runs. An empty list means the table does not exist locally, and the merge stops
    // there.
    const auto* main_columns = &main.columns(t);
    if (main_columns->empty())
      return fail("table " + t + " absente de la base locale : aucun miroir ne la crée avant la fusion");
    auto src_columns = table_columns(db, "src", t);
    if (!src_columns) return fail(src_columns.error());
    std::vector<std::string> extra;
    // Only columns unknown to the local table are an obstacle, since their data would have nowhere
    // to go. The reverse is accepted: if the snapshot has (id, name) and the local table (id,
    // name, name_id), the insert names id and name, and name_id takes its default.
    for (const auto& c : *src_columns)
      if (std::find(main_columns->begin(), main_columns->end(), c) == main_columns->end()) extra.push_back(c);
    if (!extra.empty())
      return fail("archive plus récente que l'application : " + t + " porte des colonnes inconnues " +
                  bracketed_names(extra));
    // Replacement is total: local rows missing from the snapshot disappear, and emptying first
    // keeps incoming keys from clashing with old ones. A failure on a later table still undoes
    // this, because nothing is committed until every table is done.
    if (auto r = with_prefix(run_batch(db, "DELETE FROM main." + t), "delete dest." + t + ": "); !r) return r;
    // The same columns in the same order: "SELECT *" without a column list, which lets SQLite
    // copy pages of rows as they are (its transfer optimisation) where the declarations match,
    // and copy row by row, by position, where they do not. Otherwise by name.
    const std::string columns = quoted_column_list(*src_columns);
    const std::string statement = *src_columns == *main_columns
                                      ? "INSERT INTO main." + t + " SELECT * FROM src." + t
                                      : "INSERT INTO main." + t + " (" + columns + ") SELECT " + columns + " FROM src." + t;
    auto inserted = changed_rows(db, statement, "insert " + t + ": ");
    if (!inserted) return fail(inserted.error());
    log::info(kTarget, "   ↪ {} : {} rows merged", t, *inserted);
  }
  return {};
}

}  // namespace

Result<bool> backup_once(sql::Database& db, const stdfs::path& topology_db, std::string_view suffix) {
  const stdfs::path backup = topology_db.string() + std::string(suffix);
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under the backup's name counts
  // as present. An existing backup is never overwritten: the first one, taken before the first
  // conversion, is the one that stays. False means "already there", true means "made now".
  if (stdfs::exists(stdfs::symlink_status(backup, ec))) return false;
  if (!text::is_valid_utf8(backup.string())) return fail("chemin non-utf8");
  try {
    data::backup_database(db, backup);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return true;
}

Result<void> merge_default_sequences(sql::Database& db) {
  // All the probes run before any row is touched, so a failing one leaves the sequences unchanged.
  // The is_default probe is asked only when src.sequences exists, and `c` otherwise stays 0.
  auto s = probe(src_sequences_probe(db), "check src.sequences: ");
  if (!s) return fail(s.error());
  auto t = probe(src_sequence_steps_probe(db), "check src.sequence_steps: ");
  if (!t) return fail(t.error());
  std::int64_t c = 0;
  if (*s >= 1) {
    auto col = probe(src_sequences_is_default_probe(db), "check src.sequences.is_default: ");
    if (!col) return fail(col.error());
    c = *col;
  }
  auto d = probe(main_sequence_steps_probe(db), "check dest.sequence_steps: ");
  if (!d) return fail(d.error());
  if (*s == 0) {
    log::warn(kTarget, "⚠️ Table 'sequences' absente du snapshot, skip");
    return {};
  }
  // An incomplete schema on either side is not an error: the default sequences are left alone and
  // the caller goes on to the reference tables.
  if (*t == 0 || c == 0 || *d == 0) {
    log::warn(kTarget,
              "⚠️ Schéma sequences/sequence_steps incomplet (src sequences={}, steps={}, is_default col={}, dest "
              "steps={}), skip merge référentiel",
              *s, *t, c, *d);
    return {};
  }
  // Only local default rows are replaced; a user sequence holding a default's id keeps it.
  if (auto r = changed_rows(db,
                            "DELETE FROM sequence_steps WHERE sequence_id IN (SELECT local.id FROM sequences local JOIN "
                            "src.sequences ref ON local.sequence_id = ref.sequence_id WHERE ref.is_default = 1 AND "
                            "local.is_default = 1)",
                            "delete dest ref sequence_steps: ");
      !r)
    return fail(r.error());
  // Has to follow the deletion of the steps, which finds them through the ids of these very rows.
  // With foreign keys off, no cascade would remove steps left behind by the opposite order. Local
  // defaults that the snapshot does not list as defaults are kept.
  if (auto r = changed_rows(db,
                            "DELETE FROM sequences WHERE is_default = 1 AND sequence_id IN (SELECT sequence_id FROM "
                            "src.sequences WHERE is_default = 1)",
                            "delete dest ref sequences: ");
      !r)
    return fail(r.error());
  // Once the local defaults named by the snapshot are gone, a matching sequence_id can only belong
  // to a row not marked as default. The insert below skips those identifiers, and this loop logs
  // each one.
  try {
    auto held = db.prepare(
        "SELECT ref.sequence_id FROM src.sequences ref WHERE ref.is_default = 1 AND EXISTS (SELECT 1 FROM sequences "
        "local WHERE local.sequence_id = ref.sequence_id) ORDER BY ref.sequence_id");
    while (held.step())
      log::warn(kTarget, "⚠️ Séquence par défaut {} ignorée : une séquence utilisateur porte le même identifiant",
                held.is_null(0) ? std::string("NULL") : held.get_text(0));
  } catch (const std::exception& e) {
    return fail(std::string("check dest user sequences: ") + e.what());
  }
  // The id column is left out, so the local database assigns its own and the snapshot's ids never
  // collide with those of user sequences.
  auto sequences = changed_rows(
      db,
      "INSERT INTO sequences (sequence_id, name, description, is_default, created_at, updated_at) SELECT sequence_id, "
      "name, description, is_default, created_at, updated_at FROM src.sequences ref WHERE ref.is_default = 1 AND NOT "
      "EXISTS (SELECT 1 FROM sequences local WHERE local.sequence_id = ref.sequence_id)",
      "insert ref sequences: ");
  if (!sequences) return fail(sequences.error());
  // Steps are re-linked through the shared sequence_id, since the numeric ids differ between the
  // files. If a default has id 3 in the snapshot and was just inserted locally as 12, its steps
  // are read with 3 and written with 12. The test local.is_default = 1 keeps a default's steps out
  // of a user sequence that bears the same sequence_id.
  auto steps = changed_rows(
      db,
      "INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction, actions) SELECT local.id, ss.map_id, "
      "ss.step_order, ss.direction, ss.actions FROM src.sequence_steps ss JOIN src.sequences src_seq ON "
      "ss.sequence_id = src_seq.id JOIN sequences local ON local.sequence_id = src_seq.sequence_id WHERE "
      "src_seq.is_default = 1 AND local.is_default = 1",
      "insert ref sequence_steps: ");
  if (!steps) return fail(steps.error());
  log::info(kTarget, "   ↪ sequences (référentiel) : {} rows, sequence_steps : {} rows", *sequences, *steps);
  return {};
}

Result<void> check_snapshot_against_catalogue(sql::Database& snapshot) {
  try {
    // The expected schema is obtained by running the real creation steps on an empty in-memory
    // database, so it follows any change to those steps without a second list to maintain.
    auto catalogue = sql::Database::open(":memory:", {sql::OpenMode::ReadWriteCreate});
    if (auto r = ensure_catalogue_tables(catalogue); !r) return fail("catalogue: " + r.error());
    if (auto r = ensure_reference_columns(catalogue); !r) return fail("catalogue: " + r.error());
    for (std::string_view name : kReferenceTables) {
      const std::string t(name);
      auto defined = table_columns(catalogue, "main", t);
      auto found = table_columns(snapshot, "main", t);
      if (!defined) return fail(defined.error());
      if (!found) return fail(found.error());
      if (defined->empty() || found->empty()) continue;  // only the snapshot defines it, or it lacks it
      std::vector<std::string> extra, missing;
      for (const auto& c : *found)
        if (std::find(defined->begin(), defined->end(), c) == defined->end()) extra.push_back(c);
      if (!extra.empty())
        return fail("archive plus récente que l'application : " + t + " porte des colonnes inconnues " +
                    bracketed_names(extra));
      // What the catalogue defines and the snapshot lacks: added with its declaration, as a merge
      // would fill it with its default; a column no default can fill refuses the snapshot.
      auto info = catalogue.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
      // `info` reads the catalogue while the additions are only collected; they run on the
      // snapshot after the loop, once the table is known to lack nothing that cannot be filled.
      info.bind(1, t);
      std::vector<std::string> additions;
      while (info.step()) {
        const std::string column = info.get_text(0);
        if (std::find(found->begin(), found->end(), column) != found->end()) continue;
        const bool not_null = info.get_int64(2) != 0;
        const bool has_default = !info.is_null(3);
        // SQLite cannot add a primary key column to an existing table, nor a NOT NULL one without
        // a default. A column declared INTEGER NOT NULL DEFAULT 0 passes and yields "ADD COLUMN
        // ... INTEGER NOT NULL DEFAULT 0"; a nullable one without default is added too and reads
        // NULL.
        if (info.get_int64(4) != 0 || (not_null && !has_default)) {
          missing.push_back(column);
          continue;
        }
        additions.push_back("ALTER TABLE main." + sql::quote_identifier(t) + " ADD COLUMN " +
                            sql::quote_identifier(column) + " " + info.get_text(1) + (not_null ? " NOT NULL" : "") +
                            (has_default ? " DEFAULT " + info.get_text(3) : ""));
      }
      if (!missing.empty())
        return fail("snapshot incomplet : " + t + " sans les colonnes " + bracketed_names(missing));
      // Writes to the snapshot itself. Tables handled earlier in the loop may already have gained
      // columns when a later one is refused, and nothing here takes them back.
      for (const auto& statement : additions)
        if (auto r = with_prefix(run_batch(snapshot, statement), "add " + t + " column: "); !r) return r;
    }
  } catch (const std::exception& e) {
    return fail(std::string("catalogue: ") + e.what());
  }
  return {};
}

Result<void> merge_reference_snapshot(const stdfs::path& snapshot, const stdfs::path& topology_db,
                                      const ReferenceVersion* version) {
  // The snapshot is checked for presence, then checked and stripped through its path, before the
  // destination is opened, so a refusal at this stage leaves the topology database untouched.
  std::error_code ec;
  if (!stdfs::exists(stdfs::symlink_status(snapshot, ec)))
    return fail("source snapshot introuvable : " + snapshot.string());
  if (auto r = check_and_strip_snapshot(snapshot); !r) return r;

  auto opened = open_hardened(topology_db, "open dest: ");
  if (!opened) return fail(opened.error());
  sql::Database& db = *opened;
  // The path is bound as SQL text, which SQLite expects in UTF-8. quoted_path keeps the error
  // message itself in printable ASCII.
  if (!text::is_valid_utf8(snapshot.string())) return fail("source path non-utf8: " + quoted_path(snapshot.string()));
  try {
    db.prepare("ATTACH DATABASE ?1 AS src").bind(1, snapshot.string()).run();
  } catch (const std::exception& e) {
    return fail(std::string("attach: ") + e.what());
  }
  if (auto r = ensure_attached_snapshot_is_plain(db); !r) return r;

  // Backups, before the transaction; a failed one is only a warning. The key count is only a
  // hint for the backup: the rebuild reads the keys again.
  const auto warned_backup = [&](std::string_view suffix, std::string_view what) {
    const std::string path = topology_db.string() + std::string(suffix);
    auto made = backup_once(db, topology_db, suffix);
    if (!made) log::warn(kTarget, "⚠️ Backup pré-{} échoué ({}): {}", what, path, made.error());
    else if (*made) log::info(kTarget, "🔄 Backup pré-{} : {}", what, path);
  };
  if (auto keys = map_nodes_keys(db, "sequence_steps"); keys && *keys > 0)
    warned_backup(".pre-fk-decommission.bak", "migration FK");
  // main's tables and columns, read once for the whole merge (again only where its schema moves).
  auto main = SchemaColumns::read(db, "main");
  if (!main) return fail(main.error());
  // The result only decides whether a backup is due. The rebuild inside the transaction is handed
  // the column cache, not this list.
  auto named = find_tables_with_game_names(db, *main);
  if (!named) return fail(named.error());
  if (!named->recreate.empty()) warned_backup(".pre-langue-v2.bak", "conversion des noms du jeu");

  bool foreign_keys_were_on = false;
  try {
    auto st = db.prepare("PRAGMA foreign_keys");
    foreign_keys_were_on = st.step() && st.get_int64(0) != 0;
  } catch (const std::exception& e) {
    return fail(std::string("read foreign_keys: ") + e.what());
  }
  if (foreign_keys_were_on)
    if (auto r = with_prefix(run_batch(db, "PRAGMA foreign_keys = OFF"), "disable foreign_keys: "); !r) return r;

  {
    // Declared ahead of BEGIN so that each early return in this block passes through it, while the
    // connection is still open.
    RollbackGuard guard{db};
    // IMMEDIATE: the write lock is taken now, so a commit elsewhere cannot turn a later write
    // into a busy-snapshot failure that no timeout waits out.
    if (auto r = with_prefix(run_batch(db, "BEGIN IMMEDIATE"), "begin tx: "); !r) return r;
    if (auto r = upkeep_before_refresh(db, *main); !r) return r;
    if (auto r = merge_default_sequences(db); !r) return r;
    if (auto r = refresh_reference_tables(db, *main); !r) return r;
    // Written before COMMIT so that the record and the rows it describes become visible together
    // or not at all. A null version leaves the record unwritten.
    if (version)
      if (auto r = write_reference_version(db, *version); !r) return r;
    if (auto r = with_prefix(run_batch(db, "COMMIT"), "commit: "); !r) return r;
  }
  if (foreign_keys_were_on) (void)run_batch(db, "PRAGMA foreign_keys = ON");
  (void)run_batch(db, "DETACH DATABASE src");
  return {};
}

}  // namespace pm::refdata
