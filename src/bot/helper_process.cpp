/*
 * Supplies the plumbing for helper processes: printing their diagnostics, reading their pipes,
 * describing their exit and getting rid of them. HelperChild owns the pipe, job and child between
 * adopt and kill; kill empties it and passes child and job to kill_and_reap, then reap_within,
 * which moves a slow wait to another thread. Printed lines are also copied to each live
 * HelperStderrCapture through a shared list of weak pointers.
 */
#include "bot/helper_process.hpp"

#include "bot/job_object.hpp"

#include <fmt/format.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace pm::bot {

// Has its own mutex so that lines() can copy without holding up the writers of standard error.
// Where both locks are needed, the global one is taken first.
struct HelperStderrCapture::State {
  std::mutex mutex;
  std::vector<std::string> lines;
};

namespace {

// Guards both the writes to stderr and g_captures.
std::mutex g_stderr_mutex;
std::vector<std::weak_ptr<HelperStderrCapture::State>> g_captures;

}  // namespace

void print_helper_line(std::string_view text) {
  std::lock_guard lock(g_stderr_mutex);
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  for (auto& weak : g_captures)
    if (auto state = weak.lock()) {
      std::lock_guard inner(state->mutex);
      state->lines.emplace_back(text);
    }
}

HelperStderrCapture::HelperStderrCapture() : state_(std::make_shared<State>()) {
  std::lock_guard lock(g_stderr_mutex);
  g_captures.push_back(state_);
}

HelperStderrCapture::~HelperStderrCapture() {
  std::lock_guard lock(g_stderr_mutex);
  // state_ is still alive at this point, so its own entry has not expired and must be matched by
  // pointer.
  std::erase_if(g_captures, [&](const auto& w) { return w.expired() || w.lock() == state_; });
}

std::vector<std::string> HelperStderrCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

bool HelperStderrCapture::contains(std::string_view text) const {
  // Matches a whole printed text, not a part of one.
  auto all = lines();
  return std::find(all.begin(), all.end(), text) != all.end();
}

void read_bounded_lines(const proc::Fd& fd, std::size_t max_line,
                        const std::function<LineVerdict(std::string_view)>& on_line,
                        const std::function<LineVerdict()>& on_oversize) {
  proc::read_lines(fd, max_line,
                   {.on_line =
                        [&](std::string_view line, bool) {
                          // Removes one '\r' at most: "ok\r\r" is handed over as "ok\r".
                          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                          return on_line(line);
                        },
                    .on_overlong_start = on_oversize});
}

std::string exit_status_text(const proc::ExitStatus& status) {
  if (auto code = status.code()) {
    // The cast makes negative codes readable as 32-bit hex: -1 becomes 0xffffffff.
    const auto value = static_cast<std::uint32_t>(*code);
    if (value >= 0x80000000u) return fmt::format("exit code: 0x{:x}", value);
    return fmt::format("exit code: {}", value);
  }
  const int sig = status.signal().value_or(0);
  // Gives the name without its prefix, such as "KILL", or null for a signal it has no name for.
  const char* name = ::sigabbrev_np(sig);
  return name ? fmt::format("signal: {} (SIG{})", sig, name) : fmt::format("signal: {}", sig);
}

void reap_within(proc::Child child, std::optional<proc::Job> job, std::chrono::milliseconds bound,
                 const HelperSupervision& sup) {
  if (child.wait_for(bound)) {
    if (job) job->close();
    return;
  }
  // std::function needs a copyable callable, so the move-only child and job are held through
  // shared pointers. This also keeps the child reachable for the wait below if no thread starts.
  auto held = std::make_shared<proc::Child>(std::move(child));
  auto held_job = std::make_shared<std::optional<proc::Job>>(std::move(job));
  if (!sup.start("helper-reaper", [held, held_job] {
        held->wait();
        if (*held_job) (*held_job)->close();
      })) {
    held->wait();  // no thread: the caller waits after all
  }
}

void kill_and_reap(proc::Child child, std::optional<proc::Job> job, std::chrono::milliseconds bound,
                   const HelperSupervision& sup) {
  (void)child.kill_group(SIGKILL);
  if (job) (void)job->signal(SIGKILL);
  reap_within(std::move(child), std::move(job), bound, sup);
}

void HelperChild::adopt(proc::Child started) {
  // The pipe must be taken and the job attached before started is moved into child.
  stdin_fd = std::move(started.stdin_pipe());
  if (job) job->close();
  job = attach_job_object(started);
  child = std::move(started);
}

void HelperChild::kill(std::chrono::milliseconds bound, const HelperSupervision& sup) {
  stdin_fd.reset();
  std::optional<proc::Job> held_job = std::move(job);
  // A moved-from optional still counts as filled, so it is reset by hand, as child is below. A
  // second kill then finds nothing to do.
  job.reset();
  if (child) {
    proc::Child c = std::move(*child);
    child.reset();
    kill_and_reap(std::move(c), std::move(held_job), bound, sup);
  } else if (held_job) {
    held_job->close();
  }
}

}  // namespace pm::bot
