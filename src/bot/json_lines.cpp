/*
 * Searches backwards from the end of the text, so it stops at the last line that qualifies. The
 * answer is a view into the caller's text and must not outlive it.
 */
#include "bot/json_lines.hpp"

#include "core/text/unicode.hpp"

namespace pm::bot {

namespace {

template <class Qualifies>
std::optional<std::string_view> last_line(std::string_view text, Qualifies qualifies) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (true) {
    const auto nl = text.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = text::trim_white_space(line);
    if (!trimmed.empty() && qualifies(trimmed)) return trimmed;
    if (nl == std::string_view::npos) return std::nullopt;
    // Cuts before the newline just found: "{1}\nlog" tests "log", then "{1}".
    text = text.substr(0, nl);
  }
}

}  // namespace

std::optional<std::string_view> last_json_line(std::string_view output) {
  if (output.empty()) return std::nullopt;
  // Only the first character is tested, so the caller still has to parse the line.
  return last_line(output, [](std::string_view t) { return t.front() == '{'; });
}

std::optional<std::string_view> last_json_line_or_null(std::string_view output) {
  if (output.empty()) return std::nullopt;
  return last_line(output, [](std::string_view t) { return t.front() == '{' || t.front() == '[' || t == "null"; });
}

}  // namespace pm::bot
