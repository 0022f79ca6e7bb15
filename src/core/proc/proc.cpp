/*
 * Starts child processes, waits for them and collects their output. A Command gathers settings;
 * spawn checks them, prepares everything the forked child needs, and learns over a close-on-exec
 * pipe whether exec succeeded. The resulting Child holds the pipe ends, the cached exit status and
 * a Job, which stands for the process group to be killed. capture builds on this with a single
 * poll loop that feeds stdin and drains both outputs until they close, the deadline passes or the
 * stdout cap is exceeded.
 */
#include "core/proc/proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/proc/containment.hpp"

extern char** environ;

namespace pm::proc {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string error_text(int error) { return std::system_category().message(error); }

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Turns a deadline into poll's timeout: -1 (no limit) without one, 0 once it has passed. Rounding
// up matters: 0.3 ms left gives 1, where 0 would make the caller spin until the deadline.
int poll_timeout_ms(std::optional<SteadyClock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl");
}

struct PipePair {
  Fd read, write;
};

PipePair make_pipe() {
  int fds[2];
  // O_CLOEXEC is set in the same call, so a program started meanwhile by another thread cannot
  // inherit an end and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    // Saved first, because building the message may change errno.
    int error = errno;
    throw SpawnError("cannot create a pipe: " + error_text(error), error);
  }
  return {Fd(fds[0]), Fd(fds[1])};
}

// Maps the stage reported by the child to a message. The kChdir case dereferences working_dir(),
// which holds because spawn sets a plan's cwd only when the command has one.
std::string failure_message(const std::string& path, const Command& command,
                            const detail::ChildFailure& failure) {
  std::string cause = error_text(failure.error);
  switch (failure.stage) {
    case detail::kExec:
      return fmt::format("cannot start `{}`: {}", path, cause);
    case detail::kChdir:
      return fmt::format("cannot start `{}`: working directory `{}`: {}", path,
                         command.working_dir()->string(), cause);
    case detail::kSetpgid:
      return fmt::format("cannot start `{}`: setpgid failed: {}", path, cause);
    case detail::kSetsid:
      return fmt::format("cannot start `{}`: setsid failed: {}", path, cause);
    case detail::kDeathSignal:
      return fmt::format("cannot start `{}`: PR_SET_PDEATHSIG failed: {}", path, cause);
    case detail::kRegister:
      return fmt::format("cannot start `{}`: the process watchdog is gone: {}", path, cause);
    default:
      return fmt::format("cannot start `{}`: redirecting the standard streams failed: {}", path,
                         cause);
  }
}

}  // namespace

// ---- Command ----

Command::Command(std::string program) : program_(std::move(program)) {}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::args(std::vector<std::string> values) {
  for (auto& v : values) args_.push_back(std::move(v));
  return *this;
}

Command& Command::cwd(std::filesystem::path dir) {
  cwd_ = std::move(dir);
  return *this;
}

Command& Command::env(std::string key, std::string value) {
  env_[std::move(key)] = std::move(value);
  return *this;
}

Command& Command::env_remove(std::string key) {
  // The empty value stays in the map as a mark, so that resolved_environment() also leaves out the
  // inherited variable.
  env_[std::move(key)] = std::nullopt;
  return *this;
}

// Discards earlier env() and env_remove() edits too, so variables meant for the child must be set
// after this call.
Command& Command::env_clear() {
  env_cleared_ = true;
  env_.clear();
  return *this;
}

Command& Command::std_in(Stdio mode) {
  stdin_ = mode;
  return *this;
}

Command& Command::std_out(Stdio mode) {
  stdout_ = mode;
  return *this;
}

Command& Command::std_err(Stdio mode) {
  stderr_ = mode;
  return *this;
}

Command& Command::leave_application() {
  leave_ = true;
  return *this;
}

Command& Command::outlive_application(std::chrono::seconds life) {
  // At least one second, because 0 in ForkPlan::outlive_seconds means an ordinary contained child.
  outlive_ = std::max(life, std::chrono::seconds(1));
  return *this;
}

// Copies the inherited entries that have no edit, then appends the edits that carry a value. With
// PATH=/bin inherited and env("PATH", "/x"), the first loop skips the old entry and the second
// adds PATH=/x, so the name does not appear twice.
std::vector<std::string> Command::resolved_environment() const {
  std::vector<std::string> out;
  if (!env_cleared_) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      std::string key(entry.substr(0, entry.find('=')));
      if (env_.count(key) == 0) out.emplace_back(entry);
    }
  }
  for (const auto& [key, value] : env_) {
    if (value) out.push_back(key + "=" + *value);
  }
  return out;
}

