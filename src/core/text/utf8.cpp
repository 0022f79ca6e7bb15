#include "core/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace pm::text {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c == 0xE0) { need = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) need = 3;
  else if (c == 0xED) { need = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) need = 3;
  else if (c == 0xF0) { need = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 4;
  else if (c == 0xF4) { need = 4; hi = 0x8F; }
  else return 0;
  if (i + need > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < need; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return need;
}

// Bytes a lossy decoder swallows into one replacement character: the longest prefix of a
// sequence that could still have been valid (at least one byte).
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && n < 4) {
    std::string_view probe = s.substr(i, n + 1);
    // Still a possible prefix if padding it with continuation bytes could make it valid.
    std::string padded(probe);
    while (padded.size() < 4) padded.push_back(static_cast<char>(0x80));
    bool possible = false;
    for (std::size_t len = n + 1; len <= 4; ++len)
      if (sequence_length(std::string_view(padded).substr(0, len), 0) == len) possible = true;
    if (!possible) break;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII, the common case: eight bytes at a time while no high bit is set, then one by one.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

}  // namespace pm::text
