// The bot helpers' commands: the position watcher's restart and the proxy routes.
#include "app/command_table.hpp"
#include "bot/position_watcher.hpp"
#include "bot/proxy_route.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_bot_helpers_commands(app::CommandTable& table) {
  table.sync("restart_position_watcher", [](app::Call& c) {
    const auto& app = c.app();
    auto manager = c.state<bot::PositionWatcherManager>("manager");
    bot::restart_position_watcher(*manager, app);
  });
  table.sync("get_proxy_routes", [](app::Call& c) {
    return bot::get_proxy_routes(*c.state<bot::ProxyRouteState>("state"));
  });
}

}  // namespace pm::commands
