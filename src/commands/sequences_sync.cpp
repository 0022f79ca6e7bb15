// The cloud copy of the account's own sequences: the page reads the blob and its age, uploads
// it itself, then marks what it sent or applies what it downloaded.
#include "app/command_table.hpp"
#include "cloud/sequences_sync.hpp"
#include "commands/families.hpp"
#include "commands/route_store_call.hpp"
#include "data/settings.hpp"

namespace pm::commands {

namespace {

Result<void> mark(app::Call& c, bool pending) {
  const auto& app = c.app();
  auto route = route_states(c);
  auto ids = c.arg<std::vector<std::string>>("sequenceIds");
  if (!route.ctx->current_user_id()) return fail("aucun utilisateur connecté — marquage refusé");
  return route.run([&](sql::Database& db, const route_store::Account& account) -> Result<void> {
    auto changed = cloud::mark_sequences(db, account, ids, pending);
    if (!changed) return fail(changed.error());
    if (*changed > 0) emit_refreshed(app, "sequences:refreshed");
    return {};
  });
}

}  // namespace

void register_sequences_sync_commands(app::CommandTable& table) {
  table.sync("load_sequences_blob", [](app::Call& c) {
    return route_states(c).run(
        [](sql::Database& db, const route_store::Account& account) { return cloud::load_sequences_blob(db, account); });
  });
  table.sync("sequences_mtime_ms", [](app::Call& c) {
    auto route = route_states(c);
    const bool include = c.arg<std::optional<bool>>("includeSchedules").value_or(true);
    return route.run([&](sql::Database& db, const route_store::Account& account) {
      return cloud::query_sequences_mtime_ms(db, account, include);
    });
  });
  table.sync("save_sequences_blob", [](app::Call& c) -> Result<void> {
    const auto& app = c.app();
    auto route = route_states(c);
    auto settings = c.state<data::SettingsManager>("settings");
    auto blob = c.arg<records::SequencesBlob>("blob");
    auto expected = c.arg<std::optional<std::int64_t>>("expectedMtimeMs");
    const bool from_cloud = c.arg<std::optional<bool>>("fromCloud").value_or(false);
    if (!route.ctx->current_user_id()) return fail("aucun utilisateur connecté — synchronisation refusée");
    return route.run([&](sql::Database& db, const route_store::Account& account) -> Result<void> {
      auto saved = cloud::save_sequences_blob(db, account, blob, expected, from_cloud);
      if (!saved) return fail(saved.error());
      settings->prune_deleted_entity_settings(account, data::PrunedKind::Sequences, saved->deleted_elsewhere);
      emit_refreshed(app, "sequences:refreshed");
      return {};
    });
  });
  table.sync("mark_sequences_synced", [](app::Call& c) { return mark(c, false); });
  table.sync("mark_sequences_pending", [](app::Call& c) { return mark(c, true); });
}

}  // namespace pm::commands
