#include "core/json/parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text/utf8.hpp"

namespace pm::json {
namespace {

using Members = Value::object_t::Container;

// Builds the value from the SAX events of nlohmann's parser, with our duplicate and depth rules.
class Builder {
 public:
  Builder(Value& root, const ParseOptions& options) : root_(root), options_(options) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(Value::number_integer_t n) {
    // Non-negative integers arrive unsigned, so a zero here was written "-0"; it is the float
    // -0.0, as in the reader whose messages we reproduce.
    if (n == 0) return put(Value(-0.0));
    return put(Value(n));
  }
  bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n)); }
  bool number_float(Value::number_float_t d, const Value::string_t&) { return put(Value(d)); }
  bool string(Value::string_t& s) { return put(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return false; }  // never produced from JSON text

  bool start_object(std::size_t) { return open(Value::value_t::object); }
  bool start_array(std::size_t) { return open(Value::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Value::string_t& k) {
    Frame& f = frames_.back();
    auto& members = static_cast<Members&>(f.value->get_ref<Value::object_t&>());
    if (options_.duplicates == Duplicates::LastWins) {
      if (Value* existing = find(f, members, k)) {
        slot_ = existing;
        return true;
      }
      if (f.index) f.index->emplace(k, members.size());
    }
    members.emplace_back(std::move(k), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_position_ = position;
    error_text_ = ex.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error_text() const { return error_text_; }

 private:
  struct Frame {
    Value* value;
    // Key -> member position, built once an object is large enough for a linear search to hurt.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };
  static constexpr std::size_t kIndexFrom = 16;

  static Value* find(Frame& f, Members& members, const std::string& k) {
    if (f.index) {
      auto it = f.index->find(k);
      return it == f.index->end() ? nullptr : &members[it->second].second;
    }
    for (auto& m : members)
      if (m.first == k) return &m.second;
    if (members.size() + 1 >= kIndexFrom) {
      f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i) f.index->emplace(members[i].first, i);
    }
    return nullptr;
  }

  // Stores `v` where the next value goes and returns where it was stored.
  Value* place(Value&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& top = *frames_.back().value;
    if (top.is_array()) {
      auto& arr = top.get_ref<Value::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::value_t type) {
    if (frames_.size() >= options_.max_depth) {
      too_deep_ = true;
      return false;
    }
    frames_.push_back(Frame{place(Value(type)), nullptr});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  Value& root_;
  const ParseOptions& options_;
  std::vector<Frame> frames_;
  Value* slot_ = nullptr;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string error_text_;
};

// Walks the bytes of `text` before `end` that lie outside string literals (the text being
// well-formed up to there), handing each to `visit` until it answers true. Answers whether the
// walk stopped inside a string.
template <class Visit>
bool walk_outside_strings(std::string_view text, std::size_t end, Visit visit) {
  bool in_string = false;
  for (std::size_t i = 0; i < end && i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (visit(i, c)) {
      break;
    }
  }
  return in_string;
}

// Offset of the bracket that opens level max_depth + 1 (the text up to it is known to be valid).
std::size_t depth_error_offset(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0, at = text.size();
  walk_outside_strings(text, text.size(), [&](std::size_t i, char c) {
    if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        at = i;
        return true;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
    return false;
  });
  return at;
}

// Whether the byte at `offset` lies inside a string literal.
bool inside_string(std::string_view text, std::size_t offset) {
  return walk_outside_strings(text, offset, [](std::size_t, char) { return false; });
}

// The cause in nlohmann's message, without its exception id and position.
std::string reason_of(const std::string& what) {
  std::string_view s = what;
  if (s.starts_with("[json.exception.")) {
    const auto close = s.find("] ");
    if (close != std::string_view::npos) s.remove_prefix(close + 2);
  }
  if (s.starts_with("parse error")) {
    const auto colon = s.find(": ");
    if (colon != std::string_view::npos) s.remove_prefix(colon + 2);
  }
  return text::to_utf8_lossy(s);
}

ParseError make_error(std::string_view text, std::string reason, std::size_t offset) {
  const std::size_t seen = std::min(offset, text.size());
  const std::string_view before = text.substr(0, seen);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_nl = before.rfind('\n');
  const std::size_t line_start = last_nl == std::string_view::npos ? 0 : last_nl + 1;
  return ParseError(std::move(reason), offset, line, offset - line_start + 1);
}

std::optional<ParseError> run(std::string_view text, const ParseOptions& options, Value& out) {
  // nlohmann skips a leading byte order mark; JSON white space does not include it.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error(text, "byte order mark before the value", 0);
  // nlohmann's lexer takes a NUL outside a string for the end of the input, so the text would end
  // there and whatever follows would go unread. No JSON text holds a raw NUL (inside a string the
  // lexer already refuses it as a control character): an error that comes before the first NUL
  // stands, anything else is reported at the NUL.
  const std::size_t nul = text.find('\0');
  const auto nul_error = [&] {
    return make_error(text, "invalid character U+0000 (NUL); no JSON text holds a raw NUL byte", nul);
  };
  Builder builder(out, options);
  const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  if (ok) {
    if (nul != std::string_view::npos) {
      out = Value();
      return nul_error();
    }
    return std::nullopt;
  }
  if (builder.too_deep()) {
    const std::size_t at = depth_error_offset(text, options.max_depth);
    if (at > nul) return nul_error();
    return make_error(text, fmt::format("nesting deeper than {} levels", options.max_depth), at);
  }
  const std::size_t pos = builder.error_position();
  const std::size_t at = pos == 0 ? 0 : pos - 1;
  if (nul != std::string_view::npos && at >= nul && !inside_string(text, nul)) return nul_error();
  return make_error(text, reason_of(builder.error_text()), at);
}

}  // namespace

ParseError::ParseError(std::string reason, std::size_t offset, std::size_t line, std::size_t column)
    : std::runtime_error(fmt::format("JSON parse error at line {}, column {}: {}", line, column, reason)),
      reason_(std::move(reason)),
      offset_(offset),
      line_(line),
      column_(column) {}

Value parse(std::string_view text, const ParseOptions& options) {
  Value out;
  if (auto err = run(text, options, out)) throw std::move(*err);
  return out;
}

std::optional<Value> try_parse(std::string_view text, std::string* error, const ParseOptions& options) {
  Value out;
  if (auto err = run(text, options, out)) {
    if (error) *error = err->what();
    return std::nullopt;
  }
  return out;
}

}  // namespace pm::json
