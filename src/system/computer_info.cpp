/*
 * Gathers a short description of the computer in which any part may be missing. Each source is
 * read independently, so a failure leaves its own field empty without affecting the others, and
 * the JSON form writes such a field as null.
 */
#include "system/computer_info.hpp"

#include <unistd.h>

#include <climits>
#include <fstream>

#include "core/text/unicode.hpp"
#include "platform/power.hpp"

namespace pm::system {
namespace {

std::optional<std::string> non_blank(std::string_view s) {
  const auto t = text::trim_white_space(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The value of an os-release assignment: quotes removed, backslash escapes undone.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    if (q == '\'') return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A backslash is dropped and the next character kept as it is: a\"b becomes a"b. A lone one
      // at the end stays.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

json::Value to_json(const ComputerInfo& info) {
  auto opt = [](const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); };
  return json::Value{{"name", opt(info.name)}, {"os", opt(info.os)}, {"kind", opt(info.kind)}};
}

std::optional<std::string> os_release_pretty_name(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = text::trim_white_space(line);
    // The first matching line decides; if its value is blank the result is none, and
    // read_computer_info goes on to the fallback file.
    if (t.starts_with("PRETTY_NAME=")) return non_blank(unquote(t.substr(12)));
  }
  return std::nullopt;
}

ComputerInfo read_computer_info(const ComputerInfoSources& s) {
  ComputerInfo info;
  char host[HOST_NAME_MAX + 1] = {};
  // One byte is held back, so the zeroed buffer stays NUL-terminated even if the name is cut.
  if (::gethostname(host, sizeof host - 1) == 0) info.name = non_blank(host);
  info.os = os_release_pretty_name(s.os_release);
  if (!info.os) info.os = os_release_pretty_name(s.os_release_fallback);
  if (auto laptop = platform::has_long_term_battery(s.power_supply_root)) info.kind = *laptop ? "laptop" : "desktop";
  return info;
}

}  // namespace pm::system
