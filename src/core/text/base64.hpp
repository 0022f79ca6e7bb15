#pragma once
// Base64 in the standard alphabet (RFC 4648), padded with "=".
#include <optional>
#include <string>
#include <string_view>

namespace pm::text {

// "" for no bytes.
std::string base64_encode(std::string_view bytes);

// Strict: standard alphabet, padding optional; none on any other character.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace pm::text
