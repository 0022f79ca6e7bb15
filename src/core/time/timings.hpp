#pragma once
// Every time limit of the application with its default. Subsystems take a Timings value (or the
// part they need) so that tests can run with scaled-down limits.
#include <chrono>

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

  // Shut-down: the transport worker's stop and the remote-control farewell.
  milliseconds transport_worker_stop{2000};
  milliseconds remote_farewell_wait{1500};

  // A stopped position watcher still running after this is terminated.
  milliseconds position_watcher_reap{2000};

  // The game-process watcher's poll.
  milliseconds game_process_poll{2000};

  static const Timings& defaults();
};

}  // namespace pm::time
