#pragma once
// A virtual X server for the tests (Xvfb on a display number of its own) and the lookup of the
// X tools on the PATH.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/proc/proc.hpp"

namespace pm::test {

// An executable program of the PATH; none when missing.
inline std::optional<std::filesystem::path> program(const char* name) {
  const char* path = std::getenv("PATH");
  auto found = proc::find_program(name, path ? std::optional<std::string_view>(path) : std::nullopt);
  if (!found || ::access(found->c_str(), X_OK) != 0) return std::nullopt;
  return found;
}

// A virtual screen of 1920×1080 on a display number of its own.
class VirtualScreen {
 public:
  bool start(const std::filesystem::path& xvfb) {
    // Displays in use by other programs on a shared machine are passed over.
    for (int n = 100 + ::getpid() % 800, tries = 0; tries < 200; ++n, ++tries) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      display_ = ":" + std::to_string(n);
      proc::Command cmd(xvfb.string());
      cmd.args({display_, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"})
          .std_in(proc::Stdio::Null)
          .std_out(proc::Stdio::Null)
          .std_err(proc::Stdio::Null);
      server_.emplace(proc::spawn(cmd));
      for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
        if (server_->try_wait()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      server_.reset();
    }
    return false;
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::optional<proc::Child> server_;  // killed with its group when the test ends
};

}  // namespace pm::test
