#pragma once
// The system's process list as the bot supervision reads it: identity (start time, command
// line, executable name) and parentage of live processes. Linux: /proc, where a zombie counts
// as ended. Tests use a fake table.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pm::bot {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot; compared for equality only
  std::string exe_name;          // file name of the executable, empty when unreadable
  std::vector<std::string> args; // the command line, argv[0] included
  std::optional<std::uint32_t> uid = std::nullopt;  // the owner; none when unknown
  bool operator==(const ProcessInfo&) const = default;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The live process with this pid; none when it is gone (or a zombie) or unreadable.
  virtual std::optional<ProcessInfo> find(std::uint32_t pid) const = 0;
  // Every live process.
  virtual std::vector<ProcessInfo> list() const = 0;
  // Ends the process (SIGKILL on Linux); false when nothing was signalled.
  virtual bool terminate(std::uint32_t pid) const = 0;
};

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
  const std::vector<std::uint32_t>& terminated() const { return terminated_; }
  bool survives_termination = false;  // terminate records but leaves the process

 private:
  mutable std::map<std::uint32_t, ProcessInfo> procs_;
  mutable std::vector<std::uint32_t> terminated_;
};

}  // namespace pm::bot
