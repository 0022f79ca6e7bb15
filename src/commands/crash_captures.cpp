// Game-window captures for crash reports.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "data/data_paths.hpp"

namespace pm::commands {

void register_crash_captures_commands(app::CommandTable& table) {
  // Demo captures exist only in development builds; the arguments are still checked.
  table.constant_after("dev_write_demo_capture", [](app::Call& c) {
    (void)c.arg<std::string>("payload");
    (void)c.arg<std::string>("filename");
    (void)c.state<data::DataPaths>("dataPaths");
    return fail("❌ Commande de capture disponible uniquement en build dev");
  });
}

}  // namespace pm::commands
