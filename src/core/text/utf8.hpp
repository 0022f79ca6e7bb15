#pragma once
#include <string>
#include <string_view>

namespace pm::text {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, as a lossy decoder does.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace pm::text
