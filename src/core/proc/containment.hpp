#pragma once
// Internals of core/proc: the spawner thread and the watchdog process.
#include <sys/types.h>

namespace pm::proc::detail {

// Everything the child needs between fork and exec, prepared beforehand: after the fork only
// async-signal-safe calls are made.
struct ForkPlan {
  const char* path = nullptr;  // absolute or relative to the parent's cwd
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;  // nullptr: stay
  int stdio[3] = {-1, -1, -1};  // descriptor to become fd 0/1/2; -1: inherit
  int error_pipe = -1;          // write end; receives a ChildFailure before exec fails
  int max_fd = 1024;            // upper bound for closing when close_range is missing
  // > 0: outside containment (own session, no death signal, not registered with the
  // watchdog), ended by SIGALRM after this many seconds.
  unsigned outlive_seconds = 0;
  // Outside containment like the above, with no bound: a program handed over to the desktop.
  bool leaves_application = false;
};

// Written by the child to the error pipe when it cannot reach exec.
struct ChildFailure {
  int stage;
  int error;
};
enum Stage : int { kSetpgid = 1, kDeathSignal, kRegister, kRedirect, kChdir, kExec, kSetsid };

// Forks the child on the spawner thread and registers its group with the watchdog (the child
// does that itself before exec). Answers the pid or throws SpawnError.
pid_t fork_contained(const ForkPlan& plan, const char* program_for_errors);

// Forgets a group (its job was closed).
void unregister_group(pid_t pgid);

pid_t watchdog_pid();

}  // namespace pm::proc::detail

namespace pm::proc::detail {

// write(2) that reports a closed reader as EPIPE without raising SIGPIPE in the process.
long write_no_sigpipe(int fd, const void* data, unsigned long size);

}  // namespace pm::proc::detail
