#include "route_store/schedule_tables.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "data/migrations.hpp"
#include "route_store/conventions.hpp"

namespace pm::route_store {

namespace {

constexpr std::string_view kCreateSchedules = R"(CREATE TABLE IF NOT EXISTS circuit_schedules (
    id TEXT PRIMARY KEY,
    circuit_id TEXT NOT NULL,
    enabled INTEGER DEFAULT 0,
    days TEXT DEFAULT NULL,
    start_time TEXT DEFAULT NULL,
    end_time TEXT DEFAULT NULL,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
))";

constexpr std::string_view kCreateSlots = R"(CREATE TABLE IF NOT EXISTS circuit_schedule_slots (
    id TEXT PRIMARY KEY,
    schedule_id TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    FOREIGN KEY (schedule_id) REFERENCES circuit_schedules(id) ON DELETE CASCADE
))";

constexpr std::string_view kErrSchedulesTable = "❌ Erreur création table circuit_schedules: ";
constexpr std::string_view kErrSlotsTable = "❌ Erreur création table circuit_schedule_slots: ";
constexpr std::string_view kErrDay = "❌ Erreur ajout colonne day: ";
constexpr std::string_view kErrEntityType = "❌ Erreur ajout colonne entity_type: ";
constexpr std::string_view kErrUserId = "❌ Erreur ajout colonne user_id: ";

struct Layout {
  bool schedules = false;
  bool slots = false;
  bool day = false;
  bool entity_type = false;
  bool user_id = false;
  bool current() const { return schedules && slots && day && entity_type && user_id; }
};

Result<bool> probe(Result<bool> answer, std::string_view prefix) {
  if (!answer) return fail(std::string(prefix) + answer.error());
  return *answer;
}

Result<Layout> probe_layout(sql::Database& db) {
  Layout l;
  auto schedules = probe(data::probe_table_exists(db, "circuit_schedules"), kErrSchedulesTable);
  if (!schedules) return fail(schedules.error());
  auto slots = probe(data::probe_table_exists(db, "circuit_schedule_slots"), kErrSlotsTable);
  if (!slots) return fail(slots.error());
  l.schedules = *schedules;
  l.slots = *slots;
  if (l.slots) {
    auto day = probe(data::probe_has_column(db, "circuit_schedule_slots", "day"), kErrDay);
    if (!day) return fail(day.error());
    l.day = *day;
  }
  if (l.schedules) {
    auto entity = probe(data::probe_has_column(db, "circuit_schedules", "entity_type"), kErrEntityType);
    if (!entity) return fail(entity.error());
    auto owner = probe(data::probe_has_column(db, "circuit_schedules", "user_id"), kErrUserId);
    if (!owner) return fail(owner.error());
    l.entity_type = *entity;
    l.user_id = *owner;
  }
  return l;
}

Result<void> exec(sql::Database& db, std::string_view sql, std::string_view prefix) {
  return attempt(prefix, [&] { db.exec(sql); });
}

std::int64_t unix_ms(const time::Clock& clock) {
  const long long ms = clock.unix_ms();
  return ms < 0 ? 0 : ms;
}

// Each schedule with a whole legacy window and no slot gets that window as one slot.
Result<void> convert_legacy_windows(sql::Database& db, const time::Clock& clock) {
  struct Window {
    std::string id, start, end;
  };
  auto windows = read_rows(
      db, "SELECT id, start_time, end_time FROM circuit_schedules WHERE start_time IS NOT NULL AND end_time IS NOT NULL",
      "❌ Erreur migration schedule: ", "❌ Erreur lecture migration: ", [](sql::Statement&) {},
      [](const sql::Statement& st) { return Window{st.get_text(0), st.get_text(1), st.get_text(2)}; });
  if (!windows) return fail(windows.error());
  return attempt("❌ Erreur migration slot: ", [&] {
    auto has_slot = db.prepare("SELECT COUNT(*) > 0 FROM circuit_schedule_slots WHERE schedule_id = ?1");
    auto insert =
        db.prepare("INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time) VALUES (?1, ?2, ?3, ?4)");
    for (const auto& w : *windows) {
      has_slot.reset();
      has_slot.bind(1, w.id);
      has_slot.step();
      if (has_slot.get_int64(0) != 0) continue;
      insert.reset();
      insert.bind_all("slot_" + w.id + "_" + std::to_string(unix_ms(clock)), w.id, w.start, w.end).run();
    }
  });
}

