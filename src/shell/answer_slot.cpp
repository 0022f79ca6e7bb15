#include "shell/answer_slot.hpp"

#include <algorithm>
#include <thread>

#include "core/runtime/cpu_pause.hpp"

namespace pm::shell {

void AnswerSlot::set(Answer answer) {
  int expected = kEmpty;
  if (!state_.compare_exchange_strong(expected, kSetting)) return;
  answer_ = std::move(answer);
  state_.store(kSet);
  // The waiter marks itself sleeping before it checks the state under the lock, so either it
  // sees kSet there or this sees it sleeping and wakes it.
  if (sleeping_.load()) {
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  }
}

bool AnswerSlot::wait_for(std::chrono::nanoseconds limit) {
  limit = std::min<std::chrono::nanoseconds>(limit, std::chrono::hours(24 * 365));
  const auto start = std::chrono::steady_clock::now();
  const auto lookout_end = start + std::min<std::chrono::nanoseconds>(kLookout, limit);
  while (state_.load(std::memory_order_acquire) != kSet) {
    if (std::chrono::steady_clock::now() >= lookout_end) break;
    runtime::cpu_pause();
  }
  if (state_.load(std::memory_order_acquire) == kSet) return true;
  std::unique_lock lock(mutex_);
  sleeping_.store(true);
  return cv_.wait_until(lock, start + limit, [&] { return state_.load() == kSet; });
}

}  // namespace pm::shell
