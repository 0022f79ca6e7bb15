// Schedule commands of the planning: read, save, delete and list the weekly schedules of
// circuits, sequences and dungeons, scoped to the signed-in account.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/route_store_call.hpp"
#include "route_store/schedules.hpp"

namespace pm::commands {

void register_schedules_commands(app::CommandTable& table) {
  table.sync("get_circuit_schedule", [](app::Call& c) {
    auto route = route_states(c);
    auto circuit_id = c.arg<std::string>("circuitId");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::get_circuit_schedule(connection, account, circuit_id, time::system_clock());
    });
  });

  table.sync("save_circuit_schedule", [](app::Call& c) {
    auto route = route_states(c);
    auto schedule = c.arg<json::Value>("schedule");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::save_circuit_schedule(connection, account, schedule, time::system_clock());
    });
  });

  table.sync("delete_circuit_schedule", [](app::Call& c) {
    auto route = route_states(c);
    auto id = c.arg<std::string>("id");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::delete_circuit_schedule(connection, account, id, time::system_clock());
    });
  });

  table.sync("list_all_circuit_schedules", [](app::Call& c) {
    auto route = route_states(c);
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::list_all_circuit_schedules(connection, account, time::system_clock());
    });
  });
}

}  // namespace pm::commands
