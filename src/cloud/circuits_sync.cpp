/*
 * Moves an account's circuits between the local SQLite tables and a cloud blob. Loading gathers
 * circuits, items, schedules and dungeon schedules into one blob; saving puts the received
 * circuits in place of the synced local ones. The cloud_pending column links the two directions:
 * saving deletes only rows where it is 0, so a circuit not yet marked as synced survives a
 * received blob. The modification stamp computed here is also what saving compares with the
 * caller's expected value, inside its own transaction. Without an account, reads answer empty or 0
 * and writes are refused.
 */
#include "cloud/circuits_sync.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "cloud/entity_schedules.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "route_store/circuits.hpp"
#include "route_store/schedule_tables.hpp"

namespace pm::cloud {

namespace {

constexpr std::string_view kSyncLogTarget = "app_lib::commands::circuits_sync";
// The rows save_circuits_blob may delete. The text is used both alone and inside IN (...), with
// the account at ?1 each time, so a changed condition affects the list of deleted ids, the item
// delete and the circuit delete together.
const std::string kSynced = "SELECT circuit_id FROM circuits WHERE is_default = 0 AND user_id = ?1 AND cloud_pending = 0";

}  // namespace

Result<std::int64_t> query_circuits_mtime_ms(sql::Database& db, const route_store::Account& account) {
  if (!account) return std::int64_t{0};
  if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  return sql_step("mtime query", [&] {
    // unixepoch gives NULL for text it cannot parse and MAX skips NULL, so COALESCE yields 0 when
    // no row has a usable stamp. The result is in whole seconds times 1000: a newest stamp 90
    // seconds after the epoch gives 90000.
    auto st = db.prepare(
        "SELECT COALESCE(MAX(unixepoch(m)), 0) * 1000 FROM ( SELECT updated_at AS m FROM circuits WHERE is_default = "
        "0 AND user_id = ?1 UNION ALL SELECT s.updated_at AS m FROM circuit_schedules s WHERE s.circuit_id IN ( "
        "SELECT circuit_id FROM circuits WHERE is_default = 0 AND user_id = ?1 ) AND (s.user_id = ?1 OR s.user_id IS "
        "NULL) UNION ALL SELECT d.updated_at AS m FROM circuit_schedules d WHERE d.entity_type = 'dungeon' AND "
        "(d.user_id = ?1 OR d.user_id IS NULL) )");
    st.bind(1, *account);
    st.step();
    return st.get_int64(0);
  });
}

Result<std::vector<records::DungeonScheduleEntry>> load_dungeon_schedules(sql::Database& db, const std::string& account) {
  auto ids = sql_step("collect dungeon schedules", [&] {
    auto st = db.prepare("SELECT DISTINCT circuit_id FROM circuit_schedules WHERE entity_type = 'dungeon' AND (user_id = ?1 OR user_id IS NULL) ORDER BY circuit_id");
    st.bind(1, account);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.get_text(0));
    return out;
  });
  if (!ids) return fail(ids.error());
  std::vector<records::DungeonScheduleEntry> out;
  for (const auto& id : *ids) {
    auto schedules = load_entity_schedules(db, id, "dungeon", account);
    if (!schedules) return fail(schedules.error());
    for (auto& s : *schedules) {
      // load_entity_schedules orders slots by day and start time only. The id settles ties, so
      // slots b and a, both on day 1 at 08:00, come out as a, b.
      std::sort(s.slots.begin(), s.slots.end(), [](const records::SlotEntry& a, const records::SlotEntry& b) {
        return std::tie(a.day, a.startTime, a.id) < std::tie(b.day, b.startTime, b.id);
      });
      out.push_back({id, std::move(s)});
    }
  }
  // The list was built entity by entity; this reorders it by schedule id, then entity id. Schedule
  // p2 of dungeon d1 and p1 of dungeon d2 end as p1, p2.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.schedule.id, a.circuitId) < std::tie(b.schedule.id, b.circuitId);
  });
  return out;
}

