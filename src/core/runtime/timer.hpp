#pragma once
// Timers of the async run time: a deadline queue served by one thread. When an entry's deadline
// passes, its task is handed to `post` (the runtime posts it to its workers), never run on the
// timer thread itself, so a pending delay holds no worker and a slow task delays no other timer.
//
// Entries with the same deadline are posted in the order they were added. Destroying the timer
// stops its thread; entries still pending are dropped without running.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace pm::runtime {

class Timer {
 public:
  using Task = std::function<void()>;
  using Post = std::function<void(Task)>;
  using TimerId = std::uint64_t;

  explicit Timer(Post post);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Posts `task` once `delay` has passed (at once for zero or a negative delay).
  TimerId after(std::chrono::nanoseconds delay, Task task);
  // Takes a pending entry out; false when it was already posted or is unknown.
  bool cancel(TimerId id);
  std::size_t pending() const;

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  void loop();

  Post post_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Ordered by deadline, then by id (the order of addition).
  std::map<std::pair<Deadline, TimerId>, Task> queue_;
  std::map<TimerId, Deadline> deadlines_;
  TimerId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pm::runtime
