// The computer's name, system and kind, for the page's diagnostics.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "core/runtime/runtime.hpp"
#include "system/computer_info.hpp"

namespace pm::commands {

void register_computer_info_commands(app::CommandTable& table) {
  table.async("computer_info", [](app::Call&) {
    try {
      return system::to_json(runtime::runtime().spawn_blocking([] { return system::read_computer_info(); }).get());
    } catch (const std::exception&) {
      return system::to_json(system::ComputerInfo{});
    }
  });
}

}  // namespace pm::commands
