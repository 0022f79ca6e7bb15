#include "core/json/text_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/json/value.hpp"

namespace pm::json {

namespace {

constexpr bool plain(unsigned char c) { return kPlainByte[c]; }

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

}  // namespace

void TextWriter::grow(std::size_t n) {
  // At least double what the text holds (as the string's own growth would), in steps of
  // whole chunks so that few resizes zero few bytes ahead of the text.
  constexpr std::size_t kChunk = 4096;
  const std::size_t want = len_ + n + kChunk;
  if (want > out_.capacity()) {
    // Only the text moves to the new buffer, not the bytes ahead of it.
    out_.resize(len_);
    out_.reserve(std::max(want, 2 * out_.capacity()));
  }
  out_.resize(std::min(out_.capacity(), std::max(want, out_.size() + kChunk)));
}

TextWriter& TextWriter::open(char bracket) {
  separate();
  put(bracket);
  comma_ = false;
  return *this;
}

TextWriter& TextWriter::close(char bracket) {
  put(bracket);
  comma_ = true;
  return *this;
}

// A name with bytes to escape (or a long one).
TextWriter& TextWriter::key_escaped(std::string_view name) {
  separate();
  escape(name);
  put(':');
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
  char* p = room(24);
  if (comma_) *p++ = ',';
  len_ = static_cast<std::size_t>(std::to_chars(p, p + 21, number).ptr - out_.data());
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::unsigned_integer(std::uint64_t number) {
  char* p = room(24);
  if (comma_) *p++ = ',';
  len_ = static_cast<std::size_t>(std::to_chars(p, p + 21, number).ptr - out_.data());
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::number(double number) {
  separate();
  if (!std::isfinite(number)) {
    put("null");
  } else {
    // The value writer's own shortest round-trip form, so the wording is the same.
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, number);
    put(buf, static_cast<std::size_t>(end - buf));
  }
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::boolean(bool flag) {
  separate();
  put(flag ? std::string_view("true") : std::string_view("false"));
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::null() {
  separate();
  put("null");
  comma_ = true;
  return *this;
}

TextWriter& TextWriter::raw(std::string_view json) {
  separate();
  put(json);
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
  put(v.dump(-1, ' ', false, Value::error_handler_t::replace));
  comma_ = true;
  return *this;
}

void TextWriter::rewind(const Mark& m) {
  len_ = m.size;
  comma_ = m.comma;
  if (!m.failed) error_.clear();
}

Result<Text> TextWriter::finish() && {
  if (!error_.empty()) return fail(std::move(error_));
  out_.resize(len_);
  return Text{std::move(out_)};
}

void TextWriter::escape(std::string_view s) {
  const std::size_t first = plain_run(s, 0);
  if (first == s.size()) {  // nothing to escape: one piece between its quotes
    char* p = room(s.size() + 2);
    *p = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    len_ += s.size() + 2;
    return;
  }
  const std::size_t start = len_;
  put('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // The longest run copied as it is: plain bytes and well-formed UTF-8 sequences.
    std::size_t run = i == 0 ? first : plain_run(s, i);
    while (run < s.size()) {
      const auto b = static_cast<unsigned char>(s[run]);
      if (plain(b)) {
        ++run;
      } else if (b >= 0xC2 && b <= 0xDF && run + 1 < s.size() &&
                 (static_cast<unsigned char>(s[run + 1]) & 0xC0) == 0x80) {  // two bytes, the usual accent
        run += 2;
      } else if (const std::size_t n = b >= 0x80 ? utf8_sequence(s, run) : 0) {
        run += n;
      } else {
        break;
      }
    }
    put(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {  // not UTF-8: the value writer's own handling, message or U+FFFD
      len_ = start;
      escape_slow(s);
      return;
    }
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\t': put("\\t"); break;
      case '\n': put("\\n"); break;
      case '\f': put("\\f"); break;
      case '\r': put("\\r"); break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        put(esc, sizeof esc);
      }
    }
    ++i;
  }
  put('"');
}

void TextWriter::escape_slow(std::string_view s) {
  const Value v = std::string(s);
  if (bad_ == BadUtf8::replace) {
    put(v.dump(-1, ' ', false, Value::error_handler_t::replace));
    return;
  }
  try {
    put(v.dump(-1, ' ', false, Value::error_handler_t::strict));
  } catch (const std::exception& e) {
    if (error_.empty()) error_ = std::string("JSON error: ") + e.what();
    put("null");
  }
}

}  // namespace pm::json
