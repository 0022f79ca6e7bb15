/*
 * Trims, matches and cuts UTF-8 text by code point with ICU. The trimming and cutting functions
 * return views into the caller's bytes, so those bytes must outlive the result. Ill-formed bytes
 * come out of the two stepping helpers as a negative value, which is never taken for white space
 * or a letter.
 */
#include "core/text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pm::text {
namespace {

// The code point at `i` and the index after it; ill-formed bytes decode as a negative value.
UChar32 next_char(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t at = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(at);
  return c;
}

// The code point that ends at `end` and where it starts.
UChar32 previous_char(std::string_view s, std::size_t& end) {
  UChar32 c;
  int32_t at = static_cast<int32_t>(end);
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, at, c);
  end = static_cast<std::size_t>(at);
  return c;
}

bool white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Folding and lower-casing each catch pairs the other misses: final and medial sigma meet only by
// folding, while U+0130 meets "i" only by lower-casing.
bool same_ignoring_case(UChar32 a, UChar32 b) {
  return a == b || u_foldCase(a, U_FOLD_CASE_DEFAULT) == u_foldCase(b, U_FOLD_CASE_DEFAULT) ||
         u_tolower(a) == u_tolower(b);
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    // Goes in as the end of the text and comes back as the start of its last character, which is
    // where the cut falls.
    std::size_t start = text.size();
    if (!white_space(previous_char(text, start))) break;
    text = text.substr(0, start);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t next = 0;
    if (!white_space(next_char(text, next))) break;
    text.remove_prefix(next);
  }
  return trim_white_space_end(text);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool starts_with_alnum(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  const UChar32 c = next_char(text, i);
  if (c < 0) return false;
  if (u_isUAlphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// An empty needle matches at once and gives back `pos`.
std::optional<std::size_t> match_ignoring_case(std::string_view text, std::size_t pos, std::string_view needle) {
  std::size_t i = pos, j = 0;
  while (j < needle.size()) {
    if (i >= text.size()) return std::nullopt;
    // Both starts are kept because the two characters may differ in byte length and the raw
    // comparison below needs their exact bytes.
    const std::size_t i0 = i, j0 = j;
    const UChar32 a = next_char(text, i), b = next_char(needle, j);
    if (a < 0 || b < 0) {  // bytes that are no character match only themselves
      if (i - i0 != j - j0 || text.substr(i0, i - i0) != needle.substr(j0, j - j0)) return std::nullopt;
      continue;
    }
    if (!same_ignoring_case(a, b)) return std::nullopt;
  }
  return i;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  // An ill-formed sequence counts as one character here, and each step moves forward, so the loop
  // ends.
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) next_char(text, i);
  return text.substr(0, i);
}

std::string_view first_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out; while it is a continuation byte the cut would split a
  // character. With "aé" (3 bytes) and a limit of 2, `end` steps from 2 to 1 and leaves "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace pm::text
