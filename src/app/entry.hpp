#pragma once

namespace pm::app {

// Exit status of a pre-run flag.
inline constexpr int kPreRunFlagExit = 10;

// "--check-screen-recording" or "--request-screen-recording" as the first argument (exactly,
// byte for byte) ends the process at once with status 10; nothing else runs first.
void check_pre_run_flags(int argc, char** argv);

// Whether the arguments ask for a pre-run flag (testable without ending the process).
bool is_pre_run_flag(int argc, const char* const* argv);

int run_app(int argc, char** argv);

// Flushes standard streams and ends the process without running static destructors: detached
// watchers (presence, game process, session lock) may still be reading state those destructors
// tear down.
[[noreturn]] void end_process(int code);

}  // namespace pm::app
