// The signed-in account and the characters store: set_current_user (with the claim of rows that
// have no owner yet), the account rosters and synced characters, the wanted character.
#include <cstdint>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "data/characters.hpp"
#include "data/data_paths.hpp"
#include "data/sessions_db.hpp"
#include "data/settings.hpp"
#include "data/topology_db.hpp"
#include "data/user_context.hpp"

namespace pm::commands {

namespace {

// Stores the account; with one, hands it the rows without an owner in topology.db, the
// machine-wide settings and the sessions without an owner. Never fails. The id is a bound SQL
// value, so every id claims its rows; only the settings attachment needs an id that can name a
// folder, and is skipped (with a warning) for one that cannot.
void set_current_user(data::UserContext& ctx, const data::TopologyDb& db, const data::SessionsDb& sessions,
                      data::SettingsManager& settings, const std::optional<std::string>& user_id) {
  ctx.set_current_user_id(user_id);
  if (!user_id) return;
  if (auto topology = data::open_topology_db(db.path)) data::claim_unowned_topology_rows(*topology, *user_id);
  if (fs::is_safe_path_component(*user_id)) {
    settings.attach_machine_settings_to_account(*user_id);
  } else {
    log::warn("app_lib::data::user_context",
              "⚠️ set_current_user : identifiant de compte inutilisable comme nom de dossier, réglages de la "
              "machine non rattachés");
  }
  (void)data::claim_unowned_sessions(sessions.path, *user_id);
}

}  // namespace

void register_data_commands(app::CommandTable& table) {
  table.sync("set_current_user", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    auto db = c.state<data::TopologyDb>("db");
    auto sessions = c.state<data::SessionsDb>("sessions");
    auto settings = c.state<data::SettingsManager>("settings");
    auto user_id = c.arg<std::optional<std::string>>("userId");
    set_current_user(*ctx, *db, *sessions, *settings, user_id);
  });

  table.async("list_account_rosters", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("dataPaths");
    return data::list_account_rosters(paths->root, ctx->current_user_id());
  });

  table.async("list_synced_characters", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("dataPaths");
    return data::list_synced_characters(paths->root, ctx->current_user_id());
  });

  table.async("set_wanted_character", [](app::Call& c) -> Result<void> {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("dataPaths");
    auto account = c.arg<std::string>("account");
    auto server_id = c.arg<std::optional<std::uint32_t>>("serverId");
    auto name = c.arg<std::optional<std::string>>("name");
    if (server_id.has_value() != name.has_value()) return fail("invalid");
    std::optional<data::WantedCharacter> wanted;
    if (server_id) wanted = data::WantedCharacter{*server_id, *name};
    if (auto refused = data::store_wanted_character(paths->root, ctx->current_user_id(), account, wanted))
      return fail(std::string(refused->code()));
    return {};
  });
}

}  // namespace pm::commands
