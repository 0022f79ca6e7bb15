#pragma once
// One sequence at a time: its record with its steps, and its deletion with everything that
// names it (its steps, its sequence schedules, its blocks and items in the account's circuits,
// and the circuits left without any sequence).
//
// The circuit side of a removal is shared: find_circuits_using_sequence says what would change,
// remove_sequence_from_circuits changes it inside the caller's write transaction.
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

// What removing a sequence does to one of the account's circuits.
struct CircuitImpact {
  std::string circuit_id;
  std::string name;
  std::optional<std::string> new_blocks;  // none when the blocks were no readable non-empty array
  std::uint64_t remaining_sequences = 0;
  bool will_be_deleted = false;
};

// A circuit touched by a prune of sequences deleted elsewhere.
struct PrunedCircuit {
  std::string circuit_id;
  std::string name;
  bool deleted = false;
};

// The row id of a sequence the account may delete (its own or an unclaimed one, never a
// reference row), or "❌ Séquence non trouvée".
Result<std::int64_t> owned_sequence_row_id(sql::Database& db, std::string_view sequence_id, const Account& account);
Result<bool> circuit_has_sequence_item(sql::Database& db, std::string_view circuit_id, std::string_view sequence_id);
Result<std::vector<CircuitImpact>> find_circuits_using_sequence(sql::Database& db, std::string_view sequence_id,
                                                                const Account& account);
Result<std::vector<CircuitImpact>> remove_sequence_from_circuits(sql::Database& db, std::string_view sequence_id,
                                                                 const Account& account, std::string_view stamp);
// The ids of the impacts whose circuit is deleted, in order.
std::vector<std::string> deleted_circuit_ids(const std::vector<CircuitImpact>& impacts);

Result<json::Value> get_sequence(sql::Database& db, const Account& account, std::string_view sequence_id);
// The database side of delete_sequence: answers the impacts it applied (the settings clean-up
// and the refresh events are the caller's, after the commit).
Result<std::vector<CircuitImpact>> delete_sequence(sql::Database& db, const Account& account,
                                                   std::string_view sequence_id, const time::Clock& clock);
// [{circuitId, name, remainingSequences, willBeDeleted}]
Result<json::Value> get_sequence_deletion_impact(sql::Database& db, const Account& account,
                                                 std::string_view sequence_id);
Result<std::vector<PrunedCircuit>> prune_deleted_sequences_from_circuits(sql::Database& db, const Account& account,
                                                                         const std::vector<std::string>& deleted_ids,
                                                                         const time::Clock& clock);
// [{circuitId, name, deleted}]
json::Value pruned_circuits_json(const std::vector<PrunedCircuit>& touched);

}  // namespace pm::route_store
