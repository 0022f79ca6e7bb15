#pragma once
// Tables of reader cases: JSON text in, "ok " plus the value written back compactly, or the
// reader's reason, out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace pm::records::testing {

// The text is parsed keeping repeated members, so that the records can refuse them.
inline json::Value parse_keep(std::string_view text) {
  return json::parse(text, {.duplicates = json::Duplicates::Keep});
}

// Every record read is written both ways, as a value and straight as text: the same bytes.
template <class T>
std::string outcome(std::string_view text) {
  try {
    const T record = json::read<T>(parse_keep(text));
    const std::string written = json::to_compact(json::write(record));
    EXPECT_EQ(json::to_compact(record), written);
    return "ok " + written;
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// The reason a call throws, or "ok" when it returns.
template <class F>
std::string reason_of(F&& call) {
  try {
    call();
    return "ok";
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

struct Case {
  std::string input;
  std::string want;
};

template <class T>
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome<T>(c.input), c.want);
  }
}

}  // namespace pm::records::testing
