#include "dofus/game_process.hpp"

#include <unistd.h>

#include <fstream>
#include <string_view>

#include "core/text/utf8.hpp"

namespace pm::dofus {

namespace {
constexpr std::string_view kGameExe = "Dofus.exe";
}  // namespace

bool is_game_process(const bot::ProcessInfo& process) {
  if (process.exe_name == kGameExe) return true;
  if (process.args.empty()) return false;
  std::string_view argv0 = process.args.front();
  const auto cut = argv0.find_last_of("/\\");
  if (cut != std::string_view::npos) argv0.remove_prefix(cut + 1);
  return argv0 == kGameExe;
}

std::size_t count_dofus_processes(const bot::ProcessTable& processes) {
  std::size_t n = 0;
  for (const auto& p : processes.list()) n += is_game_process(p);
  return n;
}

namespace {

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

}  // namespace

GameProcessFacts game_process_facts(std::uint32_t pid, const bot::ProcessTable& processes,
                                    std::optional<std::uint64_t> boot_time) {
  GameProcessFacts out;
  auto p = processes.find(pid);
  if (!p) return out;
  for (const auto& a : p->args) out.args.push_back(text::to_utf8_lossy(a));
  if (!boot_time) boot_time = system_boot_time();
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (boot_time && ticks > 0 && p->start_time != 0) {
    const std::uint64_t at = *boot_time + p->start_time / static_cast<std::uint64_t>(ticks);
    if (at != 0) out.startedAt = at;
  }
  return out;
}

}  // namespace pm::dofus
