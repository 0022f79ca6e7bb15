#pragma once
// What the bot's long-lived helpers (transport worker, position watcher) share: how they are
// started and timed, their one standard-error writer, a bounded line reader for their pipes,
// the text of an exit status, and the bounded wait for a killed child.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/process.hpp"
#include "core/proc/line_reader.hpp"
#include "core/proc/proc.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::bot {

// The child command of a helper before its mode argument (interpreter, entry script, data
// root); none when the bot folder, its main.py or the data root cannot be had.
using HelperCommandSource = std::function<std::optional<proc::Command>(const runtime::AppCoreHandle&)>;

// The signed-in account and the stored device id a helper gets (PM_USER_ID, PM_DEVICE_ID).
struct HelperIdentity {
  std::optional<std::string> user_id;
  std::optional<std::string> device_id;
};

struct HelperSupervision {
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;  // the system clock when null
  ThreadStarter start_thread;    // empty: start_detached_thread
  HelperCommandSource command;   // empty: no helper is ever started
  std::function<HelperIdentity(const runtime::AppCoreHandle&)> identity;  // empty: none

  time::Clock& clock_ref() const { return clock ? *clock : time::system_clock(); }
  bool start(std::string_view name, std::function<void()> body) const {
    return start_thread ? start_thread(name, std::move(body)) : start_detached_thread(name, std::move(body));
  }
};

// One diagnostic line (or block) of a helper on the application's standard error; a newline is
// added. Every "[transport-worker] …" line goes through here.
void print_helper_line(std::string_view text);

// Keeps every text printed through print_helper_line while it lives (tests).
class HelperStderrCapture {
 public:
  HelperStderrCapture();
  ~HelperStderrCapture();
  HelperStderrCapture(const HelperStderrCapture&) = delete;
  HelperStderrCapture& operator=(const HelperStderrCapture&) = delete;
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

using proc::LineVerdict;

// Reads `fd` with an 8 KiB buffer and hands over each line without its "\n" or "\r\n". A line
// longer than `max_line` bytes is not kept: `on_oversize` decides whether reading goes on (the
// rest of that line is skipped). A last line without "\n" counts too. Ends at end of stream, on a read error, or on Stop.
void read_bounded_lines(const proc::Fd& fd, std::size_t max_line,
                        const std::function<LineVerdict(std::string_view)>& on_line,
                        const std::function<LineVerdict()>& on_oversize);

// "exit code: 3", "exit code: 0x80000000", "signal: 9 (SIGKILL)".
std::string exit_status_text(const proc::ExitStatus& status);

// Kills the child's group, waits up to `bound` for it, and when it has not gone by then hands
// it (and its job) to a reaper thread that waits for it.
void kill_and_reap(proc::Child child, std::optional<proc::Job> job, std::chrono::milliseconds bound,
                   const HelperSupervision& sup);

// A running helper child with its standard-input pipe and its job.
struct HelperChild {
  proc::Fd stdin_fd;
  std::optional<proc::Job> job;
  std::optional<proc::Child> child;

  // Takes a freshly started child: its standard input kept, a new job (an old one closed).
  void adopt(proc::Child started);
  // Closes the pipe, kills the child (waited for within `bound`, then reaped elsewhere) and its
  // job; nothing is held afterwards.
  void kill(std::chrono::milliseconds bound, const HelperSupervision& sup);
};

// Waits up to `bound` for a child that was already told to end (its group killed), then hands
// it to a reaper thread.
void reap_within(proc::Child child, std::optional<proc::Job> job, std::chrono::milliseconds bound,
                 const HelperSupervision& sup);

}  // namespace pm::bot
