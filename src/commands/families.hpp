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
void register_reference_health_commands(app::CommandTable& table);  // reference check, damage notice
void register_bot_helpers_commands(app::CommandTable& table);  // position watcher, proxy routes
void register_session_lock_commands(app::CommandTable& table);
void register_proxy_probe_commands(app::CommandTable& table);
void register_dofus_files_commands(app::CommandTable& table);  // the game's settings files
void register_dofus_client_commands(app::CommandTable& table);  // restore, close, relaunch, keyboard, snapshots
void register_stats_commands(app::CommandTable& table); // statistics of recorded runs
void register_journal_commands(app::CommandTable& table); // the web UI's event journal
void register_bot_computations_commands(app::CommandTable& table);  // one-shot bot computations
void register_sequence_editor_commands(app::CommandTable& table);    // editor requests, worker warm-up
void register_transport_batch_commands(app::CommandTable& table);    // circuit transport legs, streamed
void register_data_catalogue_commands(app::CommandTable& table);  // world map points, overlays, catalogues
void register_dungeons_commands(app::CommandTable& table);  // dungeon screens: grids, drops
void register_auth_commands(app::CommandTable& table);    // account credentials, remote switch
void register_device_commands(app::CommandTable& table);  // machine identifier
void register_sequences_sync_commands(app::CommandTable& table);  // cloud copy of the account's sequences
void register_circuits_sync_commands(app::CommandTable& table);   // cloud copy of the account's circuits
void register_remote_farewell_commands(app::CommandTable& table);
void register_report_encryption_commands(app::CommandTable& table);  // bug-report encryption
void register_crash_report_commands(app::CommandTable& table);  // pending crash reports
void register_power_commands(app::CommandTable& table);          // keep-awake, restart
void register_computer_info_commands(app::CommandTable& table);  // name, system, kind
void register_discord_presence_commands(app::CommandTable& table);  // the presence's texts
void register_hdr_commands(app::CommandTable& table);               // HDR of the game's monitor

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
  register_reference_health_commands(table);
  register_bot_helpers_commands(table);
  register_session_lock_commands(table);
  register_proxy_probe_commands(table);
  register_dofus_files_commands(table);
  register_dofus_client_commands(table);
  register_stats_commands(table);
  register_journal_commands(table);
  register_bot_computations_commands(table);
  register_sequence_editor_commands(table);
  register_transport_batch_commands(table);
  register_data_catalogue_commands(table);
  register_dungeons_commands(table);
  register_auth_commands(table);
  register_device_commands(table);
  register_sequences_sync_commands(table);
  register_circuits_sync_commands(table);
  register_remote_farewell_commands(table);
  register_report_encryption_commands(table);
  register_crash_report_commands(table);
  register_power_commands(table);
  register_computer_info_commands(table);
  register_discord_presence_commands(table);
  register_hdr_commands(table);
}

}  // namespace pm::commands
