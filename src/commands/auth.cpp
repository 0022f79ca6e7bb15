// The account's credentials as the page sees them: the token, the device id and the
// remote-control switch with its owner. Every change is load, change, save under one lock; a
// save that fails answers its reason and the item keeps its content.
#include <mutex>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "cloud/credentials.hpp"
#include "commands/families.hpp"
#include "data/user_context.hpp"

namespace pm::commands {

namespace {

template <class F>
Result<void> change_credentials(F change) {
  std::lock_guard lock(cloud::credentials_lock());
  cloud::Credentials record = cloud::load_credentials();
  change(record);
  if (auto saved = cloud::save_credentials(record); !saved) return fail(cloud::not_saved_text(saved.error()));
  return {};
}

cloud::Credentials loaded_credentials() {
  std::lock_guard lock(cloud::credentials_lock());
  return cloud::load_credentials();
}

bool remote_enabled_for(const cloud::Credentials& record, const std::optional<std::string>& user) {
  return record.remote_owner_user_id && user && !user->empty() && *user == *record.remote_owner_user_id &&
         record.remote_enabled.value_or(false);
}

}  // namespace

void register_auth_commands(app::CommandTable& table) {
  table.inline_command("get_auth_token", [](app::Call&) { return loaded_credentials().auth_token; });
  table.inline_command("store_auth_token", [](app::Call& c) {
    auto token = c.arg<std::string>("token");
    return change_credentials([&](cloud::Credentials& r) { r.auth_token = token; });
  });
  table.inline_command("delete_auth_token", [](app::Call&) {
    return change_credentials([](cloud::Credentials& r) { r.auth_token.reset(); });
  });
  table.inline_command("store_device_id", [](app::Call& c) {
    auto device_id = c.arg<std::string>("deviceId");
    return change_credentials([&](cloud::Credentials& r) { r.device_id = device_id; });
  });
  table.sync("get_device_id", [](app::Call&) { return loaded_credentials().device_id; });
  table.sync("get_remote_enabled", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    const cloud::Credentials record = loaded_credentials();  // the lock is released here
    return remote_enabled_for(record, ctx->current_user_id());
  });
  table.sync("set_remote_enabled", [](app::Call& c) -> Result<void> {
    auto enabled = c.arg<bool>("enabled");
    auto ctx = c.state<data::UserContext>("ctx");
    const auto user = ctx->current_user_id();  // read before the credentials lock is taken
    if (!user || user->empty()) return fail("aucun utilisateur connecté");
    return change_credentials([&](cloud::Credentials& r) {
      if (r.remote_owner_user_id != user) r.remote_owner_user_id = user;
      r.remote_enabled = enabled;
    });
  });
}

}  // namespace pm::commands
