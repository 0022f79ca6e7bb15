// game_host MODE [ARGS...]: a stand-in for the game client, copied as "Dofus.exe" by the tests.
// Prints "ready <pid>" once its signal handling is in place, then
//   polite     ends (status 0) at the first SIGTERM
//   stubborn   ignores SIGTERM; only SIGKILL ends it
//   delay MS   ends on its own after MS milliseconds, SIGTERM ignored
// Further arguments (e.g. "-logFile <dir>/dofus.123.log") are only carried in its command line.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "polite";
  if (std::strcmp(mode, "polite") != 0) ::signal(SIGTERM, SIG_IGN);
  std::printf("ready %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  if (std::strcmp(mode, "delay") == 0 && argc > 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  for (;;) ::pause();
}
