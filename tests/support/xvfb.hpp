#pragma once
// A virtual X server for the tests (Xvfb on a display number of its own) and the lookup of the
// X tools on the PATH.
#include <poll.h>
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
  // Xvfb picks a free display itself and writes its number on the pipe once it listens
  // (-displayfd): choosing a number here and then starting the server would let two tests
  // starting at once end up on the same display, the loser using the winner's server.
  bool start(const std::filesystem::path& xvfb) {
    proc::Command cmd(xvfb.string());
    cmd.args({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"})
        .std_in(proc::Stdio::Null)
        .std_out(proc::Stdio::Pipe)
        .std_err(proc::Stdio::Null);
    server_.emplace(proc::spawn(cmd));
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
      pollfd p{server_->stdout_pipe().get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n <= 0 || number.size() > 16) break;  // ended without a number, or not a number
      number.append(buffer, static_cast<std::size_t>(n));
    }
    const auto line = number.substr(0, number.find('\n'));
    if (number.find('\n') == std::string::npos || line.empty() ||
        line.find_first_not_of("0123456789") != std::string::npos) {
      server_.reset();
      return false;
    }
    display_ = ":" + line;
    return true;
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::optional<proc::Child> server_;  // killed with its group when the test ends
};

}  // namespace pm::test
