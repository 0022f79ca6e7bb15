/*
 * Builds the reason texts for refused values, folds repeated object members and reads channel ids.
 * A refused value goes through describe_found, which renders floats with format_float and strings
 * with debug_quoted, and the msg functions wrap the result in a sentence. Those functions return
 * text and leave throwing to their callers; read_channel throws by itself when the string has the
 * wrong form. No state is kept between calls.
 */
#include "core/json/read.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/text/utf8.hpp"

namespace pm::json {
namespace {

// Characters a debug rendering writes as \u{..}: controls, separators, format characters,
// private use, and the common combining marks (a close approximation of the usual
// "printable" and "grapheme extend" tables).
bool needs_unicode_escape(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  // Both ends of a range are included. The plain space U+0020 falls between the first two ranges
  // and stays as it is, while the no-break space U+00A0 is escaped.
  static constexpr Range ranges[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x300, 0x36F},
      {0x483, 0x489},     {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x1AB0, 0x1AFF},
      {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
      {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xE0000, 0xE0FFF},
      {0xF0000, 0x10FFFF},
  };
  for (const auto& r : ranges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

// Decodes one code point of well-formed UTF-8 at s[i], advancing i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // There are no bounds checks: a sequence cut short would be read past its end, so callers must
  // pass repaired text, as debug_quoted does.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A9, 0xC3 gives 3, and 3 << 6 combined with 0x29 gives U+00E9.
  char32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n;
  return cp;
}

// Looks at every depth: an object's own keys first, then the values of its members.
bool has_duplicates(const Value& v) {
  if (v.is_array()) {
    for (const auto& e : v.get_ref<const Value::array_t&>())
      if (has_duplicates(e)) return true;
    return false;
  }
  if (!v.is_object()) return false;
  const auto& members = static_cast<const Value::object_t::Container&>(v.get_ref<const Value::object_t&>());
  // Small objects are compared pair by pair, which needs no allocation; larger ones use a hash set
  // to avoid quadratic time.
  if (members.size() <= 16) {
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (members[i].first == members[j].first) return true;
  } else {
    // The views borrow the keys held by `members`, which stays unchanged while the set lives.
    std::unordered_set<std::string_view> keys;
    for (const auto& m : members)
      if (!keys.insert(m.first).second) return true;
  }
  for (const auto& m : members)
    if (has_duplicates(m.second)) return true;
  return false;
}

// Rebuilds the value with each key at its first place and with its last value: {"a":1,"b":2,"a":3}
// becomes {"a":3,"b":2}. Values are folded as well, so nested objects get the same treatment.
Value fold_duplicates(const Value& v) {
  if (v.is_array()) {
    Value out(Value::value_t::array);
    for (const auto& e : v.get_ref<const Value::array_t&>()) out.push_back(fold_duplicates(e));
    return out;
  }
  if (!v.is_object()) return v;
  Value out(Value::value_t::object);
  auto& members = static_cast<Value::object_t::Container&>(out.get_ref<Value::object_t&>());
  // Maps a key to its position in `members`. A position stays valid when appending moves the
  // elements, which a pointer would not.
  std::unordered_map<std::string, std::size_t> where;
  for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) {
    auto [it, fresh] = where.emplace(k, members.size());
    if (fresh) members.emplace_back(k, fold_duplicates(e));
    else members[it->second].second = fold_duplicates(e);
  }
  return out;
}

}  // namespace

std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Zero compares equal whatever its sign, so signbit is what tells -0.0 apart.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then laid out by magnitude.
  char buf[64];
  // The sign is dropped here and put back below, so the text starts with a digit. The shortest
  // form has at most 17 digits, a point and a short exponent, well within the buffer.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "d.ddde+XX"
  const auto e = sci.find('e');
  std::string digits(1, sci[0]);
  // A single digit has no point ("1e+00", where e is 1); otherwise the fraction starts at index 2,
  // after the point.
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading plus sign, and exp10 would stay 0.
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point
  // Number of zeros to append, or minus the number of digits after the point. 12.34 is
  // "1.234e+01": digits 1234, kk 2, k -2, so the point goes after two digits. 1.0 has digits 1, kk
  // 1, k 0 and becomes "1" plus ".0".
  const int k = kk - length;
  std::string out = std::signbit(d) ? "-" : "";
  // Plain decimal whatever the magnitude, never an exponent, with at least one decimal place.
  if (k >= 0) {  // 1234e7 -> 12340000000.0
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0) {  // 1234e-2 -> 12.34
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else {  // 1234e-6 -> 0.001234
    out += "0.";
    // 0.001234 is "1.234e-03", so kk is -2 and two zeros come before the digits.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  }
  return out;
}

std::string debug_quoted(std::string_view raw) {
  // Ill-formed input is repaired first, because next_code_point relies on well-formed UTF-8.
  const std::string s = text::to_utf8_lossy(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point(s, i);
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (needs_unicode_escape(c)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(s, start, i - start);
    }
  }
  out += '"';
  return out;
}

std::string describe_found(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned integers are fetched by their own type, so that values above the signed
    // 64-bit maximum don't print as negative.
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", format_float(v.get<double>()));
    case Value::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
  }
  return "null";
}

namespace msg {

std::string invalid_type(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string unknown_field(std::string_view name, const std::vector<std::string>& known) {
  std::string out = fmt::format("unknown field `{}`, ", name);
  switch (known.size()) {
    case 0: return out + "there are no fields";
    case 1: return out + fmt::format("expected `{}`", known[0]);
    case 2: return out + fmt::format("expected `{}` or `{}`", known[0], known[1]);
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < known.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", known[i]);
      return out;
  }
}

std::string invalid_channel(std::string_view raw) {
  return fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", raw);
}

}  // namespace msg

Value without_duplicate_members(const Value& value) {
  // The scan comes first so that a value without repeats is simply copied, not rebuilt member by
  // member.
  return has_duplicates(value) ? fold_duplicates(value) : value;
}

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = text.substr(prefix.size());
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t id = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The number must fit 32 bits and use up the rest of the text: 4294967296 is out of range and
  // "7x" stops before the x, so both give none. Leading zeros pass, so "007" gives 7.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::uint32_t read_channel(const Value& value) {
  const std::string raw = read<std::string>(value);
  // The test is on the optional, not on the number, so id 0 is accepted.
  if (auto id = parse_channel_id(raw)) return *id;
  throw ChannelError(msg::invalid_channel(raw));
}

}  // namespace pm::json
