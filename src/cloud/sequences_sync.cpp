/*
 * Moves the signed-in account's own sequences between the database and a blob, and maintains their
 * cloud_pending marks. Loading gathers the rows first, then adds steps and schedules to each.
 * Saving checks the blob, opens one transaction, notes what the old rows held, deletes them and
 * inserts the blob's entries. That order matters, since marks, deletions and time stamps are
 * derived from rows that are gone afterwards. Marking is a separate, smaller transaction over a
 * list of ids.
 */
#include "cloud/sequences_sync.hpp"

#include <map>
#include <set>

#include "cloud/entity_schedules.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "data/migrations.hpp"
#include "route_store/conventions.hpp"
#include "route_store/schedule_tables.hpp"

namespace pm::cloud {

namespace {

constexpr std::string_view kSyncLogTarget = "app_lib::commands::sequences_sync";
// Takes the account as ?1 and yields the integer row id, which sequence_steps.sequence_id refers
// to, not the text sequence_id. It ends inside the WHERE clause, so a further condition can be
// appended.
const std::string kSet = "SELECT id FROM sequences WHERE is_default = 0 AND user_id = ?1";

// What a row held before a local save deletes it, so that its replacement can be compared with it
// and inherit its mark.
struct Previous {
  std::int64_t mark = 1;
  std::string name;
  std::optional<std::string> description;
  std::vector<records::StepEntry> steps;
};

// row_id is sequences.id, not the text id. The ordering matters to save_sequences_blob, which
// compares this list with the blob's element by element: a blob listing steps 2, 1 against stored
// 1, 2 counts as changed.
std::vector<records::StepEntry> read_steps(sql::Database& db, std::int64_t row_id) {
  auto st = db.prepare("SELECT map_id, step_order, direction, actions FROM sequence_steps WHERE sequence_id = ?1 ORDER BY step_order");
  st.bind(1, row_id);
  std::vector<records::StepEntry> steps;
  while (st.step())
    steps.push_back({st.get_int64(0), st.get_int64(1), st.get_optional_text(2), st.get_optional_text(3)});
  return steps;
}

}  // namespace

Result<std::int64_t> query_sequences_mtime_ms(sql::Database& db, const route_store::Account& account,
                                              bool include_schedules) {
  if (!account) return std::int64_t{0};
  if (include_schedules) {
    if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  }
  // Stamps become whole seconds before MAX, so differing text forms compare by time; a newest
  // stamp 5 seconds after the epoch gives 5000. Two changes within one second cannot be told
  // apart. The longer query also counts sequence schedules that have no user_id.
  const std::string sql_text =
      include_schedules
          ? "SELECT COALESCE(MAX(unixepoch(m)), 0) * 1000 FROM ( SELECT updated_at AS m FROM sequences WHERE "
            "is_default = 0 AND user_id = ?1 UNION ALL SELECT s.updated_at AS m FROM circuit_schedules s WHERE "
            "s.entity_type = 'sequence' AND s.circuit_id IN ( SELECT sequence_id FROM sequences WHERE is_default = 0 "
            "AND user_id = ?1 ) AND (s.user_id = ?1 OR s.user_id IS NULL) )"
          : "SELECT COALESCE(MAX(unixepoch(updated_at)), 0) * 1000 FROM sequences WHERE is_default = 0 AND user_id = ?1";
  return sql_step("mtime query", [&] {
    auto st = db.prepare(sql_text);
    st.bind(1, *account);
    // An aggregate without GROUP BY yields one row even when nothing matches, so the result of
    // step needs no check.
    st.step();
    return st.get_int64(0);
  });
}

Result<records::SequencesBlob> load_sequences_blob(sql::Database& db, const route_store::Account& account) {
  records::SequencesBlob blob;
  // Signed out is a success with an empty blob, the same answer as for an account without
  // sequences; saving refuses instead.
  if (!account) return blob;
  if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  struct Row {
    std::int64_t id;
    records::SequenceEntry entry;
  };
  // The rows are collected completely and the statement is destroyed with its block before steps
  // and schedules are queried on the same connection.
  std::vector<Row> rows;
  {
    std::optional<sql::Statement> st;
    if (auto p = sql_step("prepare sequences", [&] {
          st.emplace(db.prepare("SELECT s.id, s.sequence_id, s.name, s.description, s.is_default FROM sequences s "
                                "WHERE s.is_default = 0 AND s.user_id = ?1 ORDER BY s.sequence_id"));
        });
        !p)
      return fail(p.error());
    st->bind(1, *account);
    for (;;) {
      auto more = sql_step("query sequences", [&] { return st->step(); });
      if (!more) return fail(more.error());
      if (!*more) break;
      auto row = sql_step("collect sequences", [&] {
        Row r{st->get_int64(0), {}};
        r.entry.sequenceId = st->get_text(1);
        r.entry.name = st->get_text(2);
        r.entry.description = st->get_optional_text(3);
        r.entry.isDefault = st->get_int64(4) != 0;
        return r;
      });
      if (!row) return fail(row.error());
      rows.push_back(std::move(*row));
    }
  }
  for (auto& row : rows) {
    auto steps = sql_step("query steps", [&] { return read_steps(db, row.id); });
    if (!steps) return fail(steps.error());
    row.entry.steps = std::move(*steps);
    auto schedules = load_entity_schedules(db, row.entry.sequenceId, "sequence", *account);
    if (!schedules) return fail(schedules.error());
    row.entry.schedules = std::move(*schedules);
    blob.sequences.push_back(std::move(row.entry));
  }
  return blob;
}

Result<SequencesSaved> save_sequences_blob(sql::Database& db, const route_store::Account& account,
                                           const records::SequencesBlob& blob,
                                           std::optional<std::int64_t> expected_mtime_ms, bool from_cloud) {
  if (!account) return fail("aucun utilisateur connecté — synchronisation refusée");
  // A repeated id has to be caught here: the survivors check further down is filled before the
  // first insert and would not notice it.
  std::set<std::string> received;
  for (const auto& e : blob.sequences)
    if (!received.insert(e.sequenceId).second) return fail("duplicate sequenceId in blob: " + e.sequenceId);
  if (auto r = data::ensure_cloud_pending_column(db, "sequences"); !r) return fail(r.error());
  if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  // IMMEDIATE takes the write lock at once, so no other connection can change the rows between the
  // mtime check and the rewrite.
  if (auto r = sql_step("begin immediate", [&] { db.exec("BEGIN IMMEDIATE"); }); !r) return fail(r.error());
  RollbackGuard tx{db};
  const std::string& user = *account;

  // Refuses to overwrite changes newer than the caller knows of: local 6000 against expected 5000
  // fails, equal values pass, and no expected value skips the check. Schedule stamps count only
  // for a blob from the cloud.
  if (expected_mtime_ms) {
    auto local = query_sequences_mtime_ms(db, account, from_cloud);
    if (!local) return fail(local.error());
    if (*local > *expected_mtime_ms)
      return fail("stale_write: local mtime " + std::to_string(*local) + " > expected " + std::to_string(*expected_mtime_ms));
  }

  std::map<std::string, Previous> previous;
  SequencesSaved saved;
  if (!from_cloud) {
    auto r = sql_step("collect previous marks", [&] {
      auto st = db.prepare("SELECT id, sequence_id, cloud_pending, name, description FROM sequences WHERE is_default = 0 AND user_id = ?1");
      st.bind(1, user);
      while (st.step()) {
        Previous p;
        const std::int64_t id = st.get_int64(0);
        p.mark = st.get_int64(2);
        p.name = st.is_null(3) ? std::string() : st.get_text(3);
        p.description = st.get_optional_text(4);
        p.steps = read_steps(db, id);
        previous[st.get_text(1)] = std::move(p);
      }
    });
    if (!r) return fail(r.error());
  } else {
    // Only rows marked 0 can count as deleted elsewhere, since a row marked 1 may never have been
    // sent. With A and B marked 0, C marked 1 and only A received, the list is B.
    auto r = sql_step("collect deleted elsewhere", [&] {
      auto st = db.prepare("SELECT sequence_id FROM sequences WHERE id IN (" + kSet + " AND cloud_pending = 0) ORDER BY sequence_id");
      st.bind(1, user);
      while (st.step()) {
        std::string id = st.get_text(0);
        if (!received.count(id)) saved.deleted_elsewhere.push_back(std::move(id));
      }
    });
    if (!r) return fail(r.error());
  }
  if (auto r = delete_schedules_of_deleted_entities(db, "sequence", saved.deleted_elsewhere, user); !r)
    return fail(r.error());
  // The rows are rewritten below: each id keeps its first time stamp (whatever its stored form)
  // and its last change stamp when its content did not change.
  if (auto r = sql_step("keep time stamps", [&] {
        // A temp table lives as long as the connection, so leftovers of an earlier save are
        // cleared first. The stamp columns have no declared type, so SQLite stores their values
        // unconverted.
        db.exec("CREATE TEMP TABLE IF NOT EXISTS kept_sequence_stamps (sequence_id TEXT PRIMARY KEY, created_at, "
                "updated_at); DELETE FROM temp.kept_sequence_stamps;");
        db.prepare("INSERT OR IGNORE INTO temp.kept_sequence_stamps SELECT sequence_id, created_at, updated_at FROM "
                   "sequences WHERE is_default = 0 AND user_id = ?1")
            .bind(1, user)
            .run();
      });
      !r)
    return fail(r.error());
  const std::string now = route_store::utc_now_text(time::system_clock());
  const std::string filter = from_cloud ? " AND cloud_pending = 0" : "";
  // Steps go first because they are found through sequences; once those rows are deleted, the
  // subselect would match nothing and the steps would stay behind.
  if (auto r = sql_step("delete user steps", [&] {
        db.prepare("DELETE FROM sequence_steps WHERE sequence_id IN (" + kSet + filter + ")").bind(1, user).run();
      });
      !r)
    return fail(r.error());
  if (auto r = sql_step("delete user sequences", [&] {
        db.prepare("DELETE FROM sequences WHERE id IN (" + kSet + filter + ")").bind(1, user).run();
      });
      !r)
    return fail(r.error());
  std::set<std::string> survivors;
  if (auto r = sql_step("collect survivor ids", [&] {
        // Read after the deletes and without an account filter: an id still present, be it a
        // default one, another account's or a row spared for its mark of 1, blocks the insert of
        // the same id.
        auto st = db.prepare("SELECT sequence_id FROM sequences");
        while (st.step()) survivors.insert(st.get_text(0));
      });
      !r)
    return fail(r.error());

  for (const auto& e : blob.sequences) {
    if (e.isDefault)
      log::warn(kSyncLogTarget, "⚠️ Séquence cloud reçue avec isDefault=true (sequence_id={}), forcée à 0", e.sequenceId);
    if (survivors.count(e.sequenceId)) {
      log::warn(kSyncLogTarget,
                "⚠️ Séquence cloud ignorée : sequence_id={} existe déjà localement (référentielle, partagée, autre "
                "compte, ou jamais-envoyée épargnée) — la version locale gagne, le prochain flush réalignera le cloud",
                e.sequenceId);
      continue;
    }
    // A new or changed local entry gets 1. One that matches its old row in name, description and
    // steps takes over the old mark, so an unsent change stays pending through a save that alters
    // nothing. Schedules take no part in the comparison.
    std::int64_t mark = 1;
    bool unchanged = false;
    if (from_cloud) {
      mark = 0;
    } else if (auto it = previous.find(e.sequenceId); it != previous.end()) {
      const Previous& p = it->second;
      unchanged = p.name == e.name && p.description == e.description && p.steps == e.steps;
      if (unchanged) mark = p.mark;
    }
    // A copy pulled from the cloud is no local change: it adds no change stamp of its own.
    const std::optional<std::string> stamp = from_cloud ? std::nullopt : std::optional<std::string>(now);
    // For cloud rows this selects the branch that keeps the stored updated_at. Without a kept
    // stamp both columns become NULL, which the mtime query passes over. A changed local row gets
    // a new updated_at but keeps its created_at.
    unchanged = unchanged || from_cloud;
    auto inserted = sql_step("insert sequence", [&] {
      db.prepare("INSERT INTO sequences (sequence_id, name, description, is_default, user_id, cloud_pending, "
                 "created_at, updated_at) VALUES (?1, ?2, ?3, 0, ?4, ?5, COALESCE((SELECT created_at FROM "
                 "temp.kept_sequence_stamps WHERE sequence_id = ?1), ?6), CASE WHEN ?7 THEN COALESCE((SELECT "
                 "updated_at FROM temp.kept_sequence_stamps WHERE sequence_id = ?1), ?6) ELSE ?6 END)")
          .bind_all(e.sequenceId, e.name, e.description, user, mark, stamp, std::int64_t{unchanged ? 1 : 0})
          .run();
      // Must be read before the steps are inserted, as those inserts change it. The steps refer to
      // this id, which may differ from the one the sequence had before.
      return db.last_insert_rowid();
    });
    if (!inserted) return fail(inserted.error());
    for (const auto& step : e.steps) {
      if (auto r = sql_step("insert step", [&] {
            db.prepare("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction, actions) VALUES (?1, "
                       "?2, ?3, ?4, ?5)")
                .bind_all(*inserted, step.mapId, step.stepOrder, step.direction, step.actions)
                .run();
          });
          !r)
        return fail(r.error());
    }
  }
  if (auto r = sql_step("tx commit", [&] { db.exec("COMMIT"); }); !r) return fail(r.error());
  tx.committed = true;
  return saved;
}

Result<std::int64_t> mark_sequences(sql::Database& db, const route_store::Account& account,
                                    const std::vector<std::string>& ids, bool pending) {
  if (!account) return fail("aucun utilisateur connecté — marquage refusé");
  if (auto r = data::ensure_cloud_pending_column(db, "sequences"); !r) return fail(r.error());
  const std::string what = pending ? "mark pending" : "mark synced";
  if (auto r = sql_step("begin " + what, [&] { db.exec("BEGIN DEFERRED"); }); !r) return fail(r.error());
  RollbackGuard tx{db};
  std::optional<sql::Statement> st;
  if (auto r = sql_step("prepare " + what, [&] {
        // IS NOT also matches NULL, which <> would pass over, and leaves out rows already carrying
        // the mark. Marking A (0) and B (1) as pending therefore answers 1, and an unknown or
        // repeated id adds nothing.
        st.emplace(db.prepare(pending ? "UPDATE sequences SET cloud_pending = 1 WHERE sequence_id = ?1 AND is_default "
                                        "= 0 AND user_id = ?2 AND cloud_pending IS NOT 1"
                                      : "UPDATE sequences SET cloud_pending = 0 WHERE sequence_id = ?1 AND is_default "
                                        "= 0 AND user_id = ?2 AND cloud_pending IS NOT 0"));
      });
      !r)
    return fail(r.error());
  std::int64_t changed = 0;
  for (const auto& id : ids) {
    auto r = sql_step(what + " " + id, [&] {
      st->reset();
      st->bind(1, id).bind(2, *account);
      return st->run();
    });
    if (!r) return fail(r.error());
    changed += *r;
  }
  if (auto r = sql_step("commit " + what, [&] { db.exec("COMMIT"); }); !r) return fail(r.error());
  tx.committed = true;
  return changed;
}

}  // namespace pm::cloud
