// Circuit commands: read, save and delete one circuit of topology.db. A deleted circuit's
// settings entries are dropped after the commit.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/route_store_call.hpp"
#include "data/settings.hpp"
#include "route_store/circuits.hpp"

namespace pm::commands {

void register_circuits_commands(app::CommandTable& table) {
  table.sync("get_circuit", [](app::Call& c) {
    auto route = route_states(c);
    auto id = c.arg<std::string>("id");
    // The lambda may capture id by reference because run hands back its result before this handler
    // returns. The other commands here rely on the same rule.
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::get_circuit(connection, account, id);
    });
  });

  table.sync("save_circuit", [](app::Call& c) {
    auto route = route_states(c);
    // The circuit is taken as raw JSON, so nothing in this command checks its fields; save_circuit
    // receives it as the page sent it.
    auto circuit = c.arg<json::Value>("circuit");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::save_circuit(connection, account, circuit, time::system_clock());
    });
  });

  table.sync("delete_circuit", [](app::Call& c) {
    auto route = route_states(c);
    auto settings = c.state<data::SettingsManager>("settings");
    auto id = c.arg<std::string>("id");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      auto deleted = route_store::delete_circuit(connection, account, id);
      // Settings are pruned only when the delete succeeded. After a failure the circuit may still
      // exist, and its settings have to stay with it. The delete's own result is returned in
      // either case.
      if (deleted) settings->prune_deleted_entity_settings(account, data::PrunedKind::Circuits, {id});
      return deleted;
    });
  });
}

}  // namespace pm::commands
