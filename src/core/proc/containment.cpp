// The spawner thread and the watchdog.
//
// Every child is forked by one spawner thread that lives as long as the process, because
// PR_SET_PDEATHSIG fires when the forking *thread* ends. The death signal only reaches the
// direct child; its descendants are covered by the watchdog: a process forked once (lazily)
// that holds the read end of a pipe whose write end only this process holds (close-on-exec).
// Each child writes its own process-group id into that pipe before exec, so no descendant can
// exist before its group is known. Closed jobs are unregistered the same way. When the pipe
// reaches end of file, the application has died or exec'd: the watchdog SIGKILLs every group
// it knows and exits. If the watchdog itself dies, the next spawn starts a new one and
// registers the live groups again.
#include "core/proc/containment.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "core/proc/proc.hpp"

namespace pm::proc::detail {

namespace {

// One record on the watchdog pipe; 8 bytes, so every write is atomic (< PIPE_BUF).
struct Message {
  std::int32_t op;
  std::int32_t pgid;
};
constexpr std::int32_t kRegisterGroup = 'R';
constexpr std::int32_t kUnregisterGroup = 'U';

bool write_message(int fd, Message message) {
  for (;;) {
    long n = write_no_sigpipe(fd, &message, sizeof message);
    if (n == static_cast<long>(sizeof message)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void close_from(int first, int max_fd) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd <= max_fd; ++fd) ::close(fd);
}

// ---- the watchdog process (after fork: async-signal-safe calls, static storage only) ----

constexpr std::size_t kMaxGroups = 16384;
pid_t g_groups[kMaxGroups];
std::size_t g_group_count = 0;

void watchdog_forget(pid_t pgid) {
  for (std::size_t i = 0; i < g_group_count; ++i) {
    if (g_groups[i] == pgid) {
      g_groups[i] = g_groups[--g_group_count];
      return;
    }
  }
}

void watchdog_remember(pid_t pgid) {
  for (std::size_t i = 0; i < g_group_count; ++i) {
    if (g_groups[i] == pgid) return;
  }
  if (g_group_count == kMaxGroups) {  // full: drop groups that no longer exist
    for (std::size_t i = 0; i < g_group_count;) {
      if (::kill(-g_groups[i], 0) != 0 && errno == ESRCH) {
        g_groups[i] = g_groups[--g_group_count];
      } else {
        ++i;
      }
    }
  }
  if (g_group_count < kMaxGroups) g_groups[g_group_count++] = pgid;
}

[[noreturn]] void watchdog_main(int read_fd, int null_fd, int max_fd) {
  ::setpgid(0, 0);  // out of the application's group: a terminal's ^C must not reach it
  int in = ::fcntl(read_fd, F_DUPFD, 10);
  int null = ::fcntl(null_fd, F_DUPFD, 10);
  if (in < 0 || null < 0) ::_exit(1);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::dup2(in, 3);
  close_from(4, max_fd);  // in particular every write end of our own pipe
  if (::chdir("/") != 0) {
    // Staying in the old directory only keeps it busy.
  }
  ::prctl(PR_SET_NAME, "pellmora-watch", 0, 0, 0);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP,
                  SIGTTIN, SIGTTOU}) {
    ::sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  alignas(Message) char buffer[4096];
  std::size_t have = 0;
  for (;;) {
    ssize_t n = ::read(3, buffer + have, sizeof buffer - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: the application is gone
    have += static_cast<std::size_t>(n);
    std::size_t used = 0;
    for (; have - used >= sizeof(Message); used += sizeof(Message)) {
      Message m;
      std::memcpy(&m, buffer + used, sizeof m);
      if (m.pgid <= 1) continue;
      if (m.op == kRegisterGroup) watchdog_remember(m.pgid);
      if (m.op == kUnregisterGroup) watchdog_forget(m.pgid);
    }
    std::memmove(buffer, buffer + used, have - used);
    have -= used;
  }
  for (std::size_t i = 0; i < g_group_count; ++i) ::kill(-g_groups[i], SIGKILL);
  ::_exit(0);
}

// ---- the child between fork and exec (async-signal-safe calls only) ----

[[noreturn]] void child_main(const ForkPlan& plan, int watchdog_fd, pid_t app) {
  int error_fd = plan.error_pipe;
  auto fail = [&error_fd](int stage, int error) {
    ChildFailure failure{stage, error};
    while (::write(error_fd, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };

  if (plan.outlive_seconds > 0 || plan.leaves_application) {
    // Outside containment: a session of its own, nothing that ends it with the application.
    if (::setsid() < 0) fail(kSetsid, errno);
  } else {
    if (::setpgid(0, 0) != 0) fail(kSetpgid, errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) fail(kDeathSignal, errno);
    if (::getppid() != app) ::_exit(127);  // the application died before the death signal was set
    if (!write_message(watchdog_fd, {kRegisterGroup, ::getpid()})) fail(kRegister, errno);
  }

  // Lift every descriptor that must survive above 2 first, so no dup2 clobbers another one.
  if (error_fd < 3) {
    error_fd = ::fcntl(error_fd, F_DUPFD_CLOEXEC, 3);
    if (error_fd < 0) ::_exit(127);
  }
  int source[3];
  for (int i = 0; i < 3; ++i) {
    source[i] = plan.stdio[i];
    if (source[i] >= 0 && source[i] < 3) {
      source[i] = ::fcntl(source[i], F_DUPFD_CLOEXEC, 3);
      if (source[i] < 0) fail(kRedirect, errno);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (source[i] >= 0 && ::dup2(source[i], i) < 0) fail(kRedirect, errno);
  }
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) fail(kChdir, errno);

  if (error_fd > 3 && ::close_range(3, static_cast<unsigned>(error_fd) - 1, 0) != 0) {
    for (int fd = 3; fd < error_fd; ++fd) ::close(fd);
  }
  close_from(error_fd + 1, plan.max_fd);

  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // A pending alarm survives execve: the bound of a helper started outside containment.
  if (plan.outlive_seconds > 0) ::alarm(plan.outlive_seconds);
  ::execve(plan.path, plan.argv, plan.envp);
  fail(kExec, errno);
  ::_exit(127);
}

// The child shares the spawner's memory until it execs or exits, as posix_spawn does, and the
// spawner thread waits meanwhile (CLONE_VFORK): nothing of the process is copied, which a fork
// of a large process pays for on every spawn. child_main writes only to its own stack and the
// spawner thread's errno. Under the sanitizers, whose run time tracks threads and memory, the
// child is a plain fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PM_SPAWN_WITH_FORK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PM_SPAWN_WITH_FORK 1
#endif
#endif

struct ChildStart {
  const ForkPlan* plan;
  int watchdog_fd;
  pid_t app;
};

[[maybe_unused]] int child_entry(void* start) {
  const auto* s = static_cast<const ChildStart*>(start);
  child_main(*s->plan, s->watchdog_fd, s->app);
}

// Called on the spawner thread only.
pid_t start_child(const ForkPlan& plan, int watchdog_fd, pid_t app) {
#ifdef PM_SPAWN_WITH_FORK
  pid_t pid = ::_Fork();
  if (pid == 0) child_main(plan, watchdog_fd, app);
  return pid;
#else
  alignas(64) static char stack[256 * 1024];
  ChildStart start{&plan, watchdog_fd, app};
  return ::clone(child_entry, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#endif
}

// ---- the application side ----

// Mirror of the current watchdog write end for the fork handler below.
std::atomic<int> g_watchdog_write_fd{-1};

// A plain fork() of this process (by any library) must not keep the watchdog pipe open, or the
// watchdog would wait for that process too. Our own children are started with clone (or
// _Fork), which skips this handler, and lose the descriptor at exec.
void close_watchdog_fd_in_forked_child() {
  int fd = g_watchdog_write_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

struct Request {
  const ForkPlan* plan = nullptr;
  pid_t pid = -1;
  int error = 0;
  bool watchdog_failed = false;
  bool done = false;
};

struct Containment {
  explicit Containment(pid_t owner_pid) : owner(owner_pid) {}

  const pid_t owner;

  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::condition_variable done_cv;
  std::deque<Request*> queue;
  bool spawner_started = false;

  std::mutex registry_mutex;
  pid_t watchdog = 0;
  int watchdog_fd = -1;
  std::set<pid_t> groups;  // registered and not yet closed

  void start_spawner() {  // queue_mutex held
    if (spawner_started) return;
    // The thread starts with every signal blocked: no handler ever runs on it, and children
    // begin with all signals blocked until they reset them just before exec.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread([this] { spawner_loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    spawner_started = true;
  }

  void spawner_loop() {
    for (;;) {
      Request* request;
      {
        std::unique_lock lock(queue_mutex);
        queue_cv.wait(lock, [&] { return !queue.empty(); });
        request = queue.front();
        queue.pop_front();
      }
      fork_child(*request);
      {
        std::lock_guard lock(queue_mutex);
        request->done = true;
      }
      done_cv.notify_all();
    }
  }

  // registry_mutex held. A dead watchdog is replaced and told about the live groups again.
  int ensure_watchdog() {
    if (watchdog > 0) {
      int status;
      if (::waitpid(watchdog, &status, WNOHANG) == 0) return 0;
      g_watchdog_write_fd.store(-1);
      ::close(watchdog_fd);
      watchdog_fd = -1;
      watchdog = 0;
    }
    static std::once_flag handler_once;
    std::call_once(handler_once,
                   [] { pthread_atfork(nullptr, nullptr, close_watchdog_fd_in_forked_child); });

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
      int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return error;
    }
    int max_fd = static_cast<int>(::sysconf(_SC_OPEN_MAX));
    pid_t pid = ::_Fork();
    if (pid == 0) watchdog_main(fds[0], null_fd, max_fd);
    int error = errno;
    ::close(fds[0]);
    ::close(null_fd);
    if (pid < 0) {
      ::close(fds[1]);
      return error;
    }
    watchdog = pid;
    watchdog_fd = fds[1];
    g_watchdog_write_fd.store(fds[1]);
    for (pid_t pgid : groups) write_message(watchdog_fd, {kRegisterGroup, pgid});
    return 0;
  }

  void fork_child(Request& request) {
    pid_t app = ::getpid();
    int watchdog_write;
    {
      std::lock_guard lock(registry_mutex);
      if (int error = ensure_watchdog(); error != 0) {
        request.error = error;
        request.watchdog_failed = true;
        return;
      }
      watchdog_write = watchdog_fd;
    }
    pid_t pid = start_child(*request.plan, watchdog_write, app);
    if (pid < 0) {
      request.error = errno;
      return;
    }
    std::lock_guard lock(registry_mutex);
    if (request.plan->outlive_seconds == 0 && !request.plan->leaves_application) groups.insert(pid);
    request.pid = pid;
  }

  void unregister(pid_t pgid) {
    std::lock_guard lock(registry_mutex);
    if (groups.erase(pgid) == 0) return;
    if (watchdog_fd >= 0) write_message(watchdog_fd, {kUnregisterGroup, pgid});
  }
};

std::atomic<Containment*> g_containment{nullptr};

// The state of this process; a forked copy of the process gets its own (the spawner thread
// does not survive a fork).
Containment& containment() {
  pid_t me = ::getpid();
  Containment* current = g_containment.load(std::memory_order_acquire);
  while (current == nullptr || current->owner != me) {
    auto* fresh = new Containment(me);
    if (g_containment.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
      return *fresh;  // a copy inherited over fork is left alone: its mutexes may be held
    }
    delete fresh;
  }
  return *current;
}

}  // namespace

long write_no_sigpipe(int fd, const void* data, unsigned long size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  long n = ::write(fd, data, size);
  int error = errno;
  if (n < 0 && error == EPIPE && !already_pending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

pid_t fork_contained(const ForkPlan& plan, const char* program_for_errors) {
  Containment& c = containment();
  Request request;
  request.plan = &plan;
  {
    std::unique_lock lock(c.queue_mutex);
    c.start_spawner();
    c.queue.push_back(&request);
    c.queue_cv.notify_one();
    c.done_cv.wait(lock, [&] { return request.done; });
  }
  if (request.watchdog_failed) {
    throw SpawnError("cannot start the process watchdog: " +
                         std::system_category().message(request.error),
                     request.error);
  }
  if (request.pid < 0) {
    throw SpawnError(std::string("cannot start `") + program_for_errors +
                         "`: fork failed: " + std::system_category().message(request.error),
                     request.error);
  }
  return request.pid;
}

void unregister_group(pid_t pgid) { containment().unregister(pgid); }

pid_t watchdog_pid() {
  Containment& c = containment();
  std::lock_guard lock(c.registry_mutex);
  return c.watchdog;
}

}  // namespace pm::proc::detail
