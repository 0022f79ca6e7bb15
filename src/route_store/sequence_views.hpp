#pragma once
// What the world map and the sequence editor show of sequences: positions of a sequence's maps,
// every visible sequence's footprint, one sequence's placed steps, and what its maps hold
// (resources per step, monsters per map). Only reads. Sequences named by id must be visible to
// the account; another account's sequence answers like a missing one.
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "route_store/conventions.hpp"
#include "route_store/start_door.hpp"
#include "world/readers.hpp"

namespace pm::route_store {

struct PlacedSteps {
  std::vector<std::optional<Coords>> positions;  // one per step, in order
  bool underground = false;
};

// A real step takes its own position, any other one the previous step's moved one cell in the
// previous step's direction; the first falls back on the start (use_start) or its own
// fallback position.
PlacedSteps resolve_step_positions(const std::vector<world::StepPlacement>& steps, bool use_start,
                                   std::optional<Coords> start);

// [[x, y], …] of the maps of a sequence's steps, each pair once.
Result<json::Value> get_sequence_coords(sql::Database& db, const Account& account, std::string_view sequence_id);
// [{sequenceId, cells, stepCells, underground, world_map}] in ascending sequence id order.
Result<json::Value> get_sequences_footprints(sql::Database& db, const Account& account);
// [{mapId, posX, posY, direction, harvest, level}] of the steps that can be placed.
Result<json::Value> get_sequence_builder_steps(sql::Database& db, const Account& account, std::string_view sequence_id);
// {by_step: {order: [{resource_type, count}]}, aggregated: [{resource_type, count}]}
Result<json::Value> get_sequence_resources(sql::Database& db, const Account& account, std::string_view sequence_id);
// {by_map: {map: [monster]}, aggregated: [monster]}
Result<json::Value> get_sequence_monsters(sql::Database& db, const Account& account, std::string_view sequence_id);

}  // namespace pm::route_store
