// A pending report claimed by another process (a console sending it) is neither sent nor swept here.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "system/pending_reports.hpp"
#include "support/temp_dir.hpp"

namespace pm::system {
namespace {

TEST(ReportClaim, HoldsAgainstAnotherProcessUntilItEnds) {
  test::TempDir dir;
  const auto report = dir / "report";
  std::filesystem::create_directory(report);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {  // the other process: claims the report and keeps it
    auto claim = claim_pending_report(report);
    const char c = claim ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(claim_pending_report(report).has_value()) << "already being sent elsewhere";
  EXPECT_TRUE(is_report_busy(report));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_FALSE(is_report_busy(report)) << "a dead holder releases it";
  {
    auto claim = claim_pending_report(report);
    ASSERT_TRUE(claim.has_value());
    EXPECT_TRUE(is_report_busy(report));
    EXPECT_FALSE(claim_pending_report(report).has_value()) << "nor twice in one process";
  }
  EXPECT_FALSE(is_report_busy(report));
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace pm::system
