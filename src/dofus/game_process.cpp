#include "dofus/game_process.hpp"

#include <unistd.h>

#include <fstream>

#include "core/text/utf8.hpp"

namespace pm::dofus {

bool is_dofus_image_name(std::string_view name) { return name == "Dofus.exe"; }

std::string_view last_path_part(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

namespace {

std::string_view argv0_part(const bot::ProcessInfo& p) {
  return p.args.empty() ? std::string_view() : last_path_part(p.args.front());
}

bool ends_with_exe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

}  // namespace

bool is_dofus_process(const bot::ProcessInfo& p) {
  if (p.uid && *p.uid != static_cast<std::uint32_t>(::getuid())) return false;
  return is_dofus_image_name(p.exe_name) || is_dofus_image_name(argv0_part(p));
}

std::string process_image_name(const bot::ProcessInfo& p) {
  const std::string_view arg0 = argv0_part(p);
  if (ends_with_exe(arg0)) return std::string(arg0);
  if (!p.exe_name.empty()) return p.exe_name;
  return std::string(arg0);
}

std::size_t count_dofus_processes(const bot::ProcessTable& processes) {
  std::size_t n = 0;
  for (const auto& p : processes.list()) n += is_dofus_process(p);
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
