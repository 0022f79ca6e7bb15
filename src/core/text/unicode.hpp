#pragma once
// Unicode character properties over UTF-8 text (ICU's tables): white space, letters and digits,
// case-insensitive matching, and cutting text without splitting a character.
#include <cstddef>
#include <optional>
#include <string_view>

namespace pm::text {

// `text` without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);
// `text` without the Unicode White_Space characters at its end.
std::string_view trim_white_space_end(std::string_view text);
// True when `text` is empty or made only of Unicode White_Space characters.
bool is_blank(std::string_view text);

// Whether `text` begins with a letter or digit (Unicode Alphabetic, or a number: Nd, Nl, No).
bool starts_with_alnum(std::string_view text);

// When `text` at `pos` holds `needle` compared character by character without regard to case
// (equal, equal after simple case folding, or equal after lower-casing), the end of that
// occurrence in `text` (its byte length may differ from the needle's).
std::optional<std::size_t> match_ignoring_case(std::string_view text, std::size_t pos, std::string_view needle);

// The longest prefix of `text` of at most `max_chars` characters (code points).
std::string_view first_chars(std::string_view text, std::size_t max_chars);
// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view first_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace pm::text
