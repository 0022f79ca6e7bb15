#pragma once
// Typed readers and writers of JSON values. A reader accepts exactly the JSON its type stands
// for; anything else throws ReadError whose what() is the whole reason, worded as the page
// expects it: "invalid type: integer `5`, expected a string", "invalid value: integer `-1`,
// expected u32", "invalid length 1, expected a tuple of size 2", "missing field `code`", ...
//
//   read<T>(value)   one of: std::string, bool, the integers of 8 to 64 bits, double, float,
//                    Value (anything), std::optional<U> (null is none), std::vector<U>,
//                    std::pair<A, B> (an array of exactly two), std::map<std::string, U> (an
//                    object), and every record with a RecordOf<T> table (record.hpp).
//   write(x)         the same types back to a Value.
//   write_into(w, x) the same types straight into a TextWriter, as to_compact(write(x)) would
//                    write them, without building the value.
//
// Other types join by specialising Codec<T> with static read/write/expected, and write_text
// when they are written often (without it, write_into writes the type's Value).
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"

namespace pm::json {

class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A channel argument that is a string of another form. Its text is a whole answer, never put
// behind the argument-error prefix, hence not a ReadError.
class ChannelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a reason names the value it refuses: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_found(const Value& value);

// Shortest text that reads back as `d`, with ".0" on integral values and exponent notation
// for very large or small magnitudes: 1.0, 1.5, 100000.0, 0.001, 1e16, 1e300, 1.5e-7.
std::string format_float(double d);

// `s` in double quotes with \" \\ \n \r \t \0 escaped and other unprintable characters written
// \u{1f}.
std::string debug_quoted(std::string_view s);

// The texts of the reasons.
namespace msg {
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown field `x`, expected `a`" / "... expected `a` or `b`" / "... expected one of `a`,
// `b`, `c`" / "unknown field `x`, there are no fields".
std::string unknown_field(std::string_view name, const std::vector<std::string>& known);
std::string invalid_channel(std::string_view raw);
}  // namespace msg

[[noreturn]] inline void fail(std::string reason) { throw ReadError(std::move(reason)); }

// `value` with every object's repeated members folded into the first one, carrying the last
// value (what a reader of free-form JSON keeps when the text was parsed with Duplicates::Keep).
Value without_duplicate_members(const Value& value);

// "__CHANNEL__:<id>" -> id; none for any other form.
std::optional<std::uint32_t> parse_channel_id(std::string_view text);
// Throws ReadError for a value that is not a string and ChannelError for a string of another form.
std::uint32_t read_channel(const Value& value);

// ---------------------------------------------------------------------------------------------

template <class T>
struct Codec {};  // specialised below, by record.hpp for records, and by other modules

template <class T>
struct RecordOf {};  // a record specialises it with `static const Record<T>& table()`

template <class T>
concept Readable = requires(const Value& v) {
  { Codec<T>::read(v) } -> std::same_as<T>;
};
template <class T>
concept Writable = requires(const T& t) {
  { Codec<T>::write(t) } -> std::same_as<Value>;
};
template <class T>
concept HasRecord = requires { RecordOf<T>::table(); };

template <Readable T>
T read(const Value& value) {
  return Codec<T>::read(value);
}

template <Writable T>
Value write(const T& x) {
  return Codec<T>::write(x);
}

template <Writable T>
void write_into(TextWriter& w, const T& x) {
  if constexpr (requires { Codec<T>::write_text(w, x); }) Codec<T>::write_text(w, x);
  else w.tree(Codec<T>::write(x));
}

// The <expected> part of the type's reasons: "a string", "u32", "struct PresenceTexts", ...
template <class T>
std::string expected_name() {
  return Codec<T>::expected();
}

// A record (or any readable type) from JSON text. Duplicate members are kept by the parse so
// that the record reader refuses them ("duplicate field `k`").
template <Readable T>
T read_text(std::string_view text, const ParseOptions& options = {.duplicates = Duplicates::Keep}) {
  return read<T>(parse(text, options));
}

// ---------------------------------------------------------------------------------------------

namespace detail {
template <class T>
concept CharLike = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                   std::same_as<T, char16_t> || std::same_as<T, char32_t>;
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !CharLike<T>;
}  // namespace detail

template <>
struct Codec<std::string> {
  static std::string read(const Value& v) {
    if (!v.is_string()) fail(msg::invalid_type(v, expected()));
    return v.get_ref<const std::string&>();
  }
  static Value write(const std::string& s) { return Value(s); }
  static void write_text(TextWriter& w, const std::string& s) { w.string(s); }
  static std::string expected() { return "a string"; }
};

template <>
struct Codec<bool> {
  static bool read(const Value& v) {
    if (!v.is_boolean()) fail(msg::invalid_type(v, expected()));
    return v.get<bool>();
  }
  static Value write(bool b) { return Value(b); }
  static void write_text(TextWriter& w, bool b) { w.boolean(b); }
  static std::string expected() { return "a boolean"; }
};

template <detail::Integer I>
struct Codec<I> {
  // Integers only: a number written with a fraction or exponent is refused even when integral.
  static I read(const Value& v) {
    if (v.type() == Value::value_t::number_unsigned) {
      const auto u = v.get<std::uint64_t>();
      if (!std::in_range<I>(u)) fail(msg::invalid_value(v, expected()));
      return static_cast<I>(u);
    }
    if (v.type() == Value::value_t::number_integer) {
      const auto s = v.get<std::int64_t>();
      if (!std::in_range<I>(s)) fail(msg::invalid_value(v, expected()));
      return static_cast<I>(s);
    }
    fail(msg::invalid_type(v, expected()));
  }
  static Value write(I x) {
    if constexpr (std::is_signed_v<I>) return Value(static_cast<std::int64_t>(x));
    else return Value(static_cast<std::uint64_t>(x));
  }
  static void write_text(TextWriter& w, I x) {
    if constexpr (std::is_signed_v<I>) w.integer(static_cast<std::int64_t>(x));
    else w.unsigned_integer(static_cast<std::uint64_t>(x));
  }
  static std::string expected() {
    return (std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8);
  }
};

template <>
struct Codec<double> {
  static double read(const Value& v) {
    if (!v.is_number()) fail(msg::invalid_type(v, expected()));
    return v.get<double>();
  }
  static Value write(double d) { return Value(d); }
  static void write_text(TextWriter& w, double d) { w.number(d); }
  static std::string expected() { return "f64"; }
};

template <>
struct Codec<float> {
  static float read(const Value& v) {
    if (!v.is_number()) fail(msg::invalid_type(v, expected()));
    return static_cast<float>(v.get<double>());
  }
  static Value write(float f) { return Value(static_cast<double>(f)); }
  static void write_text(TextWriter& w, float f) { w.number(static_cast<double>(f)); }
  static std::string expected() { return "f32"; }
};

template <>
struct Codec<Value> {
  static Value read(const Value& v) { return without_duplicate_members(v); }
  static Value write(const Value& v) { return v; }
  static void write_text(TextWriter& w, const Value& v) { w.tree(v); }
  static std::string expected() { return "any valid JSON value"; }
};

template <class U>
struct Codec<std::optional<U>> {
  static std::optional<U> read(const Value& v)
    requires Readable<U>
  {
    if (v.is_null()) return std::nullopt;
    return Codec<U>::read(v);
  }
  static Value write(const std::optional<U>& o)
    requires Writable<U>
  {
    return o ? Codec<U>::write(*o) : Value(nullptr);
  }
  static void write_text(TextWriter& w, const std::optional<U>& o)
    requires Writable<U>
  {
    if (o) write_into(w, *o);
    else w.null();
  }
  static std::string expected() { return Codec<U>::expected(); }
};

template <class U>
struct Codec<std::vector<U>> {
  static std::vector<U> read(const Value& v)
    requires Readable<U>
  {
    if (!v.is_array()) fail(msg::invalid_type(v, expected()));
    const auto& arr = v.get_ref<const Value::array_t&>();
    std::vector<U> out;
    out.reserve(arr.size());
    for (const auto& e : arr) out.push_back(Codec<U>::read(e));
    return out;
  }
  static Value write(const std::vector<U>& xs)
    requires Writable<U>
  {
    Value out(Value::value_t::array);
    auto& arr = out.get_ref<Value::array_t&>();
    arr.reserve(xs.size());
    for (const auto& x : xs) arr.push_back(Codec<U>::write(x));
    return out;
  }
  static void write_text(TextWriter& w, const std::vector<U>& xs)
    requires Writable<U>
  {
    w.begin_array();
    for (const auto& x : xs) write_into(w, x);
    w.end_array();
  }
  static std::string expected() { return "a sequence"; }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  // Elements are read in order; a missing one is a length error naming its position, extra
  // ones a length error naming the array's length once both were read.
  static std::pair<A, B> read(const Value& v)
    requires(Readable<A> && Readable<B>)
  {
    if (!v.is_array()) fail(msg::invalid_type(v, expected()));
    const auto& arr = v.get_ref<const Value::array_t&>();
    if (arr.empty()) fail(msg::invalid_length(0, expected()));
    A first = Codec<A>::read(arr[0]);
    if (arr.size() < 2) fail(msg::invalid_length(1, expected()));
    B second = Codec<B>::read(arr[1]);
    if (arr.size() > 2) fail(msg::invalid_length(arr.size(), "fewer elements in array"));
    return {std::move(first), std::move(second)};
  }
  static Value write(const std::pair<A, B>& p)
    requires(Writable<A> && Writable<B>)
  {
    Value out(Value::value_t::array);
    out.push_back(Codec<A>::write(p.first));
    out.push_back(Codec<B>::write(p.second));
    return out;
  }
  static void write_text(TextWriter& w, const std::pair<A, B>& p)
    requires(Writable<A> && Writable<B>)
  {
    w.begin_array();
    write_into(w, p.first);
    write_into(w, p.second);
    w.end_array();
  }
  static std::string expected() { return "a tuple of size 2"; }
};

template <class U>
struct Codec<std::map<std::string, U>> {
  // An object only; a key given twice keeps its last value.
  static std::map<std::string, U> read(const Value& v)
    requires Readable<U>
  {
    if (!v.is_object()) fail(msg::invalid_type(v, expected()));
    std::map<std::string, U> out;
    for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) out.insert_or_assign(k, Codec<U>::read(e));
    return out;
  }
  static Value write(const std::map<std::string, U>& m)
    requires Writable<U>
  {
    Value out(Value::value_t::object);
    auto& members = static_cast<Value::object_t::Container&>(out.get_ref<Value::object_t&>());
    members.reserve(m.size());
    for (const auto& [k, x] : m) members.emplace_back(k, Codec<U>::write(x));
    return out;
  }
  static void write_text(TextWriter& w, const std::map<std::string, U>& m)
    requires Writable<U>
  {
    w.begin_object();
    for (const auto& [k, x] : m) {
      w.key(k);
      write_into(w, x);
    }
    w.end_object();
  }
  static std::string expected() { return "a map"; }
};

// Records: the table in RecordOf<T> does the work (record.hpp).
template <HasRecord T>
struct Codec<T> {
  static T read(const Value& v) { return RecordOf<T>::table().read(v); }
  static Value write(const T& x) { return RecordOf<T>::table().write(x); }
  static void write_text(TextWriter& w, const T& x) { RecordOf<T>::table().write_text(w, x); }
  static std::string expected() { return RecordOf<T>::table().expected(); }
};

}  // namespace pm::json
