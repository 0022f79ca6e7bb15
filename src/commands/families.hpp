#pragma once
// Each command family adds its rows to the table from its own file.
namespace pm::app {
class CommandTable;
}

namespace pm::commands {

void register_window_focus_commands(app::CommandTable& table);  // shell input commands
void register_permissions_commands(app::CommandTable& table);
void register_lid_sleep_commands(app::CommandTable& table);
void register_components_commands(app::CommandTable& table);
void register_crash_captures_commands(app::CommandTable& table);
void register_settings_commands(app::CommandTable& table);
void register_data_commands(app::CommandTable& table);  // current user, characters store
void register_bot_commands(app::CommandTable& table);   // bot runs: start, control, status
void register_circuits_commands(app::CommandTable& table);   // data: one circuit of topology.db
void register_schedules_commands(app::CommandTable& table);  // data: weekly schedules
void register_sequences_commands(app::CommandTable& table);  // data: one sequence, its deletion
void register_data_world_commands(app::CommandTable& table);  // world queries: areas, levels, sub-areas, doors
void register_game_texts_commands(app::CommandTable& table);  // game texts (blocking job)
void register_bot_helpers_commands(app::CommandTable& table);  // position watcher, proxy routes
void register_session_lock_commands(app::CommandTable& table);
void register_proxy_probe_commands(app::CommandTable& table);

// Every family, in one place.
inline void register_all(app::CommandTable& table) {
  register_window_focus_commands(table);
  register_permissions_commands(table);
  register_lid_sleep_commands(table);
  register_components_commands(table);
  register_crash_captures_commands(table);
  register_settings_commands(table);
  register_data_commands(table);
  register_bot_commands(table);
  register_circuits_commands(table);
  register_schedules_commands(table);
  register_sequences_commands(table);
  register_data_world_commands(table);
  register_game_texts_commands(table);
  register_bot_helpers_commands(table);
  register_session_lock_commands(table);
  register_proxy_probe_commands(table);
}

}  // namespace pm::commands
