#pragma once
// Running game clients: a process whose executable file name, or the last "/"- or "\"-part of
// its argv[0], is "Dofus.exe" exactly (a client under Wine keeps that name).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/process_table.hpp"

namespace pm::dofus {

bool is_game_process(const bot::ProcessInfo& process);
// A fresh look at the table at every call.
std::size_t count_dofus_processes(const bot::ProcessTable& processes = bot::system_processes());

struct GameProcessFacts {
  std::vector<std::string> args;          // the command line, each argument made valid UTF-8
  std::optional<std::uint64_t> startedAt;  // seconds since 1970; none when unknown or gone
};
// `boot_time` is the system's boot time in seconds since 1970 (none: read from /proc/stat).
GameProcessFacts game_process_facts(std::uint32_t pid, const bot::ProcessTable& processes = bot::system_processes(),
                                    std::optional<std::uint64_t> boot_time = std::nullopt);

}  // namespace pm::dofus
