/*
 * Loads the schedules of one entity together with their slots, and deletes the schedules of a list
 * of entities. Both work on rows owned by the account or by nobody. Loading runs one query for the
 * schedules and then one per schedule for its slots, each through a shared helper that labels
 * failures by stage. Deleting takes two statements and opens no transaction, so a caller that
 * needs both or neither wraps the call in its own, as save_circuits_blob does.
 */
#include "cloud/entity_schedules.hpp"

#include <optional>

namespace pm::cloud {

namespace {

// A statement's three failure points (prepare, step, reading a column) with their labels.
template <class Row>
Result<std::vector<Row>> collect(sql::Database& db, std::string_view what, std::string_view sql_text,
                                 const std::function<void(sql::Statement&)>& bind,
                                 const std::function<Row(sql::Statement&)>& row) {
  // Optional because the statement is made inside the sql_step lambda but has to outlive it.
  std::optional<sql::Statement> st;
  if (auto p = sql_step("prepare " + std::string(what), [&] { st.emplace(db.prepare(sql_text)); }); !p)
    return fail(p.error());
  bind(*st);
  std::vector<Row> out;
  for (;;) {
    // A failed step and the end of the rows are different results: the first returns "query
    // <what>: ..." and drops the rows read so far, the second ends the loop.
    auto more = sql_step("query " + std::string(what), [&] { return st->step(); });
    if (!more) return fail(more.error());
    if (!*more) break;
    auto r = sql_step("collect " + std::string(what), [&] { return row(*st); });
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

Result<std::vector<records::ScheduleEntry>> load_entity_schedules(sql::Database& db, std::string_view entity_id,
                                                                  std::string_view entity_type,
                                                                  std::string_view account) {
  auto schedules = collect<records::ScheduleEntry>(
      db, "schedules",
      "SELECT id, entity_type, enabled, days, start_time, end_time FROM circuit_schedules WHERE circuit_id = ?1 AND "
      "entity_type = ?2 AND (user_id = ?3 OR user_id IS NULL) ORDER BY id",
      [&](sql::Statement& st) { st.bind_all(entity_id, entity_type, account); },
      [](sql::Statement& st) {
        // A NULL id or entity type fails the whole load under the label "collect schedules", while
        // days and the two times may be NULL and are then left unset.
        records::ScheduleEntry e;
        e.id = st.get_text(0);
        e.entityType = st.get_text(1);
        e.enabled = st.get_int64(2) != 0;
        e.days = st.get_optional_text(3);
        e.startTime = st.get_optional_text(4);
        e.endTime = st.get_optional_text(5);
        return e;
      });
  if (!schedules) return schedules;
  // The schedule statement is finished by now, as collect returns only after reading all its rows.
  for (auto& schedule : *schedules) {
    auto slots = collect<records::SlotEntry>(
        db, "slots", "SELECT id, start_time, end_time, day FROM circuit_schedule_slots WHERE schedule_id = ?1 ORDER BY day, start_time",
        [&](sql::Statement& st) { st.bind(1, schedule.id); },
        [](sql::Statement& st) {
          return records::SlotEntry{st.get_text(0), st.get_text(1), st.get_text(2), st.get_int64(3)};
        });
    if (!slots) return fail(slots.error());
    schedule.slots = std::move(*slots);
  }
  return schedules;
}

Result<void> delete_schedules_of_deleted_entities(sql::Database& db, std::string_view entity_type,
                                                  const std::vector<std::string>& ids, std::string_view account) {
  if (ids.empty()) return {};
  std::string selection =
      "SELECT id FROM circuit_schedules WHERE entity_type = ?1 AND (user_id = ?2 OR user_id IS NULL) AND circuit_id IN (";
  // Parameters 1 and 2 are the type and the account, so ids start at 3: two ids give "?3, ?4". The
  // bind loop in run uses the same offset, and both must change together.
  for (std::size_t i = 0; i < ids.size(); ++i) selection += (i ? ", ?" : "?") + std::to_string(i + 3);
  selection += ")";
  // Both deletes embed the same selection, so one set of bindings fits either statement.
  auto run = [&](const std::string& sql_text) {
    auto st = db.prepare(sql_text);
    st.bind(1, entity_type).bind(2, account);
    for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 3), ids[i]);
    st.run();
  };
  // Slots go first because the selection finds them through circuit_schedules; with the schedules
  // already deleted it would match nothing.
  if (auto r = sql_step("delete schedule slots of deleted entities",
                        [&] { run("DELETE FROM circuit_schedule_slots WHERE schedule_id IN (" + selection + ")"); });
      !r)
    return r;
  return sql_step("delete schedules of deleted entities",
                  [&] { run("DELETE FROM circuit_schedules WHERE id IN (" + selection + ")"); });
}

}  // namespace pm::cloud
