/*
 * Supplies real time from the standard clocks and a hand-driven clock for tests. ManualClock keeps
 * one offset under its mutex, and both of its times are a fixed start plus that offset, so they
 * move together. A sleeper blocks until another thread's advance() carries the offset to its
 * deadline.
 */
#include "core/time/clock.hpp"

#include <thread>

namespace pm::time {

long long Clock::unix_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
}

namespace {
class SystemClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

Clock& system_clock() {
  // Never destroyed: detached threads may still sleep on it while the process exits.
  static SystemClock* const clock = new SystemClock;
  return *clock;
}

ManualClock::ManualClock(WallTime wall_start) : wall_start_(wall_start) {}

SteadyTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return steady_start_ + offset_;
}

WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_start_ + std::chrono::duration_cast<WallTime::duration>(offset_);
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  const auto deadline = offset_ + duration;
  // Counted under the same lock that wait() releases, so a test that sees this sleeper in
  // sleepers() can advance without its wake-up being lost.
  ++sleepers_;
  changed_.notify_all();
  // The condition is checked before blocking, so a zero duration returns at once. A sleep of 3 s
  // begun at offset 2 s stays blocked through an advance of 1 s and ends at 5 s.
  changed_.wait(lock, [&] { return offset_ >= deadline; });
  --sleepers_;
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  {
    std::lock_guard lock(mutex_);
    offset_ += duration;
  }
  changed_.notify_all();
}

int ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace pm::time
