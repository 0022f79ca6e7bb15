/*
 * Checks that a Capture records what the logging calls send, that records below the current level
 * are dropped, and that writing from several threads loses none. A Capture is created before the
 * first call it must see.
 */
#include "core/log/log.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pm::log {
namespace {

TEST(Log, CaptureSeesRecordsWithTargetsAndLevelFilter) {
  Capture capture;
  warn("app_lib::data::settings", "⚠️ Réglages illisibles : {}", "x");
  info("app_lib", "✅ prêt");
  debug("app_lib", "dropped at the default level");
  const auto recs = capture.records();
  // Stops here on a wrong count, as the lines below index the records.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].target, "app_lib::data::settings");
  EXPECT_EQ(recs[0].level, Level::Warn);
  EXPECT_EQ(recs[0].message, "⚠️ Réglages illisibles : x");
  EXPECT_TRUE(capture.contains("✅ prêt"));
  EXPECT_EQ(capture.messages(Level::Warn), std::vector<std::string>{"⚠️ Réglages illisibles : x"});
}

TEST(Log, LineFormatCarriesTargetAndLevel) {
  const auto line = format_line({Level::Warn, "app_lib::bot", "⚠️ hello"});
  EXPECT_NE(line.find("[app_lib::bot][WARN] ⚠️ hello"), std::string::npos) << line;
  EXPECT_EQ(line[0], '[');
}

TEST(Log, ConcurrentWritersLoseNothing) {
  Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) info("t", "line {}", i);
    });
  for (auto& t : threads) t.join();
  // 8 threads times 200 lines, counted only after all have been joined.
  EXPECT_EQ(capture.records().size(), 1600u);
}

}  // namespace
}  // namespace pm::log
