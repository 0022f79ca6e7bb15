#pragma once
// The circuit and sequence lists of the web UI: every row the account may see, each with the
// summary its screens filter and show by. Each list reads in one read transaction after its
// column check, with one statement per summary over all rows, joined in memory by id.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "route_store/conventions.hpp"

namespace pm::route_store {

// [CircuitSummary] in descending circuit id order.
Result<json::Value> list_circuits(sql::Database& db, const Account& account);
// [SequenceSummary]: own and unclaimed sequences by id descending, then reference ones by name.
Result<json::Value> list_sequences(sql::Database& db, const Account& account);

// Row id → its distinct harvestable resource types (lower case, ascending); ids outside
// `row_ids` are left out.
Result<std::map<std::int64_t, std::vector<std::string>>> harvestable_types_by_sequence(
    sql::Database& db, const std::vector<std::int64_t>& row_ids);
// Row ids of sequences with a map closed out of season; empty without seasonal_closed_maps.
Result<std::set<std::int64_t>> out_of_season_sequence_ids(sql::Database& db);

}  // namespace pm::route_store
