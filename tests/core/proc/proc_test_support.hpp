#pragma once
// Helpers the core/proc tests share.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/proc/proc.hpp"

namespace pm::proc::testing {

inline std::string host_path() { return std::string(PELLMORA_TEST_BIN_DIR) + "/proc_host"; }

inline Command host(std::vector<std::string> args) {
  Command command(host_path());
  command.args(std::move(args));
  return command;
}

// True when the process no longer runs: no /proc entry, or a zombie.
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return true;
  char state = text[paren + 2];
  return state == 'Z' || state == 'X';
}

// Polls in short steps; the bound is generous, the outcome is what counts.
inline bool gone_within(pid_t pid, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One line from a pipe, without the newline; nullopt at end of file or after `bound`.
inline std::optional<std::string> read_line(const Fd& fd, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    ssize_t n = ::read(fd.get(), &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace pm::proc::testing