// Pending circuits are included, since the query does not test cloud_pending. The first failing
// step returns its error instead of a partly filled blob.
Result<records::CircuitsBlob> load_circuits_blob(sql::Database& db, const route_store::Account& account) {
  records::CircuitsBlob blob;
  if (!account) return blob;
  if (auto r = route_store::ensure_circuit_columns(db); !r) return fail(r.error());
  if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  auto circuits = sql_step("collect circuits", [&] {
    auto st = db.prepare(
        "SELECT circuit_id, name, description, bank_strategy, bank_coords, is_default, transport_exclusions, "
        "extra_blocks, blocks, loop_closed, created_at, updated_at FROM circuits WHERE is_default = 0 AND user_id = "
        "?1 ORDER BY created_at");
    st.bind(1, *account);
    std::vector<records::CircuitEntry> out;
    while (st.step()) {
      records::CircuitEntry e;
      e.circuitId = st.get_text(0);
      e.name = st.get_text(1);
      e.description = st.get_optional_text(2);
      e.bankStrategy = st.get_optional_text(3);
      e.bankCoords = st.get_optional_text(4);
      e.isDefault = st.get_int64(5) != 0;
      e.transportExclusions = st.get_optional_text(6);
      e.extraBlocks = st.get_optional_text(7);
      e.blocks = st.get_optional_text(8);
      // NULL leaves loopClosed unset, which stays distinct from a stored 0.
      if (auto loop = st.get_optional_int64(9)) e.loopClosed = *loop != 0;
      e.createdAt = st.get_text(10);
      e.updatedAt = st.get_text(11);
      out.push_back(std::move(e));
    }
    return out;
  });
  if (!circuits) return fail(circuits.error());
  for (auto& c : *circuits) {
    auto items = sql_step("collect items", [&] {
      auto st = db.prepare("SELECT sequence_id, item_order, repeat_count FROM circuit_items WHERE circuit_id = ?1 ORDER BY item_order");
      st.bind(1, c.circuitId);
      std::vector<records::ItemEntry> out;
      while (st.step()) out.push_back({st.get_text(0), st.get_int64(1), st.get_int64(2)});
      return out;
    });
    if (!items) return fail(items.error());
    c.items = std::move(*items);
    auto schedules = load_entity_schedules(db, c.circuitId, "circuit", *account);
    if (!schedules) return fail(schedules.error());
    c.schedules = std::move(*schedules);
  }
  blob.circuits = std::move(*circuits);
  auto dungeons = load_dungeon_schedules(db, *account);
  if (!dungeons) return fail(dungeons.error());
  blob.dungeonSchedules = std::move(*dungeons);
  return blob;
}

