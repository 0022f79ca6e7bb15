// crash_host MODE: starts crash reporting from the environment, prints
// "crash-reporting: on <reporter pid>" or "crash-reporting: off", then
//   segv-thread   dereferences a null pointer in a worker thread named "pm-worker"
//   throw-thread  lets a std::runtime_error escape a worker thread
//   abort-main    calls std::abort on the main thread
//   exit          ends normally (status 0)
//   repair-report reports a repaired game file, waits for the message to go, ends normally
#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <unistd.h>
#include <stdexcept>
#include <thread>

#include "app/crash_reporting.hpp"
#include "dofus/profile_store.hpp"

namespace {

void in_worker(void (*body)()) {
  std::thread worker([body] {
    pthread_setname_np(pthread_self(), "pm-worker");
    body();
  });
  worker.join();
}

}  // namespace

// The fault on purpose, out of the undefined-behaviour sanitizer's reach: it would end the
// program before the signal whose handlers are under test.
__attribute__((no_sanitize("undefined"))) static void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 42;
}

int main(int argc, char** argv) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the crashes here are on purpose
  auto guard = pm::app::start_crash_reporting();
  if (guard)
    std::printf("crash-reporting: on %d\n", static_cast<int>(guard.reporter_pid()));
  else
    std::printf("crash-reporting: off\n");
  std::fflush(stdout);

  const char* mode = argc > 1 ? argv[1] : "exit";
  if (std::strcmp(mode, "segv-thread") == 0) {
    in_worker([] { write_through_null(); });
  } else if (std::strcmp(mode, "throw-thread") == 0) {
    in_worker([] { throw std::runtime_error("boom in the worker"); });
  } else if (std::strcmp(mode, "abort-main") == 0) {
    std::abort();
  } else if (std::strcmp(mode, "segv-sent") == 0) {
    // Another process sends the fatal signal; it says who it is first.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      std::printf("sender %d\n", static_cast<int>(::getpid()));
      std::fflush(stdout);
      ::kill(parent, SIGSEGV);
      ::_exit(0);
    }
    for (;;) ::pause();
  } else if (std::strcmp(mode, "repair-report") == 0) {
    pm::app::route_game_file_reports();
    pm::dofus::report_repair("Accounts/*/dofus.json", "mis de côté, sans copie saine");
    pm::app::wait_for_crash_messages(std::chrono::seconds(20));
  } else if (std::strcmp(mode, "exit") != 0) {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  return 0;
}
