#pragma once
// Every time limit of the application with its default. Subsystems take a Timings value (or the
// part they need) so that tests can run with scaled-down limits.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pm::time {

using std::chrono::milliseconds;

struct Timings {
  // Databases: busy timeouts of the per-call connections, and the one retry of a locked close.
  // Every connection starts with connection_busy_timeout; the read-write sessions.db connection
  // lowers it to sessions_busy_timeout.
  milliseconds connection_busy_timeout{5000};
  milliseconds topology_busy_timeout{5000};
  milliseconds sessions_busy_timeout{2000};
  milliseconds sessions_close_retry{500};

  // Bot supervision: the monitor's poll and the heartbeat silence after which the bot is
  // reported unresponsive.
  milliseconds bot_monitor_poll{500};
  milliseconds bot_heartbeat_silence{180'000};
  // More than this between two monitor ticks is a gap (the machine slept): not silence.
  milliseconds bot_tick_gap{5000};
  // A bot whose standard output ended this long ago is unresponsive.
  milliseconds bot_stdout_closed_grace{2000};
  // Heartbeat silences this long are logged; the session's activity is written this often.
  milliseconds bot_silence_log{60'000};
  milliseconds bot_activity_write{60'000};
  // The stop: "stop" then this grace before the kill; the killed child is waited for at most
  // bot_kill_wait; a pending game close defers the stop up to bot_close_game_wait.
  milliseconds bot_stop_grace{2000};
  milliseconds bot_kill_wait{5000};
  milliseconds bot_close_game_wait{15'000};
  milliseconds bot_close_game_poll{150};
  // The end of a run waits this long for both stream readers to finish.
  milliseconds bot_stream_drain{2000};
  milliseconds bot_stream_drain_poll{20};
  // A leftover bot at start-up: the wait for it to leave, then the wait after terminating it.
  milliseconds leftover_bot_exit_wait{5000};
  milliseconds leftover_bot_exit_poll{200};
  milliseconds leftover_bot_kill_wait{3000};
  milliseconds leftover_bot_kill_poll{100};

  // Shut-down: the transport worker's stop and the remote-control farewell.
  milliseconds transport_worker_stop{2000};
  milliseconds remote_farewell_wait{1500};

  // A stopped position watcher still running after this is terminated.
  milliseconds position_watcher_reap{2000};
  // The input reset runs outside containment so that it can finish after the application has
  // gone; this bounds its life instead (it is ended by a signal when it runs longer).
  milliseconds input_reset_life{30'000};

  // The game-process watcher's poll.
  milliseconds game_process_poll{2000};

  // The bot's helper processes. Transport worker: the supervisor's beat, the wait for its ready
  // line, the idle stop and the kill after an unheeded stop, the poll of the shutdown wait.
  milliseconds transport_worker_poll{500};
  milliseconds transport_worker_ready{30'000};
  milliseconds transport_worker_idle{900'000};
  milliseconds transport_worker_stop_kill{10'000};
  milliseconds transport_worker_stop_poll{50};
  // After an exit, how long the standard-error capture may take to reach the end of the pipe.
  milliseconds transport_worker_stderr_drain{200};
  // Position watcher: the supervisor's beat, the grace after a run, the pause before a restart;
  // the game-status poll.
  milliseconds position_watcher_poll{500};
  milliseconds position_watcher_grace{5000};
  milliseconds position_watcher_restart{5000};
  milliseconds game_status_poll{5000};
  // A killed helper is waited for this long on the caller's thread, then a reaper takes it.
  milliseconds helper_kill_wait{2000};
  // Session lock: the watcher's poll, the spacing of its pause requests, each D-Bus call.
  milliseconds session_lock_poll{1000};
  milliseconds session_lock_pause_every{8000};
  milliseconds session_bus_call{1000};
  // Discord: the handshake of a presence connection attempt.
  milliseconds discord_handshake{30'000};
  // Proxy probe: connect, write and read limits of one probe.
  milliseconds proxy_probe_connect{3000};
  milliseconds proxy_probe_write{2000};
  milliseconds proxy_probe_read{2000};
  // Components: the first pause of a patient removal (doubled after each of its six attempts),
  // the pause unit between unpack attempts (attempt n waits n units), the progress throttle,
  // the download limits (a component, the reference snapshot) and the item-icon request limit.
  milliseconds component_remove_pause{200};
  milliseconds component_extract_pause{1000};
  milliseconds component_progress_interval{100};
  milliseconds component_download_timeout{600'000};
  milliseconds reference_download_timeout{300'000};  // the whole reference snapshot request
  milliseconds item_icon_timeout{15'000};
  // One-shot bot computations: the longest a child may run before its group is killed.
  milliseconds bot_computation_limit{300'000};
  // Worker requests of the circuit transport batch and of the sequence editor: how long after
  // its line was written a request may wait for its final reply.
  milliseconds transport_batch_deadline{120'000};
  milliseconds sequence_editor_deadline{60'000};
  // Remote-control farewell: the request's own limit (the exit waits remote_farewell_wait).
  milliseconds remote_farewell_request{1500};
  // Crash reports: the pause between rename attempts of a report file or folder; the limits of
  // the upload's start and completion, of one part, and of one try of the captures.
  milliseconds report_rename_retry{100};
  milliseconds report_request{15'000};
  milliseconds report_part_upload{120'000};
  milliseconds report_captures_upload{30'000};
  // Closing the game client: the wait after the polite request, the wait after the forced end,
  // and the poll of the process count during both.
  milliseconds dofus_close_timeout{10'000};
  milliseconds dofus_kill_grace{5'000};
  milliseconds dofus_close_poll{200};

  // System integration: every call on the system or session bus (logind, screen saver); the
  // wait for the HDR probe; the Discord presence's spacing of updates, its idle re-send, and the
  // wait for a connection attempt.
  milliseconds system_bus_call{5000};
  milliseconds hdr_probe_wait{3000};
  milliseconds presence_update_spacing{5000};
  milliseconds presence_idle_resend{15'000};
  milliseconds presence_connect_wait{5000};

  // Loopback listeners (browser bridge, sign-in): one answer that the peer does not take within
  // this long closes its connection.
  milliseconds listener_write_stall{5000};

  // The documented defaults. Non-release builds replace some of them with the JSON object of the
  // file named by PELLMORA_TIMINGS_FILE (limit name -> milliseconds), read once; a file that
  // cannot be used is logged and changes nothing. Release builds ignore the variable.
  static const Timings& defaults();
};

// Applies {"limit_name": milliseconds, ...} to `timings`, all or nothing; answers the error.
std::optional<std::string> apply_timing_overrides(Timings& timings, std::string_view json_text);

}  // namespace pm::time
