// The pre-run flags, through the real executable.
#include <gtest/gtest.h>

#include "app/entry.hpp"
#include "app/support_binaries.hpp"

namespace pm::app {
namespace {

TEST(PreRunFlags, OnlyAnExactFirstArgumentEndsTheProcessWithStatusTen) {
  struct Case {
    std::vector<const char*> argv;
    bool matches;
  };
  const Case cases[] = {
      {{"pellmora", "--check-screen-recording"}, true},
      {{"pellmora", "--request-screen-recording"}, true},
      {{"pellmora", "--check-screen-recording", "more"}, true},
      {{"pellmora", "x", "--check-screen-recording"}, false},
      {{"pellmora", "--Check-Screen-Recording"}, false},
      {{"pellmora", "--check-screen-recording=1"}, false},
      {{"pellmora", "--check-screen-recording "}, false},
      {{"pellmora"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_pre_run_flag(static_cast<int>(c.argv.size()), c.argv.data()), c.matches) << c.argv.back();
}

TEST(PreRunFlags, TheExecutableExitsTenAndPrintsNothing) {
  for (const char* flag : {"--check-screen-recording", "--request-screen-recording"}) {
    const auto r = test::run_binary("pellmora", {flag});
    EXPECT_EQ(r.status.code(), 10) << flag;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace pm::app
