// One service origin for every call to the maker's web service.
#include "cloud/service_origin.hpp"

#include <gtest/gtest.h>

namespace pm::cloud {
namespace {

// Checks that a base counts as the service only if it equals the origin as a whole once trimmed,
// so a path, a longer host name or another scheme fails, and two empty texts do not match. The
// origin itself can be replaced and restored.
TEST(ServiceOrigin, ABaseMatchesOnlyItsOriginOnceBlanksAndTrailingSlashesAreGone) {
  struct Case {
    const char* base;
    const char* origin;
    bool same;
  };
  const Case cases[] = {
      {"https://api.example.org", "https://api.example.org", true},
      {" https://api.example.org// ", "https://api.example.org/", true},
      {"https://api.example.org/v2", "https://api.example.org", false},
      {"https://api.example.org.evil.test", "https://api.example.org", false},
      {"http://api.example.org", "https://api.example.org", false},
      {"", "", false},
      {"///", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_service_origin(c.base, c.origin), c.same) << c.base << " vs " << c.origin;
}

TEST(ServiceOrigin, AReplacementHoldsUntilItIsWithdrawn) {
  // Kept for the last check, since the replacement is state shared by the process.
  const std::string built = service_origin();
  use_service_origin("http://127.0.0.1:4555");
  EXPECT_TRUE(is_service_origin("http://127.0.0.1:4555/"));
  // If the built-in origin is empty, another address takes its place.
  EXPECT_FALSE(is_service_origin(built.empty() ? "https://x.test" : built));
  use_service_origin(std::nullopt);
  EXPECT_EQ(service_origin(), built);
}

}  // namespace
}  // namespace pm::cloud
