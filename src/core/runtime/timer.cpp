/*
 * Keeps delayed tasks in a map sorted by deadline and lets one thread sleep until the first is
 * due. That thread takes the entry out and hands it to post_. queue_ and deadlines_ hold the same
 * ids and change together under mutex_, and changed_ wakes the thread for a new entry or a stop.
 */
#include "core/runtime/timer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace pm::runtime {

Timer::Timer(Post post) : post_(std::move(post)) {
  thread_ = std::thread([this] { loop(); });
}

Timer::~Timer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
}

Timer::TimerId Timer::after(std::chrono::nanoseconds delay, Task task) {
  // A negative delay counts as zero: -5 ms gives a deadline of now.
  const Deadline deadline = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    queue_.emplace(std::make_pair(deadline, id), std::move(task));
    deadlines_.emplace(id, deadline);
  }
  // The new entry may be due before the one the thread sleeps for, say in 1 s instead of 10 s.
  changed_.notify_all();
  return id;
}

bool Timer::cancel(TimerId id) {
  Task dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto it = deadlines_.find(id);
  if (it == deadlines_.end()) return false;
  auto entry = queue_.find({it->second, id});
  if (entry != queue_.end()) {
    dropped = std::move(entry->second);
    queue_.erase(entry);
  }
  deadlines_.erase(it);
  return true;
}

std::size_t Timer::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Timer::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto first = queue_.begin();
    if (std::chrono::steady_clock::now() < first->first.first) {
      // Any wake goes back to the top, since the first entry may have been cancelled or overtaken
      // meanwhile.
      changed_.wait_until(lock, first->first.first);
      continue;
    }
    Task task = std::move(first->second);
    deadlines_.erase(first->first.second);
    queue_.erase(first);
    // post_ runs unlocked so that it may call after() or cancel(), which take mutex_.
    lock.unlock();
    try {
      post_(std::move(task));
    } catch (const std::exception& e) {
      // The runtime no longer accepts tasks (shut down): the entry is dropped.
      fmt::print(stderr, "pellmora: a timer task was not posted: {}\n", e.what());
    } catch (...) {
    }
    lock.lock();
  }
}

}  // namespace pm::runtime
