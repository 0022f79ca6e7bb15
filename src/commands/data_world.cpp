// The world queries of the web UI: areas and zones, map levels and the world of a map, the
// worlds catalogue, sub-areas and cells, access requirements, seasonal closures, level doors.
// Each row reads its states and arguments in order, opens topology.db for the call and runs
// its body there (src/world/).
#include <cstdint>
#include <optional>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/reference_health.hpp"
#include "data/data_paths.hpp"
#include "world/access.hpp"
#include "world/areas.hpp"
#include "world/frame.hpp"
#include "world/level_doors.hpp"
#include "world/levels.hpp"
#include "world/seasonal.hpp"
#include "world/subareas.hpp"
#include "world/worlds.hpp"

namespace pm::commands {

namespace {

using Ids = std::vector<std::int64_t>;

}  // namespace

// Fills the command table with the read queries on the game world, one row per query. A row's name
// and argument keys are the contract with the page, while the SQL work stays in the world
// functions it calls. Control takes one path throughout: the handler fetches the database state,
// decodes its arguments into locals, then passes with_topology a lambda that receives the
// connection. Those lambdas capture the locals by reference, so the body has to finish before the
// handler returns. The rows share no other state and don't depend on each other.
void register_data_world_commands(app::CommandTable& rows) {
  // Rows go in through this wrapper; one added straight to rows would bypass the watching.
  WatchedReferenceTable table(rows);  // a damaged topology.db is told to the page
  table.async("list_areas", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_areas(conn); });
  });

  table.async("list_zones", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_zones(conn); });
  });

  table.async("list_map_levels", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_map_levels(conn); });
  });

  table.async("list_world_levels", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto world_map = c.arg<std::int64_t>("worldMap");
    // The reference capture holds only while the body runs inside this call. A body deferred to a
    // job must own its values, as list_game_texts does by moving its ids into the lambda.
    return world::with_topology(*db, [&](sql::Database& conn) { return world::list_world_levels(conn, world_map); });
  });

  table.async("get_world_for_map", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto map_id = c.arg<std::int64_t>("mapId");
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_world_for_map(conn, map_id); });
  });

  table.async("list_worlds_refdata", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_worlds_refdata(conn); });
  });

  table.async("get_subarea_coords", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto world_map = c.arg<std::int64_t>("worldMap");
    auto level = c.arg<std::int64_t>("level");
    // Both arguments are 64-bit integers, so swapping world_map and level would still compile and
    // query the wrong place.
    return world::with_topology(*db,
                                [&](sql::Database& conn) { return world::get_subarea_coords(conn, world_map, level); });
  });

  table.async("resolve_outdoor_map_ids_from_coords", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto coords = c.arg<std::vector<world::Coord>>("coords");
    // Optional here, unlike the other rows that take worldMap. It is passed on undefaulted, so the
    // query decides what a missing world map means.
    auto world_map = c.arg<std::optional<std::int64_t>>("worldMap");
    auto level = c.arg<std::int64_t>("level");
    return world::with_topology(*db, [&](sql::Database& conn) {
      return world::resolve_outdoor_map_ids_from_coords(conn, coords, world_map, level);
    });
  });

  table.async("validate_outdoor_map_ids", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // No shortcut for an empty list in this row: it still opens the database and lets the query
    // answer.
    auto map_ids = c.arg<Ids>("mapIds");
    return world::with_topology(*db, [&](sql::Database& conn) { return world::validate_outdoor_map_ids(conn, map_ids); });
  });

  // The next three answer an empty list without opening topology.db.
  table.async("get_subareas_for_maps", [](app::Call& c) -> Result<std::vector<world::IdPair>> {
    auto db = c.state<data::TopologyDb>("db");
    auto map_ids = c.arg<Ids>("mapIds");
    // The lambda states its return type because this branch returns a plain vector and the other
    // returns what with_topology gives; deduction would need both to be the same type. With mapIds
    // [] the answer is [], with [7] the query runs.
    if (map_ids.empty()) return std::vector<world::IdPair>{};
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_subareas_for_maps(conn, map_ids); });
  });

  table.async("get_paid_subareas_for_maps", [](app::Call& c) -> Result<std::vector<world::PaidSubareaRow>> {
    auto db = c.state<data::TopologyDb>("db");
    auto map_ids = c.arg<Ids>("mapIds");
    // Tested after the state and argument are read, so an empty list goes through the same
    // decoding as a full one.
    if (map_ids.empty()) return std::vector<world::PaidSubareaRow>{};
    return world::with_topology(*db,
                                [&](sql::Database& conn) { return world::get_paid_subareas_for_maps(conn, map_ids); });
  });

  table.async("get_access_requirements_for_maps", [](app::Call& c) -> Result<std::vector<world::AccessRequirementRow>> {
    auto db = c.state<data::TopologyDb>("db");
    auto map_ids = c.arg<Ids>("mapIds");
    // An empty list is a successful answer here, not an error.
    if (map_ids.empty()) return std::vector<world::AccessRequirementRow>{};
    return world::with_topology(
        *db, [&](sql::Database& conn) { return world::get_access_requirements_for_maps(conn, map_ids); });
  });

  table.async("get_seasonal_closures", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::get_seasonal_closures(conn); });
  });

  table.async("list_level_doors", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto world_map = c.arg<std::int64_t>("worldMap");
    return world::with_topology(*db, [&](sql::Database& conn) { return world::list_level_doors(conn, world_map); });
  });
}

}  // namespace pm::commands
