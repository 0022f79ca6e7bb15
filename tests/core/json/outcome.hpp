#pragma once
// Runs a typed reader on JSON text and tells what came of it in one comparable string: "ok "
// followed by the value written back compactly, or the reader's reason.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace pm::json::testing {

// The value read is written both ways, as a value and straight as text: the same bytes.
template <class T>
std::string outcome_of(const Value& value) {
  try {
    const T x = read<T>(value);
    const std::string written = to_compact(write(x));
    EXPECT_EQ(to_compact(x), written);
    return "ok " + written;
  } catch (const ReadError& e) {
    return e.what();
  }
}

// The text is parsed keeping repeated members, so that records can refuse them.
template <class T>
std::string outcome(std::string_view text) {
  return outcome_of<T>(parse(text, {.duplicates = Duplicates::Keep}));
}

}  // namespace pm::json::testing
