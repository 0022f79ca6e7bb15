#pragma once
// One circuit at a time: its record as the web UI reads and sends it, the derived circuit_items
// rows (one per sequence block), and the optional columns of the circuits table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "route_store/conventions.hpp"

namespace pm::route_store {

inline constexpr std::string_view kDataLogTarget = "app_lib::commands::data";

// What save_circuit takes from the web UI's "circuit" value: text members when they are text,
// the four JSON members as text (a string unchanged, any other value its compact JSON).
struct CircuitRecord {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string bank_strategy = "nearest";
  std::optional<std::string> bank_coords;
  std::optional<std::string> transport_exclusions;
  std::optional<std::string> extra_blocks;
  std::optional<std::string> blocks;
  bool loop_closed = false;
  bool sent_as_default = false;  // "is_default": true was sent (stored as 0 all the same)
};

// "Circuit sans ID" when "id" is not a string (or the value is not an object).
Result<CircuitRecord> read_circuit_record(const json::Value& circuit);

// Adds the missing optional columns (loop_closed, user_id, transport_exclusions, extra_blocks,
// blocks, then cloud_pending); a failing probe or addition is answered.
Result<void> ensure_circuit_columns(sql::Database& db);

// Replaces the circuit's items by one row per sequence block of `blocks`, on the caller's
// connection and inside its transaction.
Result<void> rebuild_circuit_items(sql::Database& db, std::string_view circuit_id,
                                   const std::optional<std::string>& blocks);

// The visible circuit with its "items", keys in the web UI's order.
Result<json::Value> get_circuit(sql::Database& db, const Account& account, std::string_view id);
Result<void> save_circuit(sql::Database& db, const Account& account, const json::Value& circuit,
                          const time::Clock& clock);
// Deletes the circuit with its schedules, their slots and its items (settings entries are the
// caller's, after this returns).
Result<void> delete_circuit(sql::Database& db, const Account& account, std::string_view id);

// Deletes the schedules of one kind naming `circuit_id` (a circuit's or a sequence's) and their
// slots. A schedule table that does not exist is passed over; any other failure is answered
// ("❌ Erreur suppression créneaux: ", "❌ Erreur suppression planification: ").
enum class ScheduleKinds { CircuitOnly, SequenceOnly };
Result<void> delete_schedules_of(sql::Database& db, std::string_view circuit_id, ScheduleKinds kinds);

}  // namespace pm::route_store
