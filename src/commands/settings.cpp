// Settings commands: option profiles by scope, application settings, the whole document for
// the cloud copies and the pending deletions. Every command reads the signed-in account once,
// at its start, and works for that account throughout.
#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"
#include "data/option_profiles.hpp"
#include "data/settings.hpp"
#include "data/user_context.hpp"

namespace pm::commands {

namespace {

using data::SettingsManager;
using data::UserContext;

// What one settings command works with. The shared pointer keeps the manager alive while the
// command runs, and the account is held by value, so every later step uses the same one.
struct Store {
  std::shared_ptr<SettingsManager> settings;
  data::AccountId account;
};

// The two states every settings command takes, in their declaration order.
Store store_of(app::Call& c) {
  auto settings = c.state<SettingsManager>("settingsManager");
  auto ctx = c.state<UserContext>("ctx");
  // The account is read here and nowhere else in a command; a second read could meet another
  // sign-in and mix two accounts in one call.
  return {std::move(settings), ctx->current_user_id()};
}

}  // namespace

void register_settings_commands(app::CommandTable& table) {
  table.sync("load_app_settings", [](app::Call& c) -> Result<std::optional<data::AppSettings>> {
    auto s = store_of(c);
    auto doc = s.settings->read_user_settings(s.account);
    // A failed read is answered as an error. A document that reads well but has no application
    // settings gives an empty optional, so the page can tell the two apart.
    if (!doc.ok()) return fail(doc.error());
    return std::move(doc->app);
  });

  table.sync("save_app_settings", [](app::Call& c) {
    auto app_settings = c.arg<data::AppSettings>("settings");
    auto s = store_of(c);
    auto presence = c.state<app::DiscordPresenceState>("presence");
    // The notifier goes down as a raw pointer, so `presence` has to stay in scope until the save
    // returns.
    return data::save_app_settings(*s.settings, s.account, app_settings, presence->notifier.get());
  });

  table.sync("load_settings", [](app::Call& c) {
    auto type = c.arg<std::string>("resourceType");
    auto id = c.arg<std::string>("resourceId");
    auto s = store_of(c);
    return data::load_settings(*s.settings, s.account, type, id);
  });

  // Takes a resource type without an id, unlike load_settings, which needs both to name one
  // profile.
  table.sync("load_scope_settings", [](app::Call& c) {
    auto type = c.arg<std::string>("resourceType");
    auto s = store_of(c);
    return data::load_scope_settings(*s.settings, s.account, type);
  });

  table.sync("save_settings", [](app::Call& c) {
    auto type = c.arg<std::string>("resourceType");
    auto id = c.arg<std::string>("resourceId");
    auto options = c.arg<data::BotOptionsData>("options");
    auto s = store_of(c);
    return data::save_settings(*s.settings, s.account, type, id, options);
  });

  table.sync("delete_settings", [](app::Call& c) {
    auto type = c.arg<std::string>("resourceType");
    auto id = c.arg<std::string>("resourceId");
    auto s = store_of(c);
    return data::delete_settings(*s.settings, s.account, type, id);
  });

  table.sync("load_user_settings_blob", [](app::Call& c) {
    auto s = store_of(c);
    return s.settings->load_user_settings_blob(s.account);
  });

  table.sync("save_user_settings_blob", [](app::Call& c) -> Result<void> {
    const auto& app = c.app();
    auto s = store_of(c);
    auto blob = c.arg<json::Value>("blob");
    // The event below must follow a successful write: a listener that reloads on it would
    // otherwise read the old document. On failure the error is answered and nothing is emitted.
    if (auto r = s.settings->write_user_settings_blob(s.account, blob); !r) return r;
    // With no app there is nobody to tell, and the command still succeeds.
    if (app) app->emit("settings:refreshed", nullptr);
    return {};
  });

  table.sync("get_user_settings_mtime", [](app::Call& c) {
    auto s = store_of(c);
    return s.settings->user_settings_mtime(s.account);
  });

  table.sync("load_pending_settings_deletions", [](app::Call& c) {
    auto s = store_of(c);
    return s.settings->load_pending_settings_deletions(s.account);
  });

  table.sync("ack_settings_deletions", [](app::Call& c) {
    // The page names the keys it acknowledges, so a deletion recorded since it loaded the list is
    // not among those passed on.
    auto keys = c.arg<std::vector<std::string>>("keys");
    auto s = store_of(c);
    s.settings->remove_pending_deletions(s.account, keys);
  });
}

}  // namespace pm::commands
