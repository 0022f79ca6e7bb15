#pragma once
// The dungeon catalogue: every named, placed and playable dungeon (and five fixed ones even when
// locked) with its rooms in fight order, boss groups, ordinary fauna, resources and keys.
#include <array>
#include <cstdint>

#include "core/json/text_writer.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

// Listed whatever their access row says ("locked" when not playable).
inline constexpr std::array<std::int64_t, 5> kAlwaysListedDungeonIds{59, 123, 124, 126, 131};

// Ascending by dungeon id; [] when a table the catalogue needs is absent.
Result<json::Text> list_dungeons(sql::Database& db);

}  // namespace pm::world
