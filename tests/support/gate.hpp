#pragma once
// A gate that threads wait behind until the test opens it; the wait is bounded, so a thread
// that is never let through fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pm::test {

class Gate {
 public:
  explicit Gate(std::chrono::milliseconds bound = std::chrono::seconds(30)) : bound_(bound) {}
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // True once open; false when the bound passed first.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound_, [&] { return open_; });
  }

 private:
  std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace pm::test