// ---- ExitStatus ----

ExitStatus ExitStatus::from_wait_status(int status) {
  if (WIFSIGNALED(status)) return by_signal(WTERMSIG(status));
  // waitpid is called without WUNTRACED or WCONTINUED, so a status that is not a signal death is a
  // normal exit.
  return exit_code(WEXITSTATUS(status));
}

std::string ExitStatus::describe() const {
  if (!signaled_) return fmt::format("exit code {}", value_);
  const char* name = ::sigdescr_np(value_);
  // sigdescr_np returns null for a number it does not know.
  return name ? fmt::format("killed by signal {} ({})", value_, name)
              : fmt::format("killed by signal {}", value_);
}

// ---- Job ----

Job& Job::operator=(Job&& other) noexcept {
  // Ends the group held so far before taking over the other one; the exchange leaves the source at
  // 0, so its destructor or close() has nothing to kill.
  if (this != &other) {
    close();
    pgid_.store(other.pgid_.exchange(0));
  }
  return *this;
}

bool Job::signal(int signal) const {
  pid_t pgid = pgid_.load();
  // The negative pid addresses the whole group. The check on 0 is essential: kill(0, ...) would
  // hit this process's own group.
  return pgid > 0 && ::kill(-pgid, signal) == 0;
}

void Job::close() {
  // Taking the id out atomically makes a second or concurrent close() see 0 and return, so the
  // group is killed and unregistered once.
  pid_t pgid = pgid_.exchange(0);
  if (pgid <= 0) return;
  ::kill(-pgid, SIGKILL);
  // After the kill, so that the group stays registered for as long as it may still be running.
  detail::unregister_group(pgid);
}

// ---- Child ----

struct Child::Impl {
  pid_t pid = -1;
  Fd pidfd;
  Fd in, out, err;
  Job job;
  std::mutex mutex;
  std::optional<ExitStatus> status;

  // Reaps without blocking; answers the status once the child has ended.
  std::optional<ExitStatus> poll_exit() {
    std::lock_guard lock(mutex);
    if (status) return status;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // A result of 0 means still running: `status` stays empty and is returned so.
    if (r == pid) {
      status = ExitStatus::from_wait_status(raw);
    } else if (r < 0) {
      throw std::system_error(errno, std::system_category(),
                              fmt::format("waiting for child {}", pid));
    }
    return status;
  }

