#pragma once
// Child processes with containment.
//
// A child is started from an argv vector (never a shell string), forked by one long-lived
// spawner thread, and made the leader of its own process group with PR_SET_PDEATHSIG(SIGKILL)
// before exec. Its group is registered with a watchdog process that SIGKILLs every registered
// group once the application is gone, so neither the child nor its descendants (as long as
// they stay in its process group) outlive the application, even after a SIGKILL.
//
// Reaping is done by pid (waitpid): no other part of the application may reap children with
// waitpid(-1) or set SIGCHLD to SIG_IGN.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/proc/fd.hpp"

namespace pm::proc {

// Raised when a child cannot be started; what() names the program and the cause.
class SpawnError : public std::runtime_error {
 public:
  SpawnError(const std::string& message, int error_code)
      : std::runtime_error(message), error_code_(error_code) {}
  int error_code() const noexcept { return error_code_; }  // errno value, 0 if none

 private:
  int error_code_;
};

enum class Stdio { Inherit, Null, Pipe };

class Command {
 public:
  explicit Command(std::string program);

  Command& arg(std::string value);
  Command& args(std::vector<std::string> values);
  Command& cwd(std::filesystem::path dir);
  Command& env(std::string key, std::string value);
  Command& env_remove(std::string key);
  Command& env_clear();  // start from an empty environment; later env() calls add to it
  Command& std_in(Stdio mode);
  Command& std_out(Stdio mode);
  Command& std_err(Stdio mode);
  // Started outside containment, for a helper that must finish its work after the application
  // is gone: its own session (so no terminal or group signal of ours reaches it), no death
  // signal, not registered with the watchdog, and no job that kills it. Its life is bounded
  // instead: SIGALRM ends it `life` after its start (at least one second).
  Command& outlive_application(std::chrono::seconds life);
  // Started outside containment the same way, without a bound on its life: a program handed
  // over for good (a launcher that starts the game, which must not end with the application).
  Command& leave_application();

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }
  const std::optional<std::filesystem::path>& working_dir() const { return cwd_; }
  bool env_cleared() const { return env_cleared_; }
  const std::map<std::string, std::optional<std::string>>& env_edits() const { return env_; }
  Stdio stdin_mode() const { return stdin_; }
  Stdio stdout_mode() const { return stdout_; }
  Stdio stderr_mode() const { return stderr_; }
  const std::optional<std::chrono::seconds>& outliving_life() const { return outlive_; }
  bool leaves_application() const { return leave_; }

  // The environment the child gets: the current one (unless cleared) with the edits applied.
  std::vector<std::string> resolved_environment() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::optional<std::filesystem::path> cwd_;
  bool env_cleared_ = false;
  std::map<std::string, std::optional<std::string>> env_;  // nullopt: removed
  Stdio stdin_ = Stdio::Inherit;
  Stdio stdout_ = Stdio::Inherit;
  Stdio stderr_ = Stdio::Inherit;
  std::optional<std::chrono::seconds> outlive_;
  bool leave_ = false;
};

// How a child ended: a normal exit with its code, or death by a signal.
class ExitStatus {
 public:
  static ExitStatus exit_code(int code) { return ExitStatus(false, code); }
  static ExitStatus by_signal(int signal) { return ExitStatus(true, signal); }
  static ExitStatus from_wait_status(int status);

  bool success() const { return !signaled_ && value_ == 0; }
  std::optional<int> code() const { return signaled_ ? std::nullopt : std::optional(value_); }
  std::optional<int> signal() const { return signaled_ ? std::optional(value_) : std::nullopt; }
  std::string describe() const;  // "exit code 3", "killed by signal 9 (Killed)"
  bool operator==(const ExitStatus&) const = default;

 private:
  ExitStatus(bool signaled, int value) : signaled_(signaled), value_(value) {}
  bool signaled_;
  int value_;
};

class Child;

// The stand-in for a job object: owns a child's process group. Closing it (or destroying it)
// SIGKILLs the whole group and unregisters it from the watchdog. Thread-safe.
class Job {
 public:
  Job() = default;
  ~Job() { close(); }
  Job(Job&& other) noexcept : pgid_(other.pgid_.exchange(0)) {}
  Job& operator=(Job&& other) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  pid_t pgid() const { return pgid_.load(); }
  bool is_open() const { return pgid_.load() != 0; }
  // Sends `signal` to every process of the group; false once closed or when the group is gone.
  bool signal(int signal) const;
  void close();  // idempotent

 private:
  friend class Child;
  friend Child spawn(const Command&);
  explicit Job(pid_t pgid) : pgid_(pgid) {}
  std::atomic<pid_t> pgid_{0};
};

// A started child. Destroying it closes its job (the group is killed) and reaps the child.
// try_wait/wait_for/wait and kill_group may be called from different threads.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const;
  // Our ends of the pipes asked for with Stdio::Pipe (close-on-exec); invalid otherwise.
  Fd& stdin_pipe();
  Fd& stdout_pipe();
  Fd& stderr_pipe();

  std::optional<ExitStatus> try_wait();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  ExitStatus wait();

  // Signals the child's whole process group (default SIGKILL); false if nothing was signalled.
  bool kill_group(int signal = SIGKILL);
  Job& job();

 private:
  friend Child spawn(const Command&);
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Starts `command`; throws SpawnError when the program cannot be found or started. A bare
// program name is looked up in the child's PATH (after the environment edits). The child
// leads its own process group, so it is not in the terminal's foreground group: give it a
// null or piped stdin rather than reading the terminal.
Child spawn(const Command& command);

struct Output {
  ExitStatus status = ExitStatus::exit_code(0);
  std::string out;
  std::string err;
  bool timed_out = false;  // the deadline passed and the group was killed
  bool out_overflow = false;  // stdout grew past CaptureLimits::stdout_cap and the group was killed
};

// Bounds of a capture: a deadline, a cap on standard output (reaching past it kills the group
// and keeps the first `stdout_cap` bytes) and a tail kept of standard error (older bytes are
// dropped as more arrive).
struct CaptureLimits {
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::size_t> stdout_cap;
  std::optional<std::size_t> stderr_tail;
};

// Linux's bound of one argument (MAX_ARG_STRLEN less its NUL); spawn refuses longer ones, and
// an argv plus environment over ARG_MAX, with a SpawnError of E2BIG before any fork:
// "argument too long for the command line (<n> bytes, at most 131071)".
inline constexpr std::size_t kMaxArgumentBytes = 131071;

// Runs `command` to its end with stdout and stderr captured (drained concurrently) and stdin
// fed from `input` (or /dev/null). When `timeout` passes, the group is killed and the output
// read so far is returned with timed_out set. Leftover processes of the group are killed at
// the end in any case.
Output run_capture(Command command,
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                   std::optional<std::string> input = std::nullopt);
// The same with the bounds of `limits`; stdin is /dev/null.
Output run_capture(Command command, const CaptureLimits& limits);

// Looks a bare program name up in `path_var` (PATH syntax; the default system path when
// absent). Names containing '/' are returned as they are.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::optional<std::string_view> path_var);

// Writes all of `data`; a closed reader gives EPIPE as a std::system_error, never SIGPIPE.
void write_all(const Fd& fd, std::string_view data);
// Reads until end of file (blocking descriptor).
std::string read_to_end(const Fd& fd);

// The watchdog process of this application, 0 before the first spawn (diagnostics, tests).
pid_t watchdog_pid();

}  // namespace pm::proc
