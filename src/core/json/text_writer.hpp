#pragma once
// A streaming writer of compact JSON text, for answers made of many rows: each value goes
// straight into one buffer, no Value is built. The text is byte for byte what to_compact (and a
// command's success answer) writes for the same value: members in the order written, integers in
// decimal, floats in the shortest form that reads back with the same wording (5.0, 1e+20),
// non-finite floats as null, the same string escapes (\u001f in lower case, UTF-8 unescaped).
#include <cstddef>
#include <cstdint>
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
  TextWriter& key(std::string_view name) {
    // A short plain name (the code's own, usually a literal whose check folds away): separator,
    // name and colon appended in one piece.
    constexpr std::size_t kShort = 32;
    if (name.size() > kShort || !plain_name(name)) return key_escaped(name);
    char piece[kShort + 4];
    char* p = piece;
    if (comma_) *p++ = ',';
    *p++ = '"';
    for (const char c : name) *p++ = c;
    *p++ = '"';
    *p++ = ':';
    out_.append(piece, static_cast<std::size_t>(p - piece));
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
  Mark mark() const { return {out_.size(), comma_, !error_.empty()}; }
  void rewind(const Mark& m);

  std::size_t size() const { return out_.size(); }
  // What is written so far.
  std::string_view text() const { return out_; }
  // The text, or "JSON error: …" when a string was not UTF-8 (BadUtf8::fail).
  Result<Text> finish() &&;

 private:
  // Printable ASCII other than the quote and the backslash.
  static constexpr bool plain_name(std::string_view name) {
    for (const char c : name)
      if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }
  TextWriter& key_escaped(std::string_view name);
  void separate() {
    if (comma_) out_.push_back(',');
  }
  TextWriter& open(char bracket);
  TextWriter& close(char bracket);
  void escape(std::string_view text);
  void escape_slow(std::string_view text);

  std::string out_;
  std::string error_;
  bool comma_ = false;  // a value ends before the next one
  BadUtf8 bad_;
};

}  // namespace pm::json
