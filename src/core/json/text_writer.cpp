#include "core/json/text_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/json/value.hpp"

namespace pm::json {

namespace {

// Bytes copied as they are: printable ASCII other than the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();
constexpr bool plain(unsigned char c) { return kPlain[c]; }

// The length of the plain prefix of `s` from `i`, eight bytes at a time while it lasts.
std::size_t plain_run(std::string_view s, std::size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  while (i + 8 <= s.size()) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    // Any byte ≥ 0x80, below 0x20, a quote or a backslash ends the fast part (bytes < 0x80 here,
    // so the "below" test is exact).
    if ((v & highs) != 0 || ((v - ones * 0x20) & ~v & highs) != 0 || has_zero(v ^ (ones * '"')) ||
        has_zero(v ^ (ones * '\\')))
      break;
    i += 8;
  }
  while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}


// The length of the well-formed UTF-8 sequence at s[i] (a lead byte ≥ 0x80), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

template <class I>
void append_decimal(std::string& out, I number) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

TextWriter& TextWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  comma_ = false;
  return *this;
}

TextWriter& TextWriter::close(char bracket) {
  out_.push_back(bracket);
  comma_ = true;
  return *this;
}

// A name with bytes to escape (or a long one).
TextWriter& TextWriter::key_escaped(std::string_view name) {
  separate();
  escape(name);
  out_.push_back(':');
  comma_ = false;
  return *this;
}

TextWriter& TextWriter::string(std::string_view text) {
  separate();
  escape(text);
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::integer(std::int64_t number) {
  separate();
  append_decimal(out_, number);
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::unsigned_integer(std::uint64_t number) {
  separate();
  append_decimal(out_, number);
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::number(double number) {
  separate();
  if (!std::isfinite(number)) {
    out_.append("null");
  } else {
    // The value writer's own shortest round-trip form, so the wording is the same.
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, static_cast<std::size_t>(end - buf));
  }
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::boolean(bool flag) {
  separate();
  out_.append(flag ? "true" : "false");
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::null() {
  separate();
  out_.append("null");
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::tree(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, m] : v.get_ref<const Value::object_t&>()) {
        key(k);
        tree(m);
      }
      return end_object();
    case Value::value_t::array:
      begin_array();
      for (const auto& m : v.get_ref<const Value::array_t&>()) tree(m);
      return end_array();
    case Value::value_t::string: return string(v.get_ref<const std::string&>());
    case Value::value_t::boolean: return boolean(v.get<bool>());
    case Value::value_t::number_integer: return integer(v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return unsigned_integer(v.get<std::uint64_t>());
    case Value::value_t::number_float: return number(v.get<double>());
    case Value::value_t::null: return null();
    case Value::value_t::binary:
    case Value::value_t::discarded: break;
  }
  // Never read from JSON text: the value writer's own form.
  separate();
  out_.append(v.dump(-1, ' ', false, Value::error_handler_t::replace));
  comma_ = true;
  return *this;
}

void TextWriter::rewind(const Mark& m) {
  out_.resize(m.size);
  comma_ = m.comma;
  if (!m.failed) error_.clear();
}

Result<Text> TextWriter::finish() && {
  if (!error_.empty()) return fail(std::move(error_));
  return Text{std::move(out_)};
}

void TextWriter::escape(std::string_view s) {
  const std::size_t first = plain_run(s, 0);
  if (first == s.size()) {  // nothing to escape: one piece between its quotes
    const std::size_t at = out_.size();
    out_.resize(at + s.size() + 2);
    char* p = out_.data() + at;
    *p = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return;
  }
  const std::size_t start = out_.size();
  out_.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // The longest run copied as it is: plain bytes and well-formed UTF-8 sequences.
    std::size_t run = i == 0 ? first : plain_run(s, i);
    while (run < s.size()) {
      const auto b = static_cast<unsigned char>(s[run]);
      if (plain(b)) {
        ++run;
      } else if (const std::size_t n = b >= 0x80 ? utf8_sequence(s, run) : 0) {
        run += n;
      } else {
        break;
      }
    }
    out_.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {  // not UTF-8: the value writer's own handling, message or U+FFFD
      out_.resize(start);
      escape_slow(s);
      return;
    }
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\t': out_.append("\\t"); break;
      case '\n': out_.append("\\n"); break;
      case '\f': out_.append("\\f"); break;
      case '\r': out_.append("\\r"); break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out_.append(esc, sizeof esc);
      }
    }
    ++i;
  }
  out_.push_back('"');
}

void TextWriter::escape_slow(std::string_view s) {
  const Value v = std::string(s);
  if (bad_ == BadUtf8::replace) {
    out_.append(v.dump(-1, ' ', false, Value::error_handler_t::replace));
    return;
  }
  try {
    out_.append(v.dump(-1, ' ', false, Value::error_handler_t::strict));
  } catch (const std::exception& e) {
    if (error_.empty()) error_ = std::string("JSON error: ") + e.what();
    out_.append("null");
  }
}

}  // namespace pm::json
