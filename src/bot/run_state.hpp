#pragma once
// The inside of BotProcess: the cells shared by the launch, the stop, the stream readers, the
// monitor and the end recording of each run. Runs are told apart by the generation counter: a
// thread writes run facts only while the counter still holds its own run's number.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bot/end.hpp"
#include "bot/process.hpp"
#include "platform/process_table.hpp"
#include "bot/replay.hpp"
#include "core/proc/proc.hpp"
#include "core/time/clock.hpp"

namespace pm::bot {

using time::SteadyTime;

struct LaunchRecord {
  std::string spawned_at_iso;
  std::filesystem::path bot_process_path;
  std::optional<std::string> user_id;
  std::optional<std::string> continue_session;
};

// How the child ended; none in LiveRun means unknown.
struct ExitInfo {
  std::optional<std::int64_t> code;
  std::optional<std::int32_t> signal;
};

struct StderrLine {
  SteadyTime at;
  std::string text;
};

inline constexpr std::size_t kRecentStderrLines = 60;
// A kept line is cut to this many bytes (and marked), and the kept lines together hold at most
// kRecentStderrBytes: the oldest make room.
inline constexpr std::size_t kRecentStderrLineBytes = 64 * 1024;
inline constexpr std::size_t kRecentStderrBytes = 1024 * 1024;
inline constexpr std::string_view kCutLineMark = " […]";

// The facts of the current run; replaced whole at each launch.
struct LiveRun {
  std::optional<std::uint64_t> last_alive_at;  // wall-clock ms of the last "alive"
  std::optional<std::int64_t> game_topmost_hwnd;
  std::optional<std::uint32_t> game_client_pid;
  std::optional<ExitInfo> exit_info;
  std::optional<LaunchRecord> launch_record;
  std::optional<std::string> reported_session_id;
  std::optional<SteadyTime> exited_at;
  std::optional<SteadyTime> stop_requested_at;
  bool stdout_done = false;
  bool stderr_done = false;
  bool forced_stop = false;
  bool responsive = true;
  // Written by the output parser and the stream readers, read by the monitor.
  std::uint64_t heartbeat_count = 0;
  std::optional<SteadyTime> last_heartbeat_at;
  std::optional<SteadyTime> last_sign_of_life;
  bool heartbeat_seen = false;
  bool exit_declared = false;
  std::optional<std::chrono::nanoseconds> longest_silence;
  std::optional<SteadyTime> stdout_closed_at;
  std::deque<StderrLine> recent_stderr;  // oldest first, at most kRecentStderrLines
  bool stderr_released = false;          // the end recording freed the lines: keep no more
  bool resumed_cause_cleared = false;
};

struct RunState {
  std::mutex last_end_mutex;
  std::optional<BotEnd> last_end;
  std::mutex run_gate;  // guards finalised_generation
  std::uint64_t finalised_generation = 0;
  std::mutex live_mutex;
  LiveRun live;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> ending{false};

  bool current(std::uint64_t gen) const { return generation.load() == gen; }
};

// Runs small tasks one after the other, in the order given, on one thread at a time (started
// when work arrives, gone when idle). When no thread can be started the task runs inline. Made
// only with std::make_shared: the thread that runs the tasks holds the queue until it has let
// go of its lock, so the last owner may drop the queue while that thread is still winding down.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
 public:
  explicit WorkQueue(ThreadStarter starter) : starter_(std::move(starter)) {}
  void post(std::function<void()> task);
  // Blocks until every task posted so far has run (tests).
  void drain();

 private:
  ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

struct BotProcess::Core {
  explicit Core(std::string path, Supervision s);

  Supervision sup;
  time::Clock& clock() const { return sup.clock ? *sup.clock : time::system_clock(); }
  const time::Timings& timings() const { return sup.timings; }
  const platform::ProcessTable& processes() const { return sup.processes ? *sup.processes : platform::system_processes(); }
  bool start_thread(std::string_view name, std::function<void()> body) const;
  std::shared_ptr<BotHost> host_for(const runtime::AppCoreHandle& app) const;
  std::string interpreter() const;

  std::mutex state_mutex;
  BotState state = BotState::Stopped;
  std::mutex child_mutex;
  std::optional<proc::Child> child;
  std::mutex stdin_mutex;
  proc::Fd stdin_fd;
  std::mutex bot_path_mutex;
  std::string bot_path;
  std::mutex closing_mutex;
  std::optional<SteadyTime> game_closing_since;
  std::mutex current_run_mutex;
  std::optional<CurrentRun> current_run;
  std::mutex replay_mutex;
  ReplayBuffer replay;
  RunState run;
  std::mutex job_mutex;
  std::optional<proc::Job> job;
  std::shared_ptr<WorkQueue> queue;

  BotState read_state() {
    std::lock_guard lock(state_mutex);
    return state;
  }
  void write_state(BotState s) {
    std::lock_guard lock(state_mutex);
    state = s;
  }
  void close_job() {
    std::optional<proc::Job> j;
    {
      std::lock_guard lock(job_mutex);
      j = std::move(job);
      job.reset();
    }
    if (j) j->close();
  }
};

// What the monitor and the end recording of one run share.
struct RunEndContext {
  std::shared_ptr<BotHost> host;
  std::shared_ptr<BotProcess::Core> core;
  std::uint64_t generation = 0;
};

// The account of the run's launch record, when both exist.
std::optional<std::string> launch_user_id(RunState& run);

// The output parser's "paused"/"resumed" move: only while `generation` is current, the end is
// not being recorded and the state is running or paused.
bool transition_if_current(BotProcess::Core& core, std::uint64_t generation, BotState target);

// Milliseconds since 1970 of the clock's wall time; 0 before 1970.
std::uint64_t wall_ms(const time::Clock& clock);

}  // namespace pm::bot
