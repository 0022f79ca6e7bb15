#include "dofus/game_process.hpp"

#include <unistd.h>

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

}  // namespace pm::dofus
