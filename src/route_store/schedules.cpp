#include "route_store/schedules.hpp"

#include <limits>

#include "core/json/parse.hpp"
#include "route_store/schedule_tables.hpp"
#include "route_store/summaries.hpp"

namespace pm::route_store {

namespace {

constexpr std::string_view kNotSignedIn = "❌ Utilisateur non authentifié";

std::optional<std::string> non_empty_text(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  auto text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> text(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A day that is no integer of the signed 64-bit range (2.0, "1", 2^63) reads as 0.
std::int64_t day_of(const json::Value& slot) {
  const auto it = slot.find("day");
  if (it == slot.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// The slots of a schedule, in database order; a slot that does not read fails the read, so a
// save made from the answer cannot delete it.
Result<std::vector<ScheduleSlot>> read_slots(sql::Database& db, std::string_view schedule_id) {
  return read_rows(
      db, "SELECT id, start_time, end_time, day FROM circuit_schedule_slots WHERE schedule_id = ?1 ORDER BY rowid",
      "❌ Erreur préparation slots: ", "❌ Erreur lecture slots: ",
      [&](sql::Statement& st) { st.bind(1, schedule_id); },
      [](const sql::Statement& st) { return ScheduleSlot{st.get_text(0), st.get_text(1), st.get_text(2), st.get_int64(3)}; });
}

// The owner check of a schedule inside the write transaction: answers whether the row exists;
// another account's row is refused.
Result<bool> check_schedule_owner(sql::Database& db, std::string_view id, const Account& account) {
  auto owner = attempt("❌ Erreur lecture propriétaire: ", [&]() -> std::optional<std::optional<std::string>> {
    auto st = db.prepare("SELECT user_id FROM circuit_schedules WHERE id = ?1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return st.get_optional_text(0);
  });
  if (!owner) return fail(owner.error());
  if (!*owner) return false;
  const auto& user = **owner;
  if (user && (!account || *user != *account)) return fail("❌ Cet élément appartient à un autre compte");
  return true;
}

CircuitSchedule schedule_row(const sql::Statement& st) {
  CircuitSchedule s;
  s.id = st.get_text(0);
  s.circuit_id = st.get_text(1);
  s.enabled = st.get_int64(2) != 0;
  s.days = st.get_optional_text(3);
  s.entity_type = st.get_text(4);
  return s;
}

}  // namespace

json::Value schedule_json(const CircuitSchedule& schedule) {
  json::Value out = json::Value::object();
  out["id"] = schedule.id;
  out["circuit_id"] = schedule.circuit_id;
  out["enabled"] = schedule.enabled;
  std::optional<json::Value> days;
  if (schedule.days) days = json::try_parse(*schedule.days);
  out["days"] = days ? *days : json::Value(nullptr);
  json::Value slots = json::Value::array();
  for (const auto& slot : schedule.slots) {
    json::Value s = json::Value::object();
    s["id"] = slot.id;
    s["start_time"] = slot.start_time;
    s["end_time"] = slot.end_time;
    s["day"] = slot.day;
    slots.push_back(std::move(s));
  }
  out["slots"] = std::move(slots);
  out["entity_type"] = schedule.entity_type;
  if (schedule.circuit_name) out["circuit_name"] = *schedule.circuit_name;
  return out;
}

Result<CircuitSchedule> read_circuit_schedule(const json::Value& value) {
  if (!value.is_object()) return fail("Schedule sans ID");
  CircuitSchedule s;
  auto id = text(value, "id");
  if (!id) return fail("Schedule sans ID");
  auto circuit_id = text(value, "circuit_id");
  if (!circuit_id) return fail("Schedule sans circuit_id");
  s.id = *id;
  s.circuit_id = *circuit_id;
  const auto enabled = value.find("enabled");
  s.enabled = enabled != value.end() && enabled->is_boolean() && enabled->get<bool>();
  s.entity_type = text(value, "entity_type").value_or("circuit");
  const auto slots = value.find("slots");
  if (slots != value.end() && slots->is_array()) {
    for (const auto& slot : *slots) {
      if (!slot.is_object()) continue;
      auto slot_id = non_empty_text(slot, "id");
      auto start = non_empty_text(slot, "start_time");
      auto end = non_empty_text(slot, "end_time");
      if (!slot_id || !start || !end) continue;
      s.slots.push_back({*slot_id, *start, *end, day_of(slot)});
    }
  }
  return s;
}

Result<json::Value> get_circuit_schedule(sql::Database& db, const Account& account, std::string_view circuit_id,
                                         const time::Clock& clock) {
  if (auto tables = ensure_schedule_tables(db, clock); !tables) return fail(tables.error());
  ReadTransaction read(db);  // the schedule and its slots from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  auto found = attempt("❌ Erreur lecture schedule: ", [&]() -> std::optional<CircuitSchedule> {
    auto st = db.prepare("SELECT id, circuit_id, enabled, days, entity_type FROM circuit_schedules WHERE circuit_id = "
                         "?1 AND " + owner_clause(2, "user_id") + " ORDER BY user_id IS NULL, rowid LIMIT 1");
    st.bind(1, circuit_id).bind(2, account);
    if (!st.step()) return std::nullopt;
    return schedule_row(st);
  });
  if (!found) return fail(found.error());
  if (!*found) return json::Value(nullptr);
  CircuitSchedule& schedule = **found;
  auto slots = read_slots(db, schedule.id);
  if (!slots) return fail(slots.error());
  schedule.slots = std::move(*slots);
  return schedule_json(schedule);
}

Result<void> save_circuit_schedule(sql::Database& db, const Account& account, const json::Value& value,
                                   const time::Clock& clock) {
  if (!account) return fail(std::string(kNotSignedIn));
  if (auto tables = ensure_schedule_tables(db, clock); !tables) return tables;
  auto read = read_circuit_schedule(value);
  if (!read) return fail(read.error());
  const CircuitSchedule& s = *read;
  const std::string now = utc_now_text(clock);
  return in_write_transaction(db, kCommitSave, [&]() -> Result<void> {
    if (auto owner = check_schedule_owner(db, s.id, account); !owner) return fail(owner.error());
    auto saved = attempt("❌ Erreur sauvegarde schedule: ", [&] {
      db.prepare("INSERT INTO circuit_schedules (id, circuit_id, enabled, days, entity_type, created_at, updated_at, "
                 "user_id) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?5, ?6) ON CONFLICT(id) DO UPDATE SET circuit_id = "
                 "excluded.circuit_id, enabled = excluded.enabled, days = NULL, entity_type = excluded.entity_type, "
                 "updated_at = excluded.updated_at, user_id = excluded.user_id")
          .bind_all(s.id, s.circuit_id, std::int64_t{s.enabled ? 1 : 0}, s.entity_type, now, account)
          .run();
    });
    if (!saved) return saved;
    auto cleared = attempt("❌ Erreur suppression anciens slots: ", [&] {
      db.prepare("DELETE FROM circuit_schedule_slots WHERE schedule_id = ?1").bind(1, s.id).run();
    });
    if (!cleared) return cleared;
    return attempt("❌ Erreur insertion slot: ", [&] {
      auto insert = db.prepare(
          "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time, day) VALUES (?1, ?2, ?3, ?4, ?5)");
      for (const auto& slot : s.slots) {
        insert.reset();
        insert.bind_all(slot.id, s.id, slot.start_time, slot.end_time, slot.day).run();
      }
    });
  });
}

Result<void> delete_circuit_schedule(sql::Database& db, const Account& account, std::string_view id,
                                     const time::Clock& clock) {
  if (!account) return fail(std::string(kNotSignedIn));
  if (auto tables = ensure_schedule_tables(db, clock); !tables) return tables;
  const std::string not_found = "❌ Schedule '" + std::string(id) + "' non trouvé";
  return in_write_transaction(db, kCommitSave, [&]() -> Result<void> {
    auto exists = check_schedule_owner(db, id, account);
    if (!exists) return fail(exists.error());
    if (!*exists) return fail(not_found);
    auto slots = attempt("❌ Erreur suppression slots: ", [&] {
      db.prepare("DELETE FROM circuit_schedule_slots WHERE schedule_id = ?1").bind(1, id).run();
    });
    if (!slots) return slots;
    auto removed = attempt("❌ Erreur suppression schedule: ", [&] {
      return db.prepare("DELETE FROM circuit_schedules WHERE id = ?1 AND (user_id = ?2 OR user_id IS NULL)")
          .bind_all(id, account)
          .run();
    });
    if (!removed) return fail(removed.error());
    if (*removed == 0) return fail(not_found);
    return {};
  });
}

Result<json::Value> list_all_circuit_schedules(sql::Database& db, const Account& account, const time::Clock& clock) {
  if (auto tables = ensure_schedule_tables(db, clock); !tables) return fail(tables.error());
  ReadTransaction read(db);  // every schedule with its slots from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  // The name comes from a circuit or sequence the account may see, else the schedule shows its
  // entity's id.
  const std::string query =
      "SELECT cs.id, cs.circuit_id, cs.enabled, cs.days, cs.entity_type, COALESCE(CASE cs.entity_type "
      "WHEN 'circuit' THEN (SELECT c.name FROM circuits c WHERE c.circuit_id = cs.circuit_id AND " +
      visibility_clause("c.is_default", 1, "c.user_id") + " " + lookup_order("c.is_default", "c.user_id", "c.rowid") +
      " LIMIT 1) WHEN 'sequence' THEN (SELECT s.name FROM sequences s WHERE s.sequence_id = cs.circuit_id AND " +
      visibility_clause("s.is_default", 1, "s.user_id") + " " + lookup_order("s.is_default", "s.user_id", "s.id") +
      " LIMIT 1) END, cs.circuit_id) FROM circuit_schedules cs WHERE cs.enabled = 1 AND " +
      owner_clause(1, "cs.user_id") + " ORDER BY cs.rowid";
  auto rows = read_rows(
      db, query, "❌ Erreur préparation list schedules: ", "❌ Erreur lecture list schedules: ",
      [&](sql::Statement& st) { st.bind(1, account); },
      [](const sql::Statement& st) {
        CircuitSchedule s = schedule_row(st);
        s.circuit_name = st.get_text(5);
        return s;
      });
  if (!rows) return fail(rows.error());
  json::Value list = json::Value::array();
  for (auto& schedule : *rows) {
    auto slots = read_slots(db, schedule.id);
    if (!slots) return fail(slots.error());
    schedule.slots = std::move(*slots);
    list.push_back(schedule_json(schedule));
  }
  return list;
}

}  // namespace pm::route_store
