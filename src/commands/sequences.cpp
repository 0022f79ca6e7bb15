// Sequence commands: read one sequence, preview and run its deletion, and prune sequences
// deleted elsewhere from the account's circuits. After a deletion's commit the settings entries
// of what was deleted go, then the page is told to refresh its lists.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/route_store_call.hpp"
#include "data/settings.hpp"
#include "route_store/route_lists.hpp"
#include "route_store/sequence_views.hpp"
#include "route_store/sequences.hpp"

namespace pm::commands {

void register_sequences_commands(app::CommandTable& table) {
  table.sync("list_sequences", [](app::Call& c) {
    return route_states(c).run(route_store::list_sequences);
  });

  table.async("get_sequences_footprints", [](app::Call& c) {
    return route_states(c).run(route_store::get_sequences_footprints);
  });

  // The by-id views: db, ctx, then the sequence id.
  using ById = Result<json::Value> (*)(sql::Database&, const route_store::Account&, std::string_view);
  for (auto [name, body] : {std::pair<const char*, ById>{"get_sequence_coords", route_store::get_sequence_coords},
                            {"get_sequence_builder_steps", route_store::get_sequence_builder_steps},
                            {"get_sequence_resources", route_store::get_sequence_resources},
                            {"get_sequence_monsters", route_store::get_sequence_monsters}}) {
    table.async(name, [body = body](app::Call& c) {
      auto route = route_states(c);
      auto id = c.arg<std::string>("id");
      return route.run([&](sql::Database& connection, const route_store::Account& account) {
        return body(connection, account, id);
      });
    });
  }

  table.async("get_sequence", [](app::Call& c) {
    auto route = route_states(c);
    auto id = c.arg<std::string>("id");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::get_sequence(connection, account, id);
    });
  });

  table.sync("delete_sequence", [](app::Call& c) -> Result<void> {
    const auto& app = c.app();
    auto route = route_states(c);
    auto settings = c.state<data::SettingsManager>("settings");
    auto id = c.arg<std::string>("id");
    return route.run([&](sql::Database& connection, const route_store::Account& account) -> Result<void> {
      auto impacts = route_store::delete_sequence(connection, account, id, time::system_clock());
      if (!impacts) return fail(impacts.error());
      settings->prune_deleted_entity_settings(account, data::PrunedKind::Sequences, {id});
      settings->prune_deleted_entity_settings(account, data::PrunedKind::Circuits,
                                              route_store::deleted_circuit_ids(*impacts));
      emit_refreshed(app, "sequences:refreshed");
      emit_refreshed(app, "circuits:refreshed");
      return {};
    });
  });

  table.sync("get_sequence_deletion_impact", [](app::Call& c) {
    auto route = route_states(c);
    auto id = c.arg<std::string>("id");
    return route.run([&](sql::Database& connection, const route_store::Account& account) {
      return route_store::get_sequence_deletion_impact(connection, account, id);
    });
  });

  table.sync("prune_deleted_sequences_from_circuits", [](app::Call& c) -> Result<json::Value> {
    const auto& app = c.app();
    auto route = route_states(c);
    auto settings = c.state<data::SettingsManager>("settings");
    auto ids = c.arg<std::vector<std::string>>("deletedIds");
    return route.run([&](sql::Database& connection, const route_store::Account& account) -> Result<json::Value> {
                           auto touched = route_store::prune_deleted_sequences_from_circuits(connection, account, ids,
                                                                                            time::system_clock());
                           if (!touched) return fail(touched.error());
                           std::vector<std::string> deleted;
                           for (const auto& t : *touched)
                             if (t.deleted) deleted.push_back(t.circuit_id);
                           settings->prune_deleted_entity_settings(account, data::PrunedKind::Circuits, deleted);
                           if (!touched->empty()) emit_refreshed(app, "circuits:refreshed");
                           return route_store::pruned_circuits_json(*touched);
                         });
  });
}

}  // namespace pm::commands
