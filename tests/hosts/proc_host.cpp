// A small program the core/proc tests start as a child. The first argument picks the mode:
//   fds                 prints the open descriptors, one a line
//   echo                copies stdin to stdout
//   flood BYTES         writes BYTES to stdout and to stderr, interleaved in chunks
//   env NAME...         prints "NAME=value" or "NAME unset" for each name
//   cwd                 prints the working directory
//   exit CODE           exits with CODE
//   signal SIG          dies by signal SIG
//   contain wait|exit   starts a shell through pm::proc that starts a grandchild, prints
//                       "<child pid> <grandchild pid>", then blocks forever, or _exits once
//                       stdin reaches end of file
//   contain-restart     like "contain wait", but kills its own watchdog afterwards and
//                       starts a second child, so the first group is known only through the
//                       re-registration with the new watchdog
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/proc/proc.hpp"

namespace {

int list_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  std::vector<int> fds;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  for (int fd : fds) std::printf("%d\n", fd);
  return 0;
}

int echo() {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) return 2;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(1, buffer + off, static_cast<size_t>(n - off));
      if (w <= 0) return 3;
      off += w;
    }
  }
}

// Byte i of the stream is base + i % 26.
int flood(long total) {
  std::string out, err;
  for (int i = 0; i < 26 * 1024; ++i) {
    out.push_back(static_cast<char>('a' + i % 26));
    err.push_back(static_cast<char>('A' + i % 26));
  }
  long left_out = total, left_err = total;
  while (left_out > 0 || left_err > 0) {
    for (auto [fd, data, left] : {std::tuple{1, &out, &left_out}, std::tuple{2, &err, &left_err}}) {
      if (*left <= 0) continue;
      size_t chunk = static_cast<size_t>(std::min<long>(*left, static_cast<long>(data->size())));
      if (::write(fd, data->data(), chunk) != static_cast<ssize_t>(chunk)) return 3;
      *left -= static_cast<long>(chunk);
    }
  }
  return 0;
}

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' ||
         text[paren + 2] == 'X';
}

// Starts `sh`, which starts `sleep`; answers "<sh pid> <sleep pid>". The child handles are
// released on purpose: only the containment may end them.
std::string start_family() {
  pm::proc::Command command("/bin/sh");
  command.args({"-c", "sleep 60 & echo $!; wait"}).std_out(pm::proc::Stdio::Pipe);
  auto* child = new pm::proc::Child(pm::proc::spawn(command));
  std::string line;
  char c;
  while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  return std::to_string(child->pid()) + " " + line;
}

[[noreturn]] void block_forever() {
  for (;;) ::pause();
}

int contain(const std::string& how) {
  std::string pids = start_family();
  std::printf("%s\n", pids.c_str());
  std::fflush(stdout);
  if (how == "exit") {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    ::_exit(0);
  }
  block_forever();
}

int contain_restart() {
  std::string first = start_family();
  pid_t old_watchdog = pm::proc::watchdog_pid();
  ::kill(old_watchdog, SIGKILL);
  while (!process_gone(old_watchdog)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string second = start_family();
  if (pm::proc::watchdog_pid() == old_watchdog) return 4;
  std::printf("%s %s\n", first.c_str(), second.c_str());
  std::fflush(stdout);
  block_forever();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "fds") return list_fds();
  if (mode == "echo") return echo();
  if (mode == "flood" && argc == 3) return flood(std::atol(argv[2]));
  if (mode == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      if (value) {
        std::printf("%s=%s\n", argv[i], value);
      } else {
        std::printf("%s unset\n", argv[i]);
      }
    }
    return 0;
  }
  if (mode == "cwd") {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return 2;
    std::printf("%s\n", buffer);
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "signal" && argc == 3) {
    int sig = std::atoi(argv[2]);
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    return 5;
  }
  if (mode == "contain" && argc == 3) return contain(argv[2]);
  if (mode == "contain-restart") return contain_restart();
  return 64;
}
