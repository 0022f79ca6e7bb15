/*
 * Runs a short-lived child that releases keys and buttons the bot left pressed, and logs what it
 * released. release_stuck_inputs spawns it, then a helper thread reads its answer and waits for
 * its exit. stop_child_after_grace stands apart and ends a given child after a delay.
 */
#include "bot/input_reset.hpp"

#include <fmt/format.h>

#include <csignal>

#include "bot/json_lines.hpp"
#include "bot/launch.hpp"
#include "bot/liveness.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/proc/line_reader.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace pm::bot {

proc::Command input_reset_command(const InputReset& reset, const std::string& interpreter) {
  proc::Command command = python_command(interpreter, reset.bot_folder, reset.data_root);
  command.std_in(proc::Stdio::Null).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Null);
  // Rounded up so the limit is not cut short: 1500 ms becomes 2 s.
  command.outlive_application(std::chrono::ceil<std::chrono::seconds>(reset.life));
  // Removed explicitly when there is no user, since the child could otherwise inherit a value from
  // the application's environment.
  if (reset.user_id && !reset.user_id->empty()) command.env("PM_USER_ID", *reset.user_id);
  else command.env_remove("PM_USER_ID");
  // Pid 4321 gives "--release-inputs=4321"; without a pid the bare flag is passed.
  command.arg(reset.bot_pid ? fmt::format("--release-inputs={}", *reset.bot_pid) : std::string("--release-inputs"));
  return command;
}

std::vector<std::string> released_inputs(std::string_view output) {
  std::vector<std::string> out;
  const std::string text = text::to_utf8_lossy(output);
  auto line = last_json_line(text);
  if (!line) return out;
  auto value = json::try_parse(*line);
  if (!value || !value->is_object()) return out;
  auto it = value->find("released");
  if (it == value->end() || !it->is_array()) return out;
  // Entries that are not strings are skipped: ["a", 3, "b"] yields a and b.
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

void report_input_reset(const proc::ExitStatus& status, std::string_view output) {
  if (!status.success()) {
    ExitInfo info{status.code(), status.signal()};
    log::warn(kInputResetLogTarget, "⚠️ Clavier et souris non remis à zéro ({})", describe_exit(info));
    return;
  }
  auto names = released_inputs(output);
  if (names.empty()) return;
  log::info(kInputResetLogTarget, "⌨️ Laissés enfoncés par le bot, relâchés : {}", fmt::join(names, ", "));
}

std::string read_answer_line(const proc::Fd& out) {
  std::string answer;
  proc::read_lines(out, kMaxInputResetLine, proc::LineHandlers{[&answer](std::string_view line, bool) {
    const auto trimmed = text::trim_white_space(line);
    // Each line starting with '{' replaces the one before, so the last wins. Reading goes on to
    // the end of the stream, so the child cannot block on a full pipe.
    if (!trimmed.empty() && trimmed.front() == '{') answer.assign(line);
    return proc::LineVerdict::Continue;
  }});
  return answer;
}

void release_stuck_inputs(const InputReset& reset, const std::string& interpreter, const ThreadStarter& start_thread) {
  // Shared, because the callable is copied into the thread starter and is still needed here if no
  // thread starts.
  std::shared_ptr<proc::Child> child;
  try {
    child = std::make_shared<proc::Child>(proc::spawn(input_reset_command(reset, interpreter)));
  } catch (const std::exception& e) {
    log::warn(kInputResetLogTarget, "⚠️ Clavier et souris non remis à zéro : {}", spawn_failure_text(e));
    return;
  }
  auto await = [child] {
    try {
      std::string output = read_answer_line(child->stdout_pipe());
      // The output is read to its end before the wait; the other way round, a child blocked on a
      // full pipe would not exit.
      report_input_reset(child->wait(), output);
    } catch (const std::exception& e) {
      log::warn(kInputResetLogTarget, "⚠️ Clavier et souris non remis à zéro : {}", e.what());
    }
  };
  // Without a thread the caller itself blocks until the child has ended.
  if (!start_thread("input-reset", await)) await();
}

bool stop_child_after_grace(proc::Child& child, std::chrono::milliseconds grace, time::Clock& clock) {
  // Sleeps the whole grace period even if the child leaves early.
  clock.sleep_for(grace);
  try {
    // False means the child ended by itself. If the check throws, it is treated as still running.
    if (child.try_wait()) return false;
  } catch (...) {
  }
  // kill with pid 0 would signal the application's own process group, and -1 every process it may
  // signal.
  if (child.pid() > 0) ::kill(child.pid(), SIGKILL);
  return true;
}

}  // namespace pm::bot
