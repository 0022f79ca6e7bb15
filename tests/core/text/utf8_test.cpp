#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

namespace pm::text {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE", true, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                // overlong
      {"\xED\xA0\x80", false, r + r + r},        // surrogate
      {"\xE2\x82", false, r},                    // truncated sequence: one replacement
      {"\xE2\x82" "A", false, r + "A"},
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace pm::text
