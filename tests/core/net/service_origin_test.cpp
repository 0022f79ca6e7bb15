// One service origin for every call to the maker's web service.
#include "core/net/service_origin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pm::net {
namespace {

// Both arguments are cleaned before they are compared, then must match as a whole: an added path,
// a longer host or another scheme is a different origin. An empty origin matches nothing, not even
// itself, and "///" cleans down to empty.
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
  const std::string built = service_origin();
  use_service_origin("http://127.0.0.1:4555");
  EXPECT_TRUE(is_service_origin("http://127.0.0.1:4555/"));
  // The built-in origin may be empty, and an empty base is never a match, so a real address is
  // used in its place.
  EXPECT_FALSE(is_service_origin(built.empty() ? "https://x.test" : built));
  use_service_origin(std::nullopt);
  EXPECT_EQ(service_origin(), built);
}


// The development service's origin from the environment: a bare origin becomes the service
// origin and the page's override; anything else is refused and changes nothing.
TEST(ServiceOrigin, TheEnvironmentsOriginIsTakenOnlyWhenBare) {
  struct Case {
    const char* value;
    bool taken;
  };
  for (const Case c : {Case{"http://127.0.0.1:41234", true}, Case{"http://[::1]:3001/", true}, Case{"https://dev.example", true},
                       Case{"http://127.0.0.1:1/api", false}, Case{"http://x\"><script>", false}, Case{"file:///etc", false},
                       Case{"http://:80", false}}) {
    // Clears what an earlier case left behind, so each result comes from this value alone.
    use_service_origin(std::nullopt);
    ::setenv("PELLMORA_TEST_SERVICE_ORIGIN", c.value, 1);
    apply_service_origin_from_environment();
#ifdef PELLMORA_RELEASE_BUILD
    // Release builds ignore the variable, even for values that would otherwise be taken.
    EXPECT_EQ(service_origin_override(), std::nullopt) << c.value;
#else
    if (c.taken) {
      // The override holds the cleaned form, so a trailing slash in the variable does not reach
      // it.
      EXPECT_EQ(service_origin_override(), cleaned_service_url(c.value)) << c.value;
      EXPECT_EQ(service_origin(), cleaned_service_url(c.value)) << c.value;
    } else {
      EXPECT_NE(service_origin(), c.value) << c.value;
    }
#endif
  }
  ::unsetenv("PELLMORA_TEST_SERVICE_ORIGIN");
  // The origin is shared by the whole process, so later tests need it put back.
  use_service_origin(std::nullopt);
}

}  // namespace
}  // namespace pm::net
