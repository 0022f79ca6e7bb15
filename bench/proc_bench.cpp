// Starting a child: ours (process group, death signal, containment registration, close-on-exec
// pipes drained) against posix_spawn and waitpid of the same program.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "core/proc/proc.hpp"
#include "pairs.hpp"

extern char** environ;

namespace pm::bench {
namespace {

int bare_spawn_wait(const char* path, char* const argv[]) {
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

[[maybe_unused]] const bool registered = [] {
  register_pair(
      "spawn:true_and_wait",
      [](benchmark::State& state) {
        proc::Command command("/bin/true");
        for (auto _ : state) {
          proc::Child child = proc::spawn(command);
          benchmark::DoNotOptimize(child.wait());
        }
      },
      [](benchmark::State& state) {
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        for (auto _ : state) benchmark::DoNotOptimize(bare_spawn_wait("/bin/true", argv));
      },
      /*real_time=*/true);
  register_pair(
      "spawn:echo_captured",
      [](benchmark::State& state) {
        proc::Command command("/bin/echo");
        command.arg("hello");
        for (auto _ : state) benchmark::DoNotOptimize(proc::run_capture(command).out);
      },
      [](benchmark::State& state) {
        for (auto _ : state) {
          FILE* f = ::popen("/bin/echo hello", "r");  // the bare library's way: a shell and a pipe
          char buffer[64];
          benchmark::DoNotOptimize(std::fgets(buffer, sizeof buffer, f));
          ::pclose(f);
        }
      },
      /*real_time=*/true);
  return true;
}();

}  // namespace
}  // namespace pm::bench
