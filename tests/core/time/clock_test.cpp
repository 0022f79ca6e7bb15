#include "core/time/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pm::time {
namespace {

TEST(ManualClock, SleepersWakeOnlyWhenTimeIsAdvancedPastTheirDeadline) {
  ManualClock clock;
  const auto start = clock.now();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleep_for(std::chrono::seconds(180));
    woke = true;
  });
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(std::chrono::seconds(179));
  EXPECT_FALSE(woke.load());
  clock.advance(std::chrono::seconds(1));
  sleeper.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(180));
}

TEST(ManualClock, WallTimeMovesWithSteadyTime) {
  ManualClock clock;
  const auto ms = clock.unix_ms();
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.unix_ms() - ms, 1500);
}

}  // namespace
}  // namespace pm::time
