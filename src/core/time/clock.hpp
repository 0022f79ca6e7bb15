#pragma once
// Time as the application sees it. Code that waits or measures takes a Clock so that tests can
// drive time by hand instead of sleeping through real limits.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pm::time {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

  // Milliseconds since 1970 of wall_now().
  long long unix_ms() const;
};

// The real clocks.
Clock& system_clock();

// A clock that moves only when a test advances it; sleepers wake when their deadline passes.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall_start = WallTime{} + std::chrono::hours(24 * 365 * 56));
  SteadyTime now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  void advance(std::chrono::nanoseconds duration);
  // Number of threads currently blocked in sleep_for (lets a test wait until a loop parks).
  int sleepers() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::nanoseconds offset_{0};
  SteadyTime steady_start_ = std::chrono::steady_clock::time_point{};
  WallTime wall_start_;
  int sleepers_ = 0;
};

}  // namespace pm::time
