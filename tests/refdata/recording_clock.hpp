#pragma once
// A clock whose pauses return at once and are recorded, so retry schedules are checked without
// waiting through them.
#include <chrono>
#include <mutex>
#include <vector>

#include "core/time/clock.hpp"

namespace pm::test {

class RecordingClock final : public time::Clock {
 public:
  time::SteadyTime now() const override { return time::system_clock().now(); }
  time::WallTime wall_now() const override { return time::system_clock().wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace pm::test