  // Returns the status, or nullopt once the deadline has passed; without a deadline it ends with a
  // status or an exception. The exit is checked before the clock, so a child that has already
  // ended is reported even when the deadline is over.
  std::optional<ExitStatus> wait_until(std::optional<SteadyClock::time_point> deadline) {
    for (;;) {
      if (auto s = poll_exit()) return s;
      if (deadline && SteadyClock::now() >= *deadline) return std::nullopt;
      int timeout = poll_timeout_ms(deadline);
      if (pidfd) {
        pollfd p{pidfd.get(), POLLIN, 0};
        ::poll(&p, 1, timeout);  // readable once the child has ended; EINTR just loops
      } else {
        // Without a pidfd the exit is polled in steps of at most 10 ms: with 25 ms left it sleeps
        // about 10, 10 and then 5.
        auto step = std::chrono::milliseconds(timeout < 0 ? 10 : std::min(timeout, 10));
        std::this_thread::sleep_for(step);
      }
    }
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The previous child moves into `old`, whose destructor closes its job and reaps it when this
    // block ends, after the new one is in place.
    Child old(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Child::~Child() {
  if (!impl_) return;
  // Killing comes first, since the wait below has no time limit and would otherwise last until the
  // child ended by itself.
  impl_->job.close();
  try {
    impl_->wait_until(std::nullopt);
  } catch (...) {
    // Reaped elsewhere: nothing left to collect.
  }
}

pid_t Child::pid() const { return impl_->pid; }
Fd& Child::stdin_pipe() { return impl_->in; }
Fd& Child::stdout_pipe() { return impl_->out; }
Fd& Child::stderr_pipe() { return impl_->err; }
std::optional<ExitStatus> Child::try_wait() { return impl_->poll_exit(); }

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  return impl_->wait_until(SteadyClock::now() + timeout);
}

// Dereferencing is valid because wait_until yields nullopt only when given a deadline.
ExitStatus Child::wait() { return *impl_->wait_until(std::nullopt); }
bool Child::kill_group(int signal) { return impl_->job.signal(signal); }
Job& Child::job() { return impl_->job; }

// ---- spawning ----

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::optional<std::string_view> path_var) {
  if (name.empty()) return std::nullopt;
  // A name with a slash skips the search and is returned unchecked; whether it can run shows at
  // exec.
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  // The fallback list applies when PATH is absent. A PATH that is set but empty yields no
  // directory to search, hence nullopt.
  std::string_view dirs = path_var.value_or("/usr/local/bin:/usr/bin:/bin");
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) {  // an empty entry would mean the current directory: not searched
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      // The regular-file test is needed because access(X_OK) also succeeds on a directory that may
      // be entered.
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Validates, builds the child's strings and pipes, forks, then blocks until exec has succeeded or
// failed. Failures of the checks, the pipes or exec are thrown as SpawnError. NUL characters are
// refused because the C strings passed to exec would end there and silently lose the rest.
Child spawn(const Command& command) {
  const std::string& program = command.program();
  if (program.empty()) throw SpawnError("cannot start a program with an empty name", EINVAL);
  if (has_nul(program)) throw SpawnError("the program name contains a NUL character", EINVAL);
  for (const auto& a : command.arguments()) {
    if (has_nul(a)) {
      throw SpawnError(fmt::format("an argument of `{}` contains a NUL character", program),
                       EINVAL);
    }
  }
  for (const auto& [key, value] : command.env_edits()) {
    // A name containing '=' would be read back differently: "A=B" with value "c" becomes "A=B=c",
    // which is variable A.
    if (key.empty() || key.find('=') != std::string::npos || has_nul(key)) {
      throw SpawnError(fmt::format("invalid environment variable name `{}`", key), EINVAL);
    }
    if (value && has_nul(*value)) {
      throw SpawnError(fmt::format("environment variable `{}` contains a NUL character", key),
                       EINVAL);
    }
  }
  if (command.working_dir() && has_nul(command.working_dir()->native())) {
    throw SpawnError("the working directory contains a NUL character", EINVAL);
  }

  for (const auto& a : command.arguments()) {
    if (a.size() > kMaxArgumentBytes)
      throw SpawnError(fmt::format("argument too long for the command line ({} bytes, at most {})", a.size(),
                                   kMaxArgumentBytes),
                       E2BIG);
  }

  // Everything the child uses is built here, before the fork.
  std::vector<std::string> env = command.resolved_environment();
  {
    // What execve copies: each string with its NUL and one pointer, argv and environment.
    std::size_t total = program.size() + 1 + sizeof(char*);
    // With 8-byte pointers the argument "ab" counts as 2 + 1 + 8 = 11 bytes.
    for (const auto& a : command.arguments()) total += a.size() + 1 + sizeof(char*);
    for (const auto& e : env) total += e.size() + 1 + sizeof(char*);
    const long arg_max = ::sysconf(_SC_ARG_MAX);
    // sysconf answers -1 when there is no fixed limit; the check is then left out.
    if (arg_max > 0 && total > static_cast<std::size_t>(arg_max))
      throw SpawnError(fmt::format("arguments too long for the command line ({} bytes with the environment, at most {})",
                                   total, arg_max),
                       E2BIG);
  }
  // The search uses the PATH the child will get, not necessarily this process's own. The view
  // points into `env`, which must stay unchanged while it is in use.
  std::optional<std::string_view> path_var;
  for (const auto& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) path_var = std::string_view(entry).substr(5);
  }
  std::optional<std::filesystem::path> found = find_program(program, path_var);
  if (!found) throw SpawnError(fmt::format("program not found: `{}`", program), ENOENT);
  // Made absolute against this process's directory, so the command's cwd() does not change which
  // file is run.
  std::string path = found->is_absolute() ? found->string()
                                          : std::filesystem::absolute(*found).string();

  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.arguments().size() + 1);
  // argv[0] is the name as the caller gave it, not the path that was found.
  argv_strings.push_back(program);
  for (const auto& a : command.arguments()) argv_strings.push_back(a);
  // Pointers are taken only once the string vectors are complete: a reallocation would move the
  // strings, and short ones keep their characters inside the object.
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string cwd = command.working_dir() ? command.working_dir()->string() : std::string();

