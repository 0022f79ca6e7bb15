// The cloud copy of the account's own circuits and dungeon schedules: the page reads the blob
// and its age, uploads it itself, then marks what it sent or applies what it downloaded.
#include "app/command_table.hpp"
#include "cloud/circuits_sync.hpp"
#include "commands/families.hpp"
#include "commands/route_store_call.hpp"
#include "data/settings.hpp"
#include "route_store/circuits.hpp"

namespace pm::commands {

void register_circuits_sync_commands(app::CommandTable& table) {
  table.sync("load_circuits_blob", [](app::Call& c) {
    return route_states(c).run(
        [](sql::Database& db, const route_store::Account& account) { return cloud::load_circuits_blob(db, account); });
  });
  table.sync("circuits_mtime_ms", [](app::Call& c) {
    return route_states(c).run([](sql::Database& db, const route_store::Account& account) -> Result<std::int64_t> {
      if (account) {
        // The columns are ensured on the same connection, before the query runs, and a failure
        // here ends the call with that error. Without an account this step is skipped, and the
        // query alone decides what to answer.
        if (auto r = route_store::ensure_circuit_columns(db); !r) return fail(r.error());
      }
      return cloud::query_circuits_mtime_ms(db, account);
    });
  });
  table.sync("save_circuits_blob", [](app::Call& c) -> Result<void> {
    const auto& app = c.app();
    auto route = route_states(c);
    auto settings = c.state<data::SettingsManager>("settings");
    auto blob = c.arg<records::CircuitsBlob>("blob");
    auto expected = c.arg<std::optional<std::int64_t>>("expectedMtimeMs");
    // The account is checked before run is called, so a signed-out page gets this refusal and no
    // write is attempted. The arguments have already been read by then, so a malformed blob is
    // reported first.
    if (!route.ctx->current_user_id()) return fail("aucun utilisateur connecté — synchronisation refusée");
    return route.run([&](sql::Database& db, const route_store::Account& account) -> Result<void> {
      // On success the result holds the ids of the circuits that the new blob removed, which the
      // pruning below needs. The page's expected time is passed along as an optional value.
      auto deleted = cloud::save_circuits_blob(db, account, blob, expected);
      if (!deleted) return fail(deleted.error());
      settings->prune_deleted_entity_settings(account, data::PrunedKind::Circuits, *deleted);
      // The event goes out last and only after a successful save, so a page that reloads on it
      // finds both the circuits and the pruned settings in their new state.
      emit_refreshed(app, "circuits:refreshed");
      return {};
    });
  });
  table.sync("mark_circuits_synced", [](app::Call& c) -> Result<void> {
    auto route = route_states(c);
    auto ids = c.arg<std::vector<std::string>>("circuitIds");
    // As with saving a blob, marking is refused before the database work starts when nobody is
    // signed in.
    if (!route.ctx->current_user_id()) return fail("aucun utilisateur connecté — marquage refusé");
    return route.run([&](sql::Database& db, const route_store::Account& account) {
      return cloud::mark_circuits_synced(db, account, ids);
    });
  });
}

}  // namespace pm::commands
