// The slot a waiting thread reads its answer from: the first answer is kept, an answer given
// while the waiter looks out or after it went to sleep is seen, and a wait without one ends.
#include "shell/answer_slot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace pm::shell {
namespace {

using namespace std::chrono_literals;

TEST(AnswerSlot, KeepsTheFirstAnswerAndEndsAWaitWithoutOne) {
  AnswerSlot empty;
  EXPECT_FALSE(empty.wait_for(0ns));

  AnswerSlot slot;
  slot.set(Answer::success("first"));
  slot.set(Answer::error("second"));
  ASSERT_TRUE(slot.wait_for(0ns));
  EXPECT_TRUE(slot.answer().ok);
  EXPECT_EQ(slot.answer().json, "\"first\"");
}

// Answers from another thread, at once (taken during the look-out) and once the waiter must
// have gone to sleep (the look-out long over): both end the wait with the answer.
TEST(AnswerSlot, AnAnswerFromAnotherThreadEndsTheWaitLookingOutOrAsleep) {
  for (const auto delay : {0ms, 20ms}) {
    for (int round = 0; round < 50; ++round) {
      AnswerSlot slot;
      std::thread answerer([&] {
        if (delay > 0ms) std::this_thread::sleep_for(delay);
        slot.set(Answer::success(round));
      });
      const bool answered = slot.wait_for(60s);
      answerer.join();
      ASSERT_TRUE(answered) << "delay " << delay.count() << " ms, round " << round;
      EXPECT_EQ(slot.answer().json, std::to_string(round));
      if (delay > 0ms && round >= 2) break;  // a few sleeping rounds are enough
    }
  }
}

}  // namespace
}  // namespace pm::shell
