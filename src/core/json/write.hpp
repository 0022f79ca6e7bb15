#pragma once
// JSON text writers. Neither throws: bytes of a text that are not UTF-8 are written as U+FFFD.
#include <string>

#include "core/json/read.hpp"  // write(const T&): typed values to a Value
#include "core/json/value.hpp"

namespace pm::json {

// One line, no blanks: {"a":1,"b":[true,null]}
std::string to_compact(const Value& value);

// Two blanks per level, every member and element on its own line, ": " after a key, {} and []
// for empty containers, no line break after the last bracket.
std::string to_pretty(const Value& value);

}  // namespace pm::json
