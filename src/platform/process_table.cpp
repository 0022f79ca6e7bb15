#include "platform/process_table.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pm::platform {

namespace {

// The first number of the "Uid:" line of /proc/<pid>/status (real, effective, saved, fs).
std::optional<std::uint32_t> real_uid(const std::string& dir) {
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Uid:")) {
      try {
        return static_cast<std::uint32_t>(std::stoul(line.substr(4)));
      } catch (...) {
        return std::nullopt;
      }
    }
  return std::nullopt;
}

// Read once: the boot time does not change while the system runs.
const std::optional<std::uint64_t>& boot_time() {
  static const std::optional<std::uint64_t> at = system_boot_time();
  return at;
}

class ProcFs final : public ProcessTable {
 public:
  // A process that ends while its files are read makes the read fail with ESRCH, which the
  // stream buffer raises as an exception: that process is gone.
  std::optional<ProcessInfo> find(std::uint32_t pid) const override {
    try {
      return read(pid);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  std::optional<ProcessInfo> read(std::uint32_t pid) const {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 20) return std::nullopt;
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;  // ended
    ProcessInfo info;
    info.pid = pid;
    try {
      info.parent_pid = static_cast<std::uint32_t>(std::stoul(fields[1]));
      info.start_time = std::stoull(fields[19]);
    } catch (...) {
      return std::nullopt;
    }
    info.uid = real_uid(dir);
    if (const long ticks = ::sysconf(_SC_CLK_TCK); ticks > 0 && info.start_time != 0)
      if (auto boot = boot_time()) info.started_at = *boot + info.start_time / static_cast<std::uint64_t>(ticks);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(dir + "/exe", ec);
    info.exe_name = ec ? text.substr(open + 1, close - open - 1) : exe.filename().string();
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::string arg;
    for (char c : raw) {
      if (c == '\0') {
        info.args.push_back(std::move(arg));
        arg.clear();
      } else {
        arg.push_back(c);
      }
    }
    if (!arg.empty()) info.args.push_back(std::move(arg));
    return info;
  }

  std::vector<ProcessInfo> list() const override {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
        continue;
      if (auto info = find(static_cast<std::uint32_t>(std::stoul(name)))) out.push_back(std::move(*info));
    }
    return out;
  }

  bool terminate(std::uint32_t pid) const override {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  }

  // A pidfd pins the process: once it is open and the start time still matches, the signal can
  // only reach that process, even if it ends and its pid is reused meanwhile.
  bool send_signal(const ProcessInfo& expected, ProcessSignal signal) const override {
    if (expected.pid == 0) return false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(expected.pid), 0));
    if (fd < 0) return false;
    bool sent = false;
    if (auto now = find(expected.pid); now && now->start_time == expected.start_time) {
      const int sig = signal == ProcessSignal::Kill ? SIGKILL : SIGTERM;
      sent = ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
    }
    ::close(fd);
    return sent;
  }
};

}  // namespace

std::optional<std::uint64_t> system_boot_time() {
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);)
    if (line.starts_with("btime ")) {
      try {
        return std::stoull(line.substr(6));
      } catch (...) {
        return std::nullopt;
      }
    }
  return std::nullopt;
}

const ProcessTable& system_processes() {
  // Never destroyed: detached watcher threads may still read it while the process exits.
  static const ProcFs* const table = new ProcFs;
  return *table;
}

std::optional<ProcessInfo> FakeProcessTable::find(std::uint32_t pid) const {
  auto it = procs_.find(pid);
  if (it == procs_.end()) return std::nullopt;
  return it->second;
}

std::vector<ProcessInfo> FakeProcessTable::list() const {
  std::vector<ProcessInfo> out;
  for (const auto& [pid, info] : procs_) out.push_back(info);
  return out;
}

bool FakeProcessTable::send_signal(const ProcessInfo& expected, ProcessSignal signal) const {
  auto it = procs_.find(expected.pid);
  if (it == procs_.end() || it->second.start_time != expected.start_time) return false;
  signalled_.emplace_back(expected.pid, signal);
  if (survives_termination) return true;
  if (signal == ProcessSignal::Kill || !ignores_terminate) procs_.erase(it);
  return true;
}

bool FakeProcessTable::terminate(std::uint32_t pid) const {
  terminated_.push_back(pid);
  if (survives_termination) return procs_.count(pid) != 0;
  return procs_.erase(pid) != 0;
}

}  // namespace pm::platform
