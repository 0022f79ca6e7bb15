#pragma once
// Where the sequence list places a sequence that starts off level 0: at the level-0 map its
// start is reached through (found in its own steps, else by a breadth-first search over the
// map links), and whether its steps pass through that map. Works on the list's connection and
// only reads; the links between maps with a level are read once per list call, when the first
// search needs them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::route_store {

using Coords = std::pair<std::int32_t, std::int32_t>;

// Every link between two different maps that both have a level, one of them off level 0, with
// both levels: all the breadth-first search can follow (it only walks off-level maps, and only
// into maps with a level). Read from the levels through the key of game_edges.
inline constexpr std::string_view kStartDoorLinks =
    "SELECT e.from_map_id, e.to_map_id, lf.level, lt.level FROM game_map_levels lf JOIN game_edges e ON "
    "e.from_map_id = lf.map_id JOIN game_map_levels lt ON lt.map_id = e.to_map_id WHERE e.from_map_id <> "
    "e.to_map_id AND (lf.level <> 0 OR lt.level <> 0)";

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

// The level-0 map a first map (off level 0) is reached through by the links, as its position.
using DoorSearch = std::function<std::optional<Coords>(std::int64_t first_map)>;

// The start-door rule on what was read of a sequence: a start off level 0 moves to the first
// level-0 step entered from a higher level, else to what `door_by_links` finds; `traversed`
// tells whether consecutive steps (the last wrapping to the first) change level at that start.
StartDoor place_start_door(const SequenceSteps& sequence, std::optional<Coords> start, const DoorSearch& door_by_links);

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
  // The links of every map the search may walk, read on first use; null when they do not read.
  struct Link {
    std::int64_t from, to, other_level;  // the level of the map at the link's other end
  };
  using Links = std::unordered_map<std::int64_t, std::vector<Link>>;
  const Links* links();
  sql::Statement* cached(std::optional<sql::Statement>& slot, bool& failed, const char* sql);

  sql::Database* db_;
  std::optional<sql::Statement> level_;
  std::optional<sql::Statement> step_levels_, position_;
  bool step_levels_failed_ = false, position_failed_ = false;
  std::optional<Links> links_;
  bool links_failed_ = false;
};

}  // namespace pm::route_store
