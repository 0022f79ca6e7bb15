// The machine identifier the page registers this installation with.
#include "app/command_table.hpp"
#include "cloud/machine_id.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_device_commands(app::CommandTable& table) {
  table.sync("get_machine_id", [](app::Call&) { return cloud::get_machine_id(cloud::default_machine_id_sources()); });
}

}  // namespace pm::commands