  auto impl = std::make_unique<Child::Impl>();
  Fd child_ends[3];
  Fd null_fd;
  const Stdio modes[3] = {command.stdin_mode(), command.stdout_mode(), command.stderr_mode()};
  Fd* ours[3] = {&impl->in, &impl->out, &impl->err};
  // Creates a pipe for each stream that wants one. The child reads from stdin and writes to the
  // others, so the ends are swapped for index 0. Streams set to Null share one descriptor, opened
  // for both directions on first need.
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Pipe) {
      PipePair p = make_pipe();
      if (i == 0) {
        child_ends[i] = std::move(p.read);
        *ours[i] = std::move(p.write);
      } else {
        child_ends[i] = std::move(p.write);
        *ours[i] = std::move(p.read);
      }
    } else if (modes[i] == Stdio::Null && !null_fd) {
      null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!null_fd) {
        int error = errno;
        throw SpawnError("cannot open /dev/null: " + error_text(error), error);
      }
    }
  }
  PipePair error_pipe = make_pipe();

  detail::ForkPlan plan;
  plan.path = path.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd = command.working_dir() ? cwd.c_str() : nullptr;
  for (int i = 0; i < 3; ++i) {
    plan.stdio[i] = modes[i] == Stdio::Pipe   ? child_ends[i].get()
                    : modes[i] == Stdio::Null ? null_fd.get()
                                              : -1;
  }
  plan.error_pipe = error_pipe.write.get();
  // An unknown limit (-1) becomes 1024 and a huge one is cut to 1048576, which bounds the work of
  // closing descriptors one by one.
  plan.max_fd = static_cast<int>(std::clamp<long>(::sysconf(_SC_OPEN_MAX), 1024, 1 << 20));

  if (command.outliving_life())
    plan.outlive_seconds = static_cast<unsigned>(std::min<long long>(command.outliving_life()->count(), 1LL << 30));

  plan.leaves_application = command.leaves_application();
  pid_t pid = detail::fork_contained(plan, path.c_str());
  impl->pid = pid;
  // A child outside containment gets no group here: its Job stays empty, so close() does nothing
  // and kill_group() answers false.
  if (plan.outlive_seconds == 0 && !plan.leaves_application) impl->job = Job(pid);
  // Our copies of the child's ends must go: as long as we held a write end of stdout or stderr,
  // reading it would never reach end of file.
  for (auto& fd : child_ends) fd.reset();
  null_fd.reset();
  // Must precede the read below, which would otherwise wait forever on a write end held by this
  // very process.
  error_pipe.write.reset();

  // End of file on the error pipe means exec succeeded (the write end was close-on-exec).
  detail::ChildFailure failure{};
  ssize_t n;
  do {
    n = ::read(error_pipe.read.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  // Something other than end of file arrived, so the child did not reach exec: it is reaped here,
  // as no Child will be returned to do it. A full record names the stage and error; a short or
  // failed read gives the general message.
  if (n != 0) {
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    impl->job.close();
    if (n != static_cast<ssize_t>(sizeof failure)) {
      throw SpawnError(fmt::format("cannot start `{}`: the child ended before exec", path), 0);
    }
    throw SpawnError(failure_message(path, command, failure), failure.error);
  }

  // The child has not been reaped yet, so its pid cannot have passed to another process.
  impl->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));  // -1: poll instead
  return Child(std::move(impl));
}

// ---- capturing ----

