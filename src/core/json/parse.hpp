#pragma once
// Strict JSON text reader: exactly one value with only JSON white space around it, well-formed
// UTF-8, a bounded nesting depth, integers kept apart from numbers with a fraction or exponent.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace pm::json {

// What happens to an object member whose key was already seen in the same object.
enum class Duplicates {
  LastWins,  // the member keeps its first place and takes the last value
  Keep,      // both members stay, in order, so that a record reader can refuse the duplicate
};

struct ParseOptions {
  Duplicates duplicates = Duplicates::LastWins;
  // Arrays and objects may nest this many levels deep; one more is an error.
  std::size_t max_depth = 128;
};

class ParseError : public std::runtime_error {
 public:
  ParseError(std::string reason, std::size_t offset, std::size_t line, std::size_t column);

  // The cause without the position ("syntax error while parsing value - invalid literal; ...").
  const std::string& reason() const { return reason_; }
  // Byte offset of the offending byte, and its 1-based line and column (columns count bytes).
  std::size_t offset() const { return offset_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

 private:
  std::string reason_;
  std::size_t offset_, line_, column_;
};

// Throws ParseError; what() is "JSON parse error at line L, column C: <reason>".
Value parse(std::string_view text, const ParseOptions& options = {});

// As parse, without throwing: none on failure, with the message in *error when given.
std::optional<Value> try_parse(std::string_view text, std::string* error = nullptr,
                               const ParseOptions& options = {});

}  // namespace pm::json
