// The remote-control relay's address for the farewell at exit; null switches it off.
#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_remote_farewell_commands(app::CommandTable& table) {
  table.sync("set_remote_farewell_api", [](app::Call& c) {
    auto state = c.state<app::RemoteFarewellState>("state");
    auto base = c.arg<std::optional<std::string>>("apiBaseUrl");
    std::lock_guard lock(state->mutex);
    state->api_base_url = std::move(base);
  });
}

}  // namespace pm::commands
