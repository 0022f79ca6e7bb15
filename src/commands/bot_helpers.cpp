// The bot helpers' commands: the position watcher's restart, the game status and the proxy routes.
#include "app/command_table.hpp"
#include "bot/position_watcher.hpp"
#include "bot/proxy_route.hpp"
#include "commands/families.hpp"
#include "dofus/game_status.hpp"

#include <mutex>
#include <thread>

namespace pm::commands {

void register_bot_helpers_commands(app::CommandTable& table) {
  table.sync("restart_position_watcher", [](app::Call& c) {
    const auto& app = c.app();
    auto manager = c.state<bot::PositionWatcherManager>("manager");
    bot::restart_position_watcher(*manager, app);
  });
  // The first call of the application's run also starts the game-status poller.
  table.async("check_game_status", [](app::Call& c) {
    static std::once_flag poller;
    std::call_once(poller, [app = std::weak_ptr<shell::App>(c.app())] {
      std::thread([app] { bot::poll_game_status(app, [] { return dofus::check_game_status(); }); }).detach();
    });
    return bot::serialize_game_status(dofus::check_game_status());
  });
  table.sync("get_proxy_routes", [](app::Call& c) {
    return bot::get_proxy_routes(*c.state<bot::ProxyRouteState>("state"));
  });
}

}  // namespace pm::commands
