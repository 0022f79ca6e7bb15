#include "dofus/game_process.hpp"

#include <string_view>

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

}  // namespace pm::dofus
