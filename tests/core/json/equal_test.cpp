/*
 * Compares pairs of parsed JSON texts for equality: the order of members does not matter, the
 * order of array elements does, and an integer never equals a fraction.
 */
#include "core/json/equal.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace pm::json {
namespace {

TEST(DeepEqual, MembersInAnyOrderNumbersByKind) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // -1 and 18446744073709551615 have the same 64 bits, so a comparison of raw bits would wrongly
  // match them. A null member is not the same as a missing one.
  const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"-1", "18446744073709551615", false},
      {"5", "5", true},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":null})", "{}", false},
      {R"({"a":{"x":1,"y":2.5}})", R"({"a":{"y":2.5,"x":1}})", true},
      {R"({"a":{"x":1}})", R"({"a":{"x":1.0}})", false},
      {R"("1")", "1", false},
      {"null", "null", true},
      {"true", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_equal(parse(c.a), parse(c.b)), c.equal) << c.a << " vs " << c.b;
    // Asked both ways round, since a comparison that walks only the left side's members would miss
    // extra ones on the right.
    EXPECT_EQ(deep_equal(parse(c.b), parse(c.a)), c.equal) << c.b << " vs " << c.a;
  }
  // Unsigned and signed integers of one value are one integer.
  EXPECT_TRUE(deep_equal(Value(std::uint64_t{7}), Value(std::int64_t{7})));
}

}  // namespace
}  // namespace pm::json
