#pragma once
// Where one invocation's answer lands for a thread that waits for it (a bridge connection, a
// console). The waiter first looks out for the answer for a short while, so a quick command is
// answered without a sleeping thread being woken, which costs more than the command itself; then
// it sleeps, and only then does the answer wake it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/invocation.hpp"

namespace pm::shell {

class AnswerSlot {
 public:
  // How long wait_for looks out before it sleeps.
  static constexpr std::chrono::microseconds kLookout{50};

  // Keeps the first answer; later ones are dropped. Any thread.
  void set(Answer answer);
  // True once an answer is there; waits at most `limit` for it (the look-out included).
  bool wait_for(std::chrono::nanoseconds limit);
  // The answer, once wait_for said it is there (the waiting thread only).
  Answer& answer() { return *answer_; }

 private:
  enum : int { kEmpty, kSetting, kSet };
  std::atomic<int> state_{kEmpty};
  std::atomic<bool> sleeping_{false};  // the waiter sleeps (or is about to): set must wake it
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

}  // namespace pm::shell
