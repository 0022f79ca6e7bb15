/*
 * Decides which processes belong to the game client and gathers what is known about one of them.
 * is_dofus_process is the test behind both counting and signalling, so loosening it widens what
 * game_control.cpp may end. The names it compares come from the executable or from the first
 * argument, reduced to its last path part.
 */
#include "dofus/game_process.hpp"

#include <unistd.h>

#include <cctype>

#include "core/text/utf8.hpp"

namespace pm::dofus {

bool is_game_executable_name(std::string_view name) { return name == "Dofus.exe"; }

bool is_dofus_image_name(std::string_view name) {
  constexpr std::string_view kName = "dofus.exe";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

std::string_view last_path_part(std::string_view path) {
  // Both separators are accepted, since a Windows program can carry a Windows path:
  // "C:\Games\Dofus.exe" gives "Dofus.exe". A path ending in a separator gives an empty name.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

namespace {

std::string_view argv0_part(const platform::ProcessInfo& p) {
  // The view points into the process entry and must not outlive it.
  return p.args.empty() ? std::string_view() : last_path_part(p.args.front());
}

bool ends_with_exe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

}  // namespace

bool is_dofus_process(const platform::ProcessInfo& p) {
  if (p.uid != static_cast<std::uint32_t>(::getuid())) return false;  // unknown owner: not ours
  return is_game_executable_name(p.exe_name) || is_game_executable_name(argv0_part(p));
}

std::string process_image_name(const platform::ProcessInfo& p) {
  const std::string_view arg0 = argv0_part(p);
  // A first argument ending in ".exe" comes first because the executable may be a loader: with
  // "wine64-preloader" and "C:\Dofus.exe" the answer is "Dofus.exe".
  if (ends_with_exe(arg0)) return std::string(arg0);
  if (!p.exe_name.empty()) return p.exe_name;
  return std::string(arg0);
}

std::size_t count_dofus_processes(const platform::ProcessTable& processes) {
  std::size_t n = 0;
  for (const auto& p : processes.list()) n += is_dofus_process(p);
  return n;
}

GameProcessFacts game_process_facts(std::uint32_t pid, const platform::ProcessTable& processes) {
  GameProcessFacts out;
  auto p = processes.find(pid);
  if (!p) return out;
  // Arguments are arbitrary bytes, so they are made valid UTF-8 before being kept as text.
  for (const auto& a : p->args) out.args.push_back(text::to_utf8_lossy(a));
  // A start time of 0 is treated as unknown and left empty.
  if (p->started_at && *p->started_at != 0) out.startedAt = p->started_at;
  return out;
}

}  // namespace pm::dofus
