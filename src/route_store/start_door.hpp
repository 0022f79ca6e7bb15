#pragma once
// Where the sequence list places a sequence that starts off level 0: at the level-0 map its
// start is reached through (found in its own steps, else by a breadth-first search over the
// map links), and whether its steps pass through that map. Works on the list's connection and
// only reads; its statements are compiled once per list call.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::route_store {

using Coords = std::pair<std::int32_t, std::int32_t>;

// The links of one map (?1) in both directions with the level of the map at their other end,
// one step of the breadth-first search; the backward half is found through the index on
// game_edges(to_map_id).
inline constexpr std::string_view kStartDoorLinks =
    "SELECT e.from_map_id, e.to_map_id, l.level FROM game_edges e JOIN game_map_levels l ON "
    "l.map_id = e.from_map_id WHERE e.to_map_id = ?1 AND e.from_map_id <> ?1 UNION SELECT "
    "e.from_map_id, e.to_map_id, l.level FROM game_edges e JOIN game_map_levels l ON l.map_id = "
    "e.to_map_id WHERE e.from_map_id = ?1 AND e.to_map_id <> ?1 ORDER BY 1, 2";

struct StepLevel {
  std::int64_t level = -1;  // -1: the map has no level row
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
};

// What the start-door rule reads of one sequence: its first map, that map's level (absent
// without a level row or a readable value) and its steps in order.
struct SequenceSteps {
  std::optional<std::int64_t> first_map_id, first_level;
  std::vector<StepLevel> steps;
};

struct StartDoor {
  std::optional<Coords> start_coords;
  bool traversed = false;
};

class StartDoorLookups {
 public:
  // Probes game_map_levels (a failed probe is its "lecture de sqlite_master: " text) and
  // prepares the level statement ("❌ Erreur requête niveau: " + reason).
  static Result<StartDoorLookups> prepare(sql::Database& db);

  // The steps in order as (level, x, y); empty without levels or on any failure.
  std::vector<StepLevel> sequence_step_levels(std::int64_t row_id);

  // Whether the file has map levels (else no sequence has a door to find).
  bool has_levels() const { return level_.has_value(); }

  // Never fails: what cannot be read leaves the start position as it is.
  StartDoor resolve_start_door(std::int64_t row_id, std::optional<std::int64_t> first_map,
                               std::optional<Coords> start);
  StartDoor resolve_start_door(const SequenceSteps& sequence, std::optional<Coords> start);

 private:
  explicit StartDoorLookups(sql::Database& db) : db_(&db) {}
  std::optional<std::int64_t> level_of(std::int64_t map_id);
  std::optional<Coords> door_by_links(std::int64_t first_map);
  sql::Statement* cached(std::optional<sql::Statement>& slot, bool& failed, const char* sql);

  sql::Database* db_;
  std::optional<sql::Statement> level_;
  std::optional<sql::Statement> step_levels_, links_, position_;
  bool step_levels_failed_ = false, links_failed_ = false, position_failed_ = false;
};

}  // namespace pm::route_store
