/*
 * Reads live processes from /proc and provides an in-memory table with the same interface. The
 * /proc table keeps no state: list walks the numeric directories and passes each pid to find,
 * which parses the entry afresh. The in-memory table answers from its map and logs terminations.
 */
#include "bot/process_table.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pm::bot {

namespace {

class ProcFs final : public ProcessTable {
 public:
  std::optional<ProcessInfo> find(std::uint32_t pid) const override {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // The name may itself contain spaces and parentheses, hence the first '(' and the last ')'. In
    // "42 (a) b) S 1", the fields start at "S".
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // fields[0] is the state, the third field of stat, so the parent pid is fields[1] and the
    // start time, field 22, is fields[19].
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
    if (struct stat st{}; ::stat(dir.c_str(), &st) == 0) info.uid = static_cast<std::uint32_t>(st.st_uid);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(dir + "/exe", ec);
    // Without a readable exe link, the name in parentheses is used, which Linux cuts to 15
    // characters.
    info.exe_name = ec ? text.substr(open + 1, close - open - 1) : exe.filename().string();
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::string arg;
    // Arguments end with NUL, and empty ones are kept.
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
      // A process may end after being listed; find then answers none and it is skipped.
      if (auto info = find(static_cast<std::uint32_t>(std::stoul(name)))) out.push_back(std::move(*info));
    }
    return out;
  }

  bool terminate(std::uint32_t pid) const override {
    // Pid 0 would signal the caller's own group. True means the signal was sent, not that the
    // process is gone.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  }
};

}  // namespace

const ProcessTable& system_processes() {
  static const ProcFs table;
  return table;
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

bool FakeProcessTable::terminate(std::uint32_t pid) const {
  // Unknown pids are recorded too.
  terminated_.push_back(pid);
  if (survives_termination) return procs_.count(pid) != 0;
  return procs_.erase(pid) != 0;
}

}  // namespace pm::bot
