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
void register_stats_commands(app::CommandTable& table); // statistics of recorded runs
void register_journal_commands(app::CommandTable& table); // the web UI's event journal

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
  register_stats_commands(table);
  register_journal_commands(table);
}

}  // namespace pm::commands
