// The world map's points and overlays (transport network, banks, auction houses, activated
// zaaps, resource markers) and the catalogues of the web UI. Each row reads its states and
// arguments in order, opens topology.db for the call and runs its body there (src/world/).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/reference_health.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "world/bestiary.hpp"
#include "world/frame.hpp"
#include "world/items.hpp"
#include "world/monsters.hpp"
#include "world/resources.hpp"
#include "world/sale_candidates.hpp"
#include "world/transport.hpp"

namespace pm::commands {

namespace {

// The world map argument: absent or null means the main world, 1.
std::int64_t world_map_or_main(app::Call& c) { return c.arg<std::optional<std::int64_t>>("worldMap").value_or(1); }

}  // namespace

void register_data_catalogue_commands(app::CommandTable& rows) {
  // The rows below are registered through this wrapper. One added to rows directly would still
  // work as a command, but damage it met would not be reported.
  WatchedReferenceTable table(rows);  // a damaged topology.db is told to the page
  table.async("get_transport_network", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // The argument is read before the database is opened, so a malformed worldMap costs no
    // connection. A call without it uses 1, and a call with 3 uses 3.
    const auto world_map = world_map_or_main(c);
    // with_topology runs the lambda and returns its result within this call, so capturing
    // world_map by reference is enough. The worker rows further down cannot do this.
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_transport_network(conn, world_map); });
  });

  table.async("get_transport_pictos", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto world_map = world_map_or_main(c);
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_transport_pictos(conn, world_map); });
  });

  table.async("get_bank_pois", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // As in the other map rows, a null worldMap is accepted, but a value of the wrong type is not
    // replaced by the main world.
    const auto world_map = world_map_or_main(c);
    return world::with_topology(*db, [&](sql::Database& conn) { return world::get_bank_pois(conn, world_map); });
  });

  table.async("get_auction_house_pois", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto world_map = world_map_or_main(c);
    return world::with_topology(*db,
                                [&](sql::Database& conn) { return world::get_auction_house_pois(conn, world_map); });
  });

  table.async("active_zaap_map_ids", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // This row takes no world map, so the ids are not narrowed to one by the page.
    return world::with_topology(*db, [](sql::Database& conn) { return world::active_zaap_map_ids(conn); });
  });

  table.async("get_resource_map_markers", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // Arguments are read in the order category, worldMap, level, and the first bad one decides the
    // error. Only worldMap may be left out; category and level are required.
    const auto category = c.arg<std::string>("category");
    const auto world_map = world_map_or_main(c);
    const auto level = c.arg<std::int64_t>("level");
    return world::with_topology(*db, [&](sql::Database& conn) {
      return world::get_resource_map_markers(conn, category, world_map, level);
    });
  });

  table.async("get_resource_type_totals", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto world_map = world_map_or_main(c);
    return world::with_topology(*db,
                                [&](sql::Database& conn) { return world::get_resource_type_totals(conn, world_map); });
  });
  table.async("get_map_monsters", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // The ids must arrive as a list, even for one map: a single map 42 is sent as [42].
    const auto map_ids = c.arg<std::vector<std::int64_t>>("mapIds");
    return world::with_topology(*db, [&](sql::Database& conn) { return world::query_map_monster_ids(conn, map_ids); });
  });

  table.async("list_subarea_monsters", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    // There is nothing to capture here, as the query depends on the database alone; the three
    // listings after it work the same way.
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_subarea_monsters(conn); });
  });

  table.async("list_bestiary", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_bestiary(conn); });
  });

  table.async("list_challenges_refdata", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_challenges_refdata(conn); });
  });

  table.async("list_fighter_refdata", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    return world::with_topology(*db, [](sql::Database& conn) { return world::list_fighter_refdata(conn); });
  });
  // The item tables are large: these run as blocking jobs with the connection opened for them.
  table.worker("list_items_refdata", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto item_ids = c.arg<std::vector<std::int64_t>>("itemIds");
    // The job runs after this handler has returned, so the ids are moved into the closure. A
    // reference to the local list would dangle by then.
    return world::topology_job(*db, [item_ids = std::move(item_ids)](sql::Database& conn) {
      return world::list_items_refdata(conn, item_ids);
    });
  });

  table.worker("list_item_types_refdata", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto category_ids = c.arg<std::vector<std::int64_t>>("categoryIds");
    auto type_ids = c.arg<std::vector<std::int64_t>>("typeIds");
    // Both lists are moved into the closure for the same reason. They are separate filters, read
    // as categoryIds first and typeIds second, and must be passed on in that order because they
    // share a type.
    return world::topology_job(*db, [category_ids = std::move(category_ids),
                                     type_ids = std::move(type_ids)](sql::Database& conn) {
      return world::list_item_types_refdata(conn, category_ids, type_ids);
    });
  });

  table.worker("list_type_item_ids", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    const auto type_id = c.arg<std::int64_t>("typeId");
    // The id is a plain integer and is captured by copy, which serves the same purpose as the
    // moves above.
    return world::topology_job(*db, [type_id](sql::Database& conn) { return world::list_type_item_ids(conn, type_id); });
  });
  // topology.db and, when there is one, sessions.db, both read-only; only a missing sessions.db
  // means "nothing collected": any other failure to open it is the answer.
  table.async("get_sale_candidates", [](app::Call& c) -> Result<json::Value> {
    auto db = c.state<data::TopologyDb>("db");
    auto sessions = c.state<data::SessionsDb>("sessions");
    auto ctx = c.state<data::UserContext>("ctx");
    // The query is filled in two steps: the page's choices here, and the account inside the
    // lambda. The account is never taken from the page's arguments.
    world::SaleQuery q;
    q.monster_ids = c.arg<std::vector<std::int64_t>>("monsterIds");
    q.item_types = c.arg<std::vector<std::int64_t>>("itemTypes");
    q.route_source = c.arg<std::optional<std::string>>("routeSource");
    // The return type is spelled out because the body returns both a failure and a query result,
    // from which a single type could not be deduced.
    return world::with_topology(*db, [&](sql::Database& conn) -> Result<json::Value> {
      // Opening has three outcomes: an error, which is answered as it is; success holding no
      // database; and success holding an open one.
      auto loot = world::open_loot_sessions(sessions->path);
      if (!loot) return fail(loot.error());
      q.user_id = ctx->current_user_id();
      // The first star unwraps the Result and the second the optional inside it, so the query gets
      // a pointer to the open database, or null when there is none. The pointer is valid only
      // while loot lives, which covers this call.
      return world::get_sale_candidates(conn, *loot ? &**loot : nullptr, q);
    });
  });
}

}  // namespace pm::commands
