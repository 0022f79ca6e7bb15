#pragma once
// A streaming writer of compact JSON text, for answers made of many rows: each value goes
// straight into one buffer, no Value is built. The text is byte for byte what to_compact (and a
// command's success answer) writes for the same value: members in the order written, integers in
// decimal, floats in the shortest form that reads back with the same wording (5.0, 1e+20),
// non-finite floats as null, the same string escapes (\u001f in lower case, UTF-8 unescaped).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace pm::json {

// An answer already written as compact JSON text; routes pass it on unchanged.
struct Text {
  std::string json;
};

// The bytes copied into a JSON string as they are, one by one: printable ASCII other than the
// quote and the backslash.
inline constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Where the run of bytes copied into a JSON string as they are (printable ASCII other than the
// quote and the backslash) ends, from `i`: eight bytes at a time while it lasts.
inline std::size_t plain_run(std::string_view s, std::size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  while (i + 8 <= s.size()) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    // Any byte >= 0x80, below 0x20, a quote or a backslash ends the fast part (bytes < 0x80 here,
    // so the "below" test is exact).
    if ((v & highs) != 0 || ((v - ones * 0x20) & ~v & highs) != 0 || has_zero(v ^ (ones * '"')) ||
        has_zero(v ^ (ones * '\\')))
      break;
    i += 8;
  }
  while (i < s.size() && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

class TextWriter {
 public:
  // What a string that is not UTF-8 does: fail the whole text with the value writer's own
  // message (as a command answer does), or write U+FFFD in place of the bad bytes.
  enum class BadUtf8 { fail, replace };
  explicit TextWriter(BadUtf8 bad = BadUtf8::fail) : bad_(bad) {}

  TextWriter& begin_object() { return open('{'); }
  TextWriter& end_object() { return close('}'); }
  TextWriter& begin_array() { return open('['); }
  TextWriter& end_array() { return close(']'); }
  // A member name written in the code (a literal): plain ones, checked eight bytes at a time,
  // go in with the separator, the quotes and the colon in one piece.
  template <std::size_t N>
  [[gnu::always_inline]] TextWriter& key(const char (&name)[N]) {
    constexpr std::size_t n = N - 1;
    const std::string_view view(name, n);
    if constexpr (n > kShort) {
      return key(view);
    } else {
      if (!plain_name(view)) return key_escaped(view);
      char* p = room(n + 4);
      if (comma_) *p++ = ',';
      *p++ = '"';
      std::memcpy(p, name, n);
      p += n;
      *p++ = '"';
      *p++ = ':';
      len_ = static_cast<std::size_t>(p - out_.data());
      comma_ = false;
      return *this;
    }
  }
  TextWriter& key(std::string_view name) {
    if (name.size() > kShort || !plain_name(name)) return key_escaped(name);
    char* p = room(name.size() + 4);
    if (comma_) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    len_ = static_cast<std::size_t>(p - out_.data());
    comma_ = false;
    return *this;
  }

  TextWriter& string(std::string_view text);
  TextWriter& integer(std::int64_t number);
  TextWriter& unsigned_integer(std::uint64_t number);
  TextWriter& number(double number);
  TextWriter& boolean(bool flag);
  TextWriter& null();
  // None writes null.
  TextWriter& value(const std::optional<std::string>& v) { return v ? string(*v) : null(); }
  TextWriter& value(const std::optional<std::string_view>& v) { return v ? string(*v) : null(); }
  TextWriter& value(const std::optional<std::int64_t>& v) { return v ? integer(*v) : null(); }
  TextWriter& value(const std::optional<double>& v) { return v ? number(*v) : null(); }
  TextWriter& value(const std::optional<bool>& v) { return v ? boolean(*v) : null(); }
  // Text that is already JSON (a fragment another writer finished), written as one value.
  TextWriter& raw(std::string_view json);
  // A whole value tree, written member by member as the value writer writes it.
  TextWriter& tree(const nlohmann::ordered_json& value);

  // Where the text stands, to take back a value that could not be finished (an unreadable row).
  struct Mark {
    std::size_t size;
    bool comma;
    bool failed;
  };
  Mark mark() const { return {len_, comma_, !error_.empty()}; }
  void rewind(const Mark& m);

  std::size_t size() const { return len_; }
  // What is written so far.
  std::string_view text() const { return {out_.data(), len_}; }
  // The text, or "JSON error: …" when a string was not UTF-8 (BadUtf8::fail).
  Result<Text> finish() &&;

 private:
  static constexpr std::size_t kShort = 32;
  // Printable ASCII other than the quote and the backslash.
  static bool plain_name(std::string_view name) { return plain_run(name, 0) == name.size(); }
  // Room for `n` more bytes at the end of the text: the text grows in `out_`, whose size runs a
  // little ahead of the text's (len_), so a value is written through a pointer with one check.
  char* room(std::size_t n) {
    if (n > out_.size() - len_) grow(n);
    return out_.data() + len_;
  }
  void grow(std::size_t n);
  void put(char c) {
    *room(1) = c;
    ++len_;
  }
  void put(const char* p, std::size_t n) {
    std::memcpy(room(n), p, n);
    len_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  TextWriter& key_escaped(std::string_view name);
  void separate() {
    if (comma_) put(',');
  }
  TextWriter& open(char bracket);
  TextWriter& close(char bracket);
  void escape(std::string_view text);
  void escape_slow(std::string_view text);

  std::string out_;     // the text, then bytes not yet written
  std::size_t len_ = 0;  // the text's length
  std::string error_;
  bool comma_ = false;  // a value ends before the next one
  BadUtf8 bad_;
};

}  // namespace pm::json