// The days a day-0 slot of the old layout is copied to: its schedule's `days` as a JSON array
// of integers, every day of the week when it is NULL or reads otherwise.
std::vector<std::int64_t> days_of(const std::optional<std::string>& days) {
  const std::vector<std::int64_t> week{0, 1, 2, 3, 4, 5, 6};
  if (!days) return week;
  auto doc = json::try_parse(*days);
  if (!doc || !doc->is_array()) return week;
  std::vector<std::int64_t> out;
  for (const auto& d : *doc) {
    if (d.is_number_unsigned()) {
      if (d.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return week;
      out.push_back(static_cast<std::int64_t>(d.get<std::uint64_t>()));
    } else if (d.is_number_integer()) {
      out.push_back(d.get<std::int64_t>());
    } else {
      return week;
    }
  }
  return out;
}

Result<bool> ask(sql::Database& db, std::string_view question) {
  return attempt("❌ Erreur lecture migration day: ", [&] {
    auto st = db.prepare(question);
    st.step();
    return st.get_int64(0) != 0;
  });
}

// Every slot stored before the day column becomes one slot per day of its schedule.
Result<void> fan_out_days(sql::Database& db, const time::Clock& clock) {
  auto some_day_zero = ask(db, "SELECT COUNT(*) > 0 FROM circuit_schedule_slots WHERE day = 0");
  if (!some_day_zero) return fail(some_day_zero.error());
  auto some_later = ask(db, "SELECT COUNT(*) > 0 FROM circuit_schedule_slots WHERE day > 0");
  if (!some_later) return fail(some_later.error());
  if (!*some_day_zero || *some_later) return {};

  struct Slot {
    std::string id, schedule_id, start, end;
    std::optional<std::string> days;
  };
  auto slots = read_rows(
      db,
      "SELECT s.id, s.schedule_id, s.start_time, s.end_time, cs.days FROM circuit_schedule_slots s JOIN "
      "circuit_schedules cs ON cs.id = s.schedule_id WHERE s.day = 0 ORDER BY s.rowid",
      "❌ Erreur lecture migration day: ", "❌ Erreur query migration day: ", [](sql::Statement&) {},
      [](const sql::Statement& st) {
        return Slot{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_optional_text(4)};
      });
  if (!slots) return fail(slots.error());

  const std::int64_t t = unix_ms(clock);
  std::int64_t n = 0;
  for (const auto& slot : *slots) {
    const auto days = days_of(slot.days);
    if (days.empty()) {
      auto r = attempt("❌ Erreur suppression slot orphelin: ", [&] {
        db.prepare("DELETE FROM circuit_schedule_slots WHERE id = ?1").bind(1, slot.id).run();
      });
      if (!r) return r;
      continue;
    }
    auto copies = attempt("❌ Erreur insertion slot migré: ", [&] {
      auto insert = db.prepare(
          "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time, day) VALUES (?1, ?2, ?3, ?4, ?5)");
      for (const auto day : days) {
        const std::string id =
            "slot_" + slot.schedule_id + "_" + std::to_string(t + n) + "_" + std::to_string(day);
        ++n;
        insert.reset();
        insert.bind_all(id, slot.schedule_id, slot.start, slot.end, day).run();
      }
    });
    if (!copies) return copies;
    auto removed = attempt("❌ Erreur suppression ancien slot: ", [&] {
      db.prepare("DELETE FROM circuit_schedule_slots WHERE id = ?1").bind(1, slot.id).run();
    });
    if (!removed) return removed;
  }
  return {};
}

Result<void> convert(sql::Database& db, const Layout& l, const time::Clock& clock) {
  if (!l.schedules)
    if (auto r = exec(db, kCreateSchedules, kErrSchedulesTable); !r) return r;
  if (!l.slots)
    if (auto r = exec(db, kCreateSlots, kErrSlotsTable); !r) return r;
  if (!l.day) {
    if (auto r = convert_legacy_windows(db, clock); !r) return r;
    if (auto r = exec(db, "ALTER TABLE circuit_schedule_slots ADD COLUMN day INTEGER NOT NULL DEFAULT 0;", kErrDay); !r)
      return r;
    if (auto r = fan_out_days(db, clock); !r) return r;
  }
  if (!l.entity_type)
    if (auto r = exec(db, "ALTER TABLE circuit_schedules ADD COLUMN entity_type TEXT NOT NULL DEFAULT 'circuit';",
                      kErrEntityType);
        !r)
      return r;
  if (!l.user_id)
    if (auto r = exec(db, "ALTER TABLE circuit_schedules ADD COLUMN user_id TEXT DEFAULT NULL", kErrUserId); !r)
      return r;
  return {};
}

constexpr std::string_view kErrOpen = "❌ Erreur ouverture transaction: ";
constexpr std::string_view kErrCommit = "❌ Erreur validation migration planning: ";

}  // namespace

Result<void> ensure_schedule_tables(sql::Database& db, const time::Clock& clock) {
  auto before = probe_layout(db);
  if (!before) return fail(before.error());
  if (before->current()) return {};

  // A deferred transaction would fail at once on its first write if another connection wrote
  // after it began reading: take the write lock first, then look again.
  std::optional<sql::Transaction> tx;
  if (!db.in_transaction()) {
    if (auto r = attempt(kErrOpen, [&] { tx.emplace(db); }); !r) return r;
  }
  std::optional<sql::Savepoint> savepoint;
  if (auto r = attempt(kErrOpen, [&] { savepoint.emplace(db, "ensure_schedule_tables"); }); !r) return r;
  auto layout = probe_layout(db);
  if (!layout) return fail(layout.error());
  if (auto r = convert(db, *layout, clock); !r) return r;
  if (auto r = attempt(kErrCommit, [&] { savepoint->release(); }); !r) return r;
  if (tx)
    if (auto r = attempt(kErrCommit, [&] { tx->commit(); }); !r) return r;
  return {};
}

}  // namespace pm::route_store