Result<std::vector<std::string>> save_circuits_blob(sql::Database& db, const route_store::Account& account,
                                                    const records::CircuitsBlob& blob,
                                                    std::optional<std::int64_t> expected_mtime_ms) {
  if (!account) return fail("aucun utilisateur connecté — synchronisation refusée");
  // Besides finding duplicates, this set later decides which synced circuits are missing from the
  // blob.
  std::set<std::string> received;
  for (const auto& e : blob.circuits)
    if (!received.insert(e.circuitId).second) return fail("duplicate circuitId in blob: " + e.circuitId);
  if (auto r = route_store::ensure_circuit_columns(db); !r) return fail(r.error());
  if (auto r = route_store::ensure_schedule_tables(db, time::system_clock()); !r) return fail(r.error());
  // IMMEDIATE takes SQLite's write lock before the stamp is read, so no other connection can
  // commit a change between the comparison and COMMIT.
  if (auto r = sql_step("begin immediate", [&] { db.exec("BEGIN IMMEDIATE"); }); !r) return fail(r.error());
  // Created only once BEGIN has succeeded; the early returns below leave through it and undo the
  // deletes and inserts made so far.
  RollbackGuard tx{db};
  const std::string& user = *account;
  // With 5000 expected, a local 6000 is refused and a local 5000 goes on. Without an expected
  // value nothing is compared.
  if (expected_mtime_ms) {
    auto local = query_circuits_mtime_ms(db, account);
    if (!local) return fail(local.error());
    if (*local > *expected_mtime_ms) return fail("anti_race_mtime_changed");
  }
  // With a, b and c synced and only a and c received, this gives b. It has to run before the
  // deletes, which empty the selection.
  auto deleted = sql_step("collect deleted elsewhere", [&] {
    auto st = db.prepare(kSynced + " ORDER BY circuit_id");
    st.bind(1, user);
    std::vector<std::string> out;
    while (st.step()) {
      std::string id = st.get_text(0);
      if (!received.count(id)) out.push_back(std::move(id));
    }
    return out;
  });
  if (!deleted) return fail(deleted.error());
  // Received circuits are not in this list, so this step leaves their schedules alone even though
  // their circuit rows are deleted and inserted again.
  if (auto r = delete_schedules_of_deleted_entities(db, "circuit", *deleted, user); !r) return fail(r.error());
  // Items go before circuits because kSynced reads the circuits table: with those rows gone it
  // would select nothing and the items would stay behind.
  if (auto r = sql_step("delete items", [&] { db.prepare("DELETE FROM circuit_items WHERE circuit_id IN (" + kSynced + ")").bind(1, user).run(); }); !r)
    return fail(r.error());
  if (auto r = sql_step("delete circuits", [&] { db.prepare("DELETE FROM circuits WHERE circuit_id IN (" + kSynced + ")").bind(1, user).run(); }); !r)
    return fail(r.error());
  // Read after the deletes and without an owner filter, so it holds every id still taken. The loop
  // need not add to it, as two received entries cannot share an id.
  auto survivors = sql_step("collect survivor ids", [&] {
    auto st = db.prepare("SELECT circuit_id FROM circuits");
    std::set<std::string> out;
    while (st.step()) out.insert(st.get_text(0));
    return out;
  });
  if (!survivors) return fail(survivors.error());
  for (const auto& e : blob.circuits) {
    if (e.isDefault)
      log::warn(kSyncLogTarget, "⚠️ Circuit cloud reçu avec isDefault=true (circuit_id={}), forcé à 0", e.circuitId);
    if (survivors->count(e.circuitId)) {
      log::warn(kSyncLogTarget,
                "⚠️ Circuit cloud ignoré : circuit_id={} existe déjà localement (partagé, autre compte, ou "
                "jamais-envoyé épargné) — la version locale gagne, le prochain flush réalignera le cloud",
                e.circuitId);
      continue;
    }
    // The row starts with cloud_pending 0, so a later blob may replace it. is_default is a literal
    // 0 whatever was received, an absent loopClosed is stored as 0, and a null stamp becomes the
    // current UTC time.
    if (auto r = sql_step("insert circuit", [&] {
          db.prepare("INSERT INTO circuits ( circuit_id, name, description, bank_strategy, bank_coords, is_default, "
                     "transport_exclusions, extra_blocks, blocks, loop_closed, user_id, cloud_pending, created_at, "
                     "updated_at ) VALUES ( ?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8, ?9, ?10, 0, COALESCE(?11, "
                     "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')), COALESCE(?12, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) )")
              .bind_all(e.circuitId, e.name, e.description, e.bankStrategy, e.bankCoords, e.transportExclusions,
                        e.extraBlocks, e.blocks, std::int64_t{e.loopClosed.value_or(false) ? 1 : 0}, user, e.createdAt,
                        e.updatedAt)
              .run();
        });
        !r)
      return fail(r.error());
    // The item rows are rebuilt from the blocks text; e.items is not read here.
    if (auto r = route_store::rebuild_circuit_items(db, e.circuitId, e.blocks); !r) return fail(r.error());
  }
  if (auto r = sql_step("tx commit", [&] { db.exec("COMMIT"); }); !r) return fail(r.error());
  // Set after COMMIT has succeeded, so a failed COMMIT is still rolled back by the guard.
  tx.committed = true;
  return std::move(*deleted);
}

// Meant for ids the cloud copy already holds: once cloud_pending is 0, save_circuits_blob deletes
// the circuit if a received blob lacks it. Either the whole list is marked or none of it.
Result<void> mark_circuits_synced(sql::Database& db, const route_store::Account& account,
                                  const std::vector<std::string>& ids) {
  if (!account) return fail("aucun utilisateur connecté — marquage refusé");
  if (auto r = route_store::ensure_circuit_columns(db); !r) return fail(r.error());
  if (auto r = sql_step("begin mark synced", [&] { db.exec("BEGIN DEFERRED"); }); !r) return fail(r.error());
  RollbackGuard tx{db};
  // Declared after tx and therefore destroyed before it, so on an early return the statement is
  // gone by the time the guard runs ROLLBACK.
  std::optional<sql::Statement> st;
  if (auto r = sql_step("prepare mark synced", [&] {
        st.emplace(db.prepare("UPDATE circuits SET cloud_pending = 0 WHERE circuit_id = ?1 AND is_default = 0 AND user_id = ?2"));
      });
      !r)
    return fail(r.error());
  for (const auto& id : ids) {
    if (auto r = sql_step("mark synced " + id, [&] {
          // SQLite refuses new bindings on a statement that was stepped and not reset. An id that
          // belongs to another account or to a reference circuit matches no row and is no error.
          st->reset();
          st->bind(1, id).bind(2, *account).run();
        });
        !r)
      return fail(r.error());
  }
  if (auto r = sql_step("commit mark synced", [&] { db.exec("COMMIT"); }); !r) return fail(r.error());
  tx.committed = true;
  return {};
}

}  // namespace pm::cloud
