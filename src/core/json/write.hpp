#pragma once
// JSON text writers. Neither throws: bytes of a text that are not UTF-8 are written as U+FFFD.
#include <string>
#include <type_traits>
#include <utility>

#include "core/json/read.hpp"  // write(const T&), write_into(w, x): typed values
#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"

namespace pm::json {

// One line, no blanks: {"a":1,"b":[true,null]}
std::string to_compact(const Value& value);

// The same text for a typed value (a record, a list of them, ...), written without building
// its Value.
template <Writable T>
  requires(!std::is_same_v<T, Value>)
std::string to_compact(const T& x) {
  TextWriter w(TextWriter::BadUtf8::replace);
  write_into(w, x);
  auto text = std::move(w).finish();  // replacing bad bytes never fails
  return std::move(text->json);
}

// Two blanks per level, every member and element on its own line, ": " after a key, {} and []
// for empty containers, no line break after the last bracket.
std::string to_pretty(const Value& value);

}  // namespace pm::json
