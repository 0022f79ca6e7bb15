#pragma once
// The answer line of a one-shot child's output: the last line that, trimmed, starts with "{"
// (or, for the second form, "[" or is exactly "null"). The line comes back trimmed.
#include <optional>
#include <string_view>

namespace pm::bot {

std::optional<std::string_view> last_json_line(std::string_view output);
std::optional<std::string_view> last_json_line_or_null(std::string_view output);

}  // namespace pm::bot
