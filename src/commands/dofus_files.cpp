// The game's settings files: the state of the settings folder and of the game processes.
#include <system_error>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "dofus/game_process.hpp"
#include "dofus/paths.hpp"

namespace pm::commands {

namespace {

json::Value dofus_state_json() {
  const std::size_t instances = dofus::count_dofus_processes();
  bool shared_exists = false;
  std::size_t accounts = 0;
  if (auto paths = dofus::locate_dofus_files()) {
    std::error_code ec;  // its metadata can be read: a file or a folder
    const auto status = std::filesystem::status(paths->sharedDofusJson, ec);
    shared_exists = !ec && std::filesystem::exists(status);
    accounts = dofus::list_account_dofus_json(paths->accountsDir).size();
  }
  json::Value out(json::Value::value_t::object);
  out["state"] = instances > 0 ? "running" : "not_running";
  out["sharedPathExists"] = shared_exists;
  out["accountsCount"] = accounts;
  out["instances"] = instances;
  return out;
}

}  // namespace

void register_dofus_files_commands(app::CommandTable& table) {
  table.sync("get_dofus_state", [](app::Call&) { return dofus_state_json(); });
}

}  // namespace pm::commands
