#pragma once
// The system's process list: identity (start time, command line, executable name), owner and
// parentage of live processes, and signals that never reach a reused pid. Linux: /proc, where a
// zombie counts as ended. Tests use a fake table.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::platform {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot; compared for equality only
  std::string exe_name;          // file name of the executable, empty when unreadable
  std::vector<std::string> args; // the command line, argv[0] included
  std::optional<std::uint32_t> uid = std::nullopt;  // the real user id; none when unknown
  std::optional<std::uint64_t> started_at = std::nullopt;  // seconds since 1970; none when unknown
  bool operator==(const ProcessInfo&) const = default;
};

// The signals a caller may send: the polite request to end, and the forced end.
enum class ProcessSignal { Terminate, Kill };

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The live process with this pid; none when it is gone (or a zombie) or unreadable.
  virtual std::optional<ProcessInfo> find(std::uint32_t pid) const = 0;
  // Every live process.
  virtual std::vector<ProcessInfo> list() const = 0;
  // Ends the process (SIGKILL on Linux); false when nothing was signalled.
  virtual bool terminate(std::uint32_t pid) const = 0;
  // Signals the process `expected` describes, only while its pid still names that process (same
  // start time); false when it is gone, reused or the signal was refused.
  virtual bool send_signal(const ProcessInfo& expected, ProcessSignal signal) const = 0;
};

// The boot time in seconds since 1970 ("btime" of /proc/stat); none when unreadable.
std::optional<std::uint64_t> system_boot_time();

// /proc of this machine.
const ProcessTable& system_processes();

// A table of processes given by the test; terminate removes the process and is recorded.
class FakeProcessTable final : public ProcessTable {
 public:
  void put(ProcessInfo info) { procs_[info.pid] = std::move(info); }
  void remove(std::uint32_t pid) { procs_.erase(pid); }
  std::optional<ProcessInfo> find(std::uint32_t pid) const override;
  std::vector<ProcessInfo> list() const override;
  bool terminate(std::uint32_t pid) const override;
  // Records (pid, signal); a Kill, or a Terminate unless `ignores_terminate`, removes the process
  // (nothing does with `survives_termination`).
  bool send_signal(const ProcessInfo& expected, ProcessSignal signal) const override;
  const std::vector<std::uint32_t>& terminated() const { return terminated_; }
  const std::vector<std::pair<std::uint32_t, ProcessSignal>>& signalled() const { return signalled_; }
  bool survives_termination = false;  // terminate records but leaves the process
  bool ignores_terminate = false;      // a Terminate is recorded, the process stays

 private:
  mutable std::map<std::uint32_t, ProcessInfo> procs_;
  mutable std::vector<std::uint32_t> terminated_;
  mutable std::vector<std::pair<std::uint32_t, ProcessSignal>> signalled_;
};

}  // namespace pm::platform
