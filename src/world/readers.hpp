#pragma once
// Small pure readers of values that the world queries and the circuit lists find in text
// columns: comma lists built by SQL aggregates, integer pairs, the dungeon ids of a circuit's
// blocks, whether a step's actions leave harvesting on, and the placement of one sequence step.
// None of them fails: input they cannot read gives a neutral answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::world {

// A signed 64-bit decimal: an optional single "+" or "-", then ASCII digits only.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// The integers of a comma list (pieces trimmed of Unicode white space; pieces that do not
// parse are dropped, duplicates kept). Absent text gives an empty list.
std::vector<std::int64_t> split_optional_comma_list(const std::optional<std::string>& text);

// The pieces of a comma list, unchanged (no trimming; an empty piece stays). NULL or an empty
// text gives an empty list.
std::vector<std::string> split_text_list(const std::optional<std::string>& text);

// "a:b" split at the first ":", both parts signed 64-bit decimals without spaces.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_integer_pair(std::string_view text);

// The pairs of a "grade:level,grade:level" list; pieces that are not pairs are skipped.
std::vector<std::pair<std::int64_t, std::int64_t>> split_comma_list(std::string_view text);

// The dungeon ids of a circuit's `blocks` JSON, each once, in the order of first appearance.
std::vector<std::int64_t> dungeon_ids_from_blocks(const std::optional<std::string>& blocks);

// False only when a "harvest" activity of the JSON array has "enabled" false.
bool harvest_enabled_in_activities(const std::optional<std::string>& actions);

using Cell = std::pair<std::int32_t, std::int32_t>;

// Where one sequence step is drawn.
struct StepPlacement {
  std::optional<std::string> direction;
  std::int64_t level = 0;
  std::optional<Cell> real_cell;
  std::optional<Cell> unreal_cell;
  bool harvest = true;
  bool unresolved = false;

  bool operator==(const StepPlacement&) const = default;
};

// x and y are the coordinates of the step's map (absent without a game_maps row);
// has_reference, real_position and level are the values of has_reference_map_expr,
// real_position_expr and map_level_expr for the step.
StepPlacement sequence_step_placement(std::optional<std::string> direction, const std::optional<std::string>& actions,
                                      std::optional<std::int32_t> x, std::optional<std::int32_t> y, bool has_reference,
                                      bool real_position, std::optional<std::int64_t> level);

}  // namespace pm::world
