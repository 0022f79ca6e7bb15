#pragma once
// Weekly schedules of circuits, sequences and dungeons as the web UI's planning reads, saves,
// deletes and lists them. Every row is scoped to the signed-in account (own and unclaimed
// rows); with nobody signed in no schedule is visible and none can be written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "route_store/conventions.hpp"

namespace pm::route_store {

// One weekly time slot; times are taken and answered as text, unchecked.
struct ScheduleSlot {
  std::string id;
  std::string start_time;
  std::string end_time;
  std::int64_t day = 0;
};

// A schedule: `circuit_id` names a circuit, a sequence or a dungeon, as `entity_type` says.
struct CircuitSchedule {
  std::string id;
  std::string circuit_id;
  bool enabled = false;
  std::optional<std::string> days;  // legacy column, answered parsed
  std::vector<ScheduleSlot> slots;
  std::string entity_type = "circuit";
  std::optional<std::string> circuit_name;  // list entries only
};

// Keys id, circuit_id, enabled, days, slots, entity_type (then circuit_name when present).
json::Value schedule_json(const CircuitSchedule& schedule);

// What save_circuit_schedule takes from the web UI ("Schedule sans ID", "Schedule sans
// circuit_id"); slots without a non-empty id, start or end are dropped.
Result<CircuitSchedule> read_circuit_schedule(const json::Value& schedule);

Result<json::Value> get_circuit_schedule(sql::Database& db, const Account& account, std::string_view circuit_id,
                                         const time::Clock& clock);
Result<void> save_circuit_schedule(sql::Database& db, const Account& account, const json::Value& schedule,
                                   const time::Clock& clock);
Result<void> delete_circuit_schedule(sql::Database& db, const Account& account, std::string_view id,
                                     const time::Clock& clock);
Result<json::Value> list_all_circuit_schedules(sql::Database& db, const Account& account, const time::Clock& clock);

}  // namespace pm::route_store
