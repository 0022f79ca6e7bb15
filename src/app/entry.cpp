#include "app/entry.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/identity.hpp"

namespace pm::app {

bool is_pre_run_flag(int argc, const char* const* argv) {
  if (argc < 2 || !argv[1]) return false;
  return std::strcmp(argv[1], "--check-screen-recording") == 0 ||
         std::strcmp(argv[1], "--request-screen-recording") == 0;
}

void check_pre_run_flags(int argc, char** argv) {
  if (is_pre_run_flag(argc, argv)) ::_exit(kPreRunFlagExit);
}

int run_app(int, char**) {
  // The desktop shell (window, bridge and setup) starts here; until it exists the
  // executable only announces itself.
  std::printf("%.*s %.*s\n", static_cast<int>(kProductName.size()), kProductName.data(),
              static_cast<int>(kVersion.size()), kVersion.data());
  return 0;
}

}  // namespace pm::app
