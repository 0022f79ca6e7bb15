#pragma once
// The input reset: the bot runtime run once more with "--release-inputs" to release keys and
// mouse buttons a bot left pressed. Fire and forget; its outcome only reaches the log. Also the
// grace period before a child is killed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bot/process.hpp"
#include "core/proc/proc.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::bot {

inline constexpr std::string_view kInputResetLogTarget = "app_lib::bot::input_reset";

struct InputReset {
  std::string bot_folder;
  std::filesystem::path data_root;
  std::optional<std::string> user_id;   // PM_USER_ID; removed when none or empty
  std::optional<std::uint32_t> bot_pid; // "--release-inputs=<pid>", else "--release-inputs"
  // The reset must be able to finish after the application is gone (it runs at exit): it is
  // started outside containment and ended when it outlives this.
  std::chrono::milliseconds life = time::Timings::defaults().input_reset_life;
};

// The child command of a reset (what release_stuck_inputs starts).
proc::Command input_reset_command(const InputReset& reset, const std::string& interpreter);

// Starts the reset and returns at once; a background thread reads its answer and logs it.
void release_stuck_inputs(const InputReset& reset, const std::string& interpreter,
                          const ThreadStarter& start_thread = start_detached_thread);

// The names in "released" of the answer line of the reset's output (texts only).
std::vector<std::string> released_inputs(std::string_view output);
// The child's standard output read to its end, keeping only the last line that starts with "{"
// (the answer): memory stays bounded by one line however much the child prints. A line longer
// than the bound below is no answer.
inline constexpr std::size_t kMaxInputResetLine = 64 * 1024;
std::string read_answer_line(const proc::Fd& out);

// Logs the outcome of a finished reset.
void report_input_reset(const proc::ExitStatus& status, std::string_view output);

// Sleeps the whole grace, then kills the child if it still runs (or the question fails).
// Answers whether it killed it; the caller waits for the child itself.
bool stop_child_after_grace(proc::Child& child, std::chrono::milliseconds grace, time::Clock& clock);

}  // namespace pm::bot
