// The dungeon screens: the dungeon catalogue, combat grids of maps and monster drops. Each row reads
// its state and arguments, opens topology.db for the call and runs its body there (src/world/).
#include <cstdint>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/reference_health.hpp"
#include "data/data_paths.hpp"
#include "world/dungeon_tables.hpp"
#include "world/dungeons.hpp"
#include "world/frame.hpp"

namespace pm::commands {

void register_dungeons_commands(app::CommandTable& rows) {
  WatchedReferenceTable table(rows);  // a damaged topology.db is told to the page
  table.async("list_dungeons", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_dungeons(conn); });
  });

  table.async("get_map_grids", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto map_ids = c.arg<std::vector<std::int64_t>>("mapIds");
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_map_grids(conn, map_ids); });
  });

  table.async("list_monster_drops", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto monster_ids = c.arg<std::vector<std::int64_t>>("monsterIds");
    return world::with_topology(*db,
                                [&](sql::Database& conn) { return world::list_monster_drops(conn, monster_ids); });
  });
}

}  // namespace pm::commands