namespace {

// Runs the command to its end and collects both outputs. Input and outputs are served in one loop
// because a child blocked on a full stderr pipe would stop reading stdin or writing stdout, and
// serving them in turn could hang both sides. The deadline is taken before spawn, so starting the
// program counts towards it.
Output capture(Command command, const CaptureLimits& limits, std::optional<std::string> input) {
  command.std_in(input ? Stdio::Pipe : Stdio::Null).std_out(Stdio::Pipe).std_err(Stdio::Pipe);
  std::optional<SteadyClock::time_point> deadline;
  if (limits.timeout) deadline = SteadyClock::now() + *limits.timeout;

  Child child = spawn(command);
  Fd& in = child.stdin_pipe();
  Fd* readers[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  Output result;
  std::string* sinks[2] = {&result.out, &result.err};
  std::size_t written = 0;
  // Non-blocking, since drain() reads until EAGAIN and would otherwise stall on one stream while
  // the other fills.
  for (Fd* r : readers) set_nonblocking(r->get());
  if (in) {
    set_nonblocking(in.get());
    // Empty input closes the pipe at once, so the child sees end of file.
    if (input->empty()) in.reset();
  }

  char buffer[65536];
  auto drain = [&](int i) {  // reads what is there; closes at end of file
    for (;;) {
      ssize_t n = ::read(readers[i]->get(), buffer, sizeof buffer);
      if (n > 0) {
        std::string& sink = *sinks[i];
        const auto got = static_cast<std::size_t>(n);
        // With a cap of 100 and 90 bytes held, reading 20 more keeps 10 and sets the overflow
        // flag; reaching exactly 100 is no overflow.
        if (i == 0 && limits.stdout_cap && sink.size() + got > *limits.stdout_cap) {
          sink.append(buffer, *limits.stdout_cap - sink.size());
          result.out_overflow = true;
          return;
        }
        sink.append(buffer, got);
        // Trimmed only after a good surplus, so the tail is not shifted on every read. For a tail
        // of 1000 the cut comes above 2 * 1000 + 65536 = 67536 bytes; keep_tail() makes the final
        // one.
        if (i == 1 && limits.stderr_tail && sink.size() > 2 * *limits.stderr_tail + sizeof buffer)
          sink.erase(0, sink.size() - *limits.stderr_tail);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      readers[i]->reset();
      return;
    }
  };
  auto keep_tail = [&] {
    if (limits.stderr_tail && result.err.size() > *limits.stderr_tail)
      result.err.erase(0, result.err.size() - *limits.stderr_tail);
  };

  bool expired = false;
  // Goes on while a pipe is open, even if the child itself has exited: a descendant may still hold
  // the write ends.
  while ((*readers[0] || *readers[1] || in) && !result.out_overflow) {
    if (deadline && SteadyClock::now() >= *deadline) {  // also when output never pauses
      expired = true;
      break;
    }
    pollfd fds[3];
    int index[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (*readers[i]) {
        fds[count] = {readers[i]->get(), POLLIN, 0};
        index[count++] = i;
      }
    }
    if (in) {
      fds[count] = {in.get(), POLLOUT, 0};
      index[count++] = 2;
    }
    int ready = ::poll(fds, count, poll_timeout_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    // Zero is possible only with a deadline, as poll waits without limit otherwise.
    if (ready == 0) {
      expired = true;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      // poll also reports hang-ups and errors that were not asked for; drain() then finds the end
      // of file and closes the reader.
      if (fds[k].revents == 0) continue;
      if (index[k] < 2) {
        drain(index[k]);
        continue;
      }
      long n = detail::write_no_sigpipe(in.get(), input->data() + written,
                                        input->size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      bool finished = written == input->size();
      // A child may stop reading early: EPIPE just closes the pipe and the unsent input is
      // dropped, without failing the capture.
      if (finished || (n < 0 && errno != EAGAIN && errno != EINTR)) in.reset();
    }
  }

  // Closed outputs do not mean the child has ended, so the remaining time is spent waiting for it.
  // If that runs out as well, control falls through to the kill below.
  if (!expired && !result.out_overflow) {
    std::optional<ExitStatus> status =
        deadline ? child.wait_for(std::chrono::ceil<std::chrono::milliseconds>(
                       std::max(SteadyClock::duration::zero(), *deadline - SteadyClock::now())))
                 : std::optional(child.wait());
    if (status) {
      result.status = *status;
      keep_tail();
      return result;
    }
  }
  child.kill_group(SIGKILL);
  result.status = child.wait();
  if (!result.out_overflow) {
    // Collects what was still in the pipes at the kill. The descriptors are non-blocking, so this
    // returns even if a surviving process holds a write end.
    for (int i = 0; i < 2; ++i) {
      if (*readers[i]) drain(i);
    }
    result.timed_out = true;
  }
  keep_tail();
  return result;
}

}  // namespace

Output run_capture(Command command, std::optional<std::chrono::milliseconds> timeout,
                   std::optional<std::string> input) {
  return capture(std::move(command), CaptureLimits{timeout, std::nullopt, std::nullopt}, std::move(input));
}

Output run_capture(Command command, const CaptureLimits& limits) {
  return capture(std::move(command), limits, std::nullopt);
}

// ---- plain I/O on our pipe ends ----

void write_all(const Fd& fd, std::string_view data) {
  // Copes with partial writes, and waits with poll when the descriptor is non-blocking and full. A
  // reader that has gone away surfaces as a system_error with EPIPE.
  while (!data.empty()) {
    long n = detail::write_no_sigpipe(fd.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd.get(), POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (n < 0 && errno != EINTR) {
      throw_errno("write");
    }
  }
}

std::string read_to_end(const Fd& fd) {
  std::string out;
  char buffer[65536];
  // Works on blocking and non-blocking descriptors alike. On a read error the exception discards
  // what was read so far.
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno == EAGAIN) {
      pollfd p{fd.get(), POLLIN, 0};
      ::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      throw_errno("read");
    }
  }
}

pid_t watchdog_pid() { return detail::watchdog_pid(); }

}  // namespace pm::proc
