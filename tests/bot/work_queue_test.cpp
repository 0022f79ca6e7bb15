// The store queue of a bot run: tasks in order, one thread at a time, and a thread that keeps
// the queue alive until it has let go of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/run_state.hpp"

namespace pm::bot {
namespace {

// Holds the bodies instead of starting threads, so a test decides when each one runs.
struct HeldThreads {
  std::vector<std::function<void()>> bodies;
  ThreadStarter starter() {
    return [this](std::string_view, std::function<void()> body) {
      bodies.push_back(std::move(body));
      return true;
    };
  }
};

TEST(WorkQueue, RunsTasksInOrderOnOneThreadAndDrains) {
  HeldThreads threads;
  auto queue = std::make_shared<WorkQueue>(threads.starter());
  std::vector<int> ran;
  queue->post([&] { ran.push_back(1); });
  queue->post([&] { ran.push_back(2); });
  queue->post([&] { throw std::runtime_error("a failing task does not stop the others"); });
  queue->post([&] { ran.push_back(3); });
  ASSERT_EQ(threads.bodies.size(), 1u);  // one thread for the whole burst
  threads.bodies[0]();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  queue->drain();
  queue->post([&] { ran.push_back(4); });  // idle again: a new thread is started
  ASSERT_EQ(threads.bodies.size(), 2u);
  threads.bodies[1]();
  EXPECT_EQ(ran.back(), 4);
}

TEST(WorkQueue, ItsThreadKeepsTheQueueAliveAfterTheLastOwnerLetsGo) {
  // The run that posted its last record may end (and drop its core) before the store thread
  // has finished: the thread must still find the queue it locks and signals.
  HeldThreads threads;
  auto queue = std::make_shared<WorkQueue>(threads.starter());
  std::weak_ptr<WorkQueue> watch = queue;
  bool ran = false;
  queue->post([&] { ran = true; });
  queue.reset();
  EXPECT_FALSE(watch.expired());
  threads.bodies[0]();
  EXPECT_TRUE(ran);
  threads.bodies.clear();
  EXPECT_TRUE(watch.expired());
}

TEST(WorkQueue, RunsInlineWhenNoThreadCanBeStarted) {
  auto queue = std::make_shared<WorkQueue>([](std::string_view, std::function<void()>) { return false; });
  int ran = 0;
  queue->post([&] { ++ran; });
  queue->post([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  queue->drain();
}

}  // namespace
}  // namespace pm::bot
