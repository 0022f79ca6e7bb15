// Keep-awake while the bot, a schedule or remote control is active, and the restart of the
// computer.
#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"
#include "core/log/log.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/power.hpp"
#include "system/keep_awake.hpp"

namespace pm::commands {

void register_power_commands(app::CommandTable& table) {
  table.sync("set_keep_awake", [](app::Call& c) -> Result<void> {
    const bool enabled = c.arg<bool>("enabled");
    auto state = c.state<app::KeepAwakeState>("state");
    return system::set_keep_awake(*state, enabled);
  });
  table.async("restart_computer", [](app::Call& c) -> Result<void> {
    std::chrono::milliseconds limit = time::Timings::defaults().system_bus_call;
    if (auto app = c.app())
      if (auto state = app->states().try_get<app::KeepAwakeState>()) limit = state->bus_timeout;
    auto task = runtime::runtime().spawn_blocking([limit] { return platform::logind_reboot(limit); });
    Result<void> done = fail("tâche interrompue");
    try {
      done = task.get();
    } catch (const std::exception& e) {
      return fail(std::string("Échec du redémarrage : ") + e.what());
    }
    if (!done.ok()) return fail("Échec du redémarrage : " + done.error());
    log::info("app_lib", "🔄 Redémarrage de l'ordinateur demandé ...");
    return {};
  });
}

}  // namespace pm::commands
