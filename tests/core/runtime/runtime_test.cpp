#include "core/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include "support/gate.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pm::runtime {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 30s;  // only reached when tasks do not run concurrently

// A barrier with a bounded wait, so a missing thread fails the test instead of hanging it.
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : left_(parties) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ <= 0) cv_.notify_all();
    return cv_.wait_for(lock, kBound, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

using test::Gate;  // tasks wait behind it until the test opens it

TEST(Runtime, WorkersRunTasksConcurrently) {
  Runtime rt(RuntimeOptions{.workers = 4});
  EXPECT_EQ(rt.worker_count(), 4u);
  Rendezvous all(4);
  std::vector<std::future<bool>> met;
  std::vector<std::promise<bool>> promises(4);
  for (auto& p : promises) {
    met.push_back(p.get_future());
    rt.spawn([&all, &p] { p.set_value(all.arrive_and_wait()); });
  }
  for (auto& m : met) EXPECT_TRUE(m.get());
}

// A worker that just ran out of tasks looks out for the next one instead of sleeping, and is not
// woken for it: a burst posted right then must still reach the sleeping workers.
TEST(Runtime, ABurstPostedWhileAWorkerLooksOutStillRunsOnEveryWorker) {
  constexpr int kRounds = 200;
  // Promises outlive the runtime's tasks (a task may still be leaving set_value): the runtime,
  // declared last, drains first.
  std::vector<std::promise<void>> ran(kRounds);
  std::vector<std::promise<bool>> promises(4 * kRounds);
  std::vector<std::unique_ptr<Rendezvous>> meetings;
  Runtime rt(RuntimeOptions{.workers = 4});
  for (int round = 0; round < kRounds; ++round) {
    auto done = ran[round].get_future();
    rt.spawn([p = &ran[round]] { p->set_value(); });
    done.wait();  // its worker is looking out now, or about to
    Rendezvous& all = *meetings.emplace_back(std::make_unique<Rendezvous>(4));
    std::vector<std::future<bool>> met;
    for (int k = 0; k < 4; ++k) {
      auto& p = promises[4 * round + k];
      met.push_back(p.get_future());
      rt.spawn([&all, &p] { p.set_value(all.arrive_and_wait()); });
    }
    for (auto& m : met) ASSERT_TRUE(m.get()) << "round " << round;
  }
}

// Holds a one-worker runtime's worker until `busy` opens.
void hold_only_worker(Runtime& rt, Gate& busy) {
  std::promise<void> occupied;
  rt.spawn([&occupied, &busy] {
    occupied.set_value();
    busy.wait();
  });
  occupied.get_future().wait();
}

// A waiting caller runs its own offered task when every worker is busy, exactly once, counted by
// a drain; a task a worker already took is not run again; plain spawns and other threads' offers
// are never taken.
TEST(Runtime, AHelpScopeRunsItsOfferOnceWhereverItRuns) {
  Runtime rt(RuntimeOptions{.workers = 1});
  Gate busy;
  hold_only_worker(rt, busy);

  std::atomic<int> runs{0};
  std::thread::id ran_on;
  {
    HelpScope help;
    rt.spawn([] {});  // not offered
    rt.spawn_offered([&] {
      ++runs;
      ran_on = std::this_thread::get_id();
    });
    rt.spawn_offered([&] { ++runs; });  // only the first offer counts: this one goes to the worker
    EXPECT_TRUE(help.run_here());
    EXPECT_FALSE(help.run_here());  // nothing left to run
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // Taken by a worker first: the scope has nothing to run.
  busy.open();
  std::promise<void> started;
  Gate release;
  {
    HelpScope help;
    rt.spawn_offered([&] {
      ++runs;
      started.set_value();
      release.wait();
    });
    started.get_future().wait();
    EXPECT_FALSE(help.run_here());
    release.open();
  }

  // Without a scope an offer is a plain task.
  rt.spawn_offered([&] { ++runs; });
  rt.shutdown();  // drains the queued husk of the task run here, and the rest
  EXPECT_EQ(runs.load(), 4);
}

// A task run by its waiting caller is part of the drain: shutdown waits for it, and the task
// itself may not shut the runtime down.
TEST(Runtime, ATaskRunByItsCallerIsDrainedAndMayNotShutDown) {
  Runtime rt(RuntimeOptions{.workers = 1});
  Gate busy;
  hold_only_worker(rt, busy);
  std::atomic<bool> refused{false}, finished{false};
  std::promise<void> inside;
  Gate release;
  std::thread caller([&] {
    HelpScope help;
    rt.spawn_offered([&] {
      inside.set_value();
      try {
        rt.shutdown();
      } catch (const std::logic_error&) {
        refused = true;
      }
      release.wait();
      finished = true;
    });
    help.run_here();
  });
  inside.get_future().wait();
  busy.open();
  std::atomic<bool> finished_when_stopped{false};
  std::thread stopper([&] {
    rt.shutdown();
    finished_when_stopped = finished.load();
  });
  std::this_thread::sleep_for(20ms);  // gives a shutdown that ignored the caller's task time to end
  release.open();
  stopper.join();
  EXPECT_TRUE(finished_when_stopped.load());
  EXPECT_TRUE(refused.load());
  caller.join();
}

TEST(Runtime, DefaultWorkerCountIsAtLeastFour) {
  Runtime rt;
  EXPECT_GE(rt.worker_count(), 4u);
  EXPECT_GE(rt.worker_count(), std::thread::hardware_concurrency());
}

TEST(Runtime, BlockingPoolGrowsToItsBoundAndNoFurther) {
  Runtime rt(RuntimeOptions{.workers = 1, .blocking_max = 3});
  EXPECT_EQ(rt.blocking_thread_count(), 0u);  // started lazily
  Rendezvous three(3);
  Gate gate;
  std::vector<std::future<bool>> running;
  for (int i = 0; i < 3; ++i) {
    running.push_back(rt.spawn_blocking([&] { return three.arrive_and_wait() && gate.wait(); }));
  }
  auto queued = rt.spawn_blocking([] { return 7; });
  EXPECT_EQ(rt.blocking_thread_count(), 3u);
  gate.open();
  for (auto& r : running) EXPECT_TRUE(r.get());
  EXPECT_EQ(queued.get(), 7);
  EXPECT_EQ(rt.blocking_thread_count(), 3u);
}

TEST(Runtime, IdleBlockingThreadsRetire) {
  Runtime rt(RuntimeOptions{.workers = 1, .blocking_max = 4, .blocking_keep_alive = 1ms});
  EXPECT_EQ(rt.spawn_blocking([] { return 1; }).get(), 1);
  auto until = std::chrono::steady_clock::now() + kBound;
  while (rt.blocking_thread_count() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(rt.blocking_thread_count(), 0u);
  EXPECT_EQ(rt.spawn_blocking([] { return 2; }).get(), 2);  // and come back on demand
}

TEST(Runtime, FuturesCarryValuesAndExceptions) {
  Runtime rt(RuntimeOptions{.workers = 1, .blocking_max = 2});
  EXPECT_EQ(rt.spawn_blocking([] { return 42; }).get(), 42);
  EXPECT_EQ(rt.spawn_blocking([] { return std::string("text"); }).get(), "text");
  auto move_only = rt.spawn_blocking([p = std::make_unique<int>(5)] { return *p; });
  EXPECT_EQ(move_only.get(), 5);
  bool ran = false;
  rt.spawn_blocking([&] { ran = true; }).get();
  EXPECT_TRUE(ran);

  auto failing = rt.spawn_blocking([]() -> int { throw std::runtime_error("disk full"); });
  try {
    failing.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}

TEST(Runtime, EscapingExceptionsAreReportedAndTheWorkerLivesOn) {
  std::mutex mutex;
  std::vector<std::string> errors;
  RuntimeOptions options{.workers = 1};
  options.on_task_error = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      std::lock_guard lock(mutex);
      errors.emplace_back(ex.what());
    } catch (...) {
      std::lock_guard lock(mutex);
      errors.emplace_back("?");
    }
  };
  Runtime rt(std::move(options));
  rt.spawn([] { throw std::logic_error("bad state"); });
  rt.spawn([] { throw 17; });
  std::promise<int> after;
  rt.spawn([&] { after.set_value(1); });
  EXPECT_EQ(after.get_future().get(), 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(errors, (std::vector<std::string>{"bad state", "?"}));
}

TEST(Runtime, DefaultErrorReportGoesToStderr) {
  ::testing::internal::CaptureStderr();
  {
    Runtime rt(RuntimeOptions{.workers = 1});
    rt.spawn([] { throw std::runtime_error("lost connection"); });
    rt.shutdown();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pellmora: a task failed: lost connection\n");
}

TEST(Runtime, ShutdownDrainsEveryTaskThenJoins) {
  Runtime rt(RuntimeOptions{.workers = 2, .blocking_max = 2});
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    rt.spawn([&] {
      ++done;
      rt.spawn([&] { ++done; });  // follow-ups submitted while draining still run
    });
    rt.spawn_blocking([&] {
      ++done;
      rt.spawn([&] { ++done; });
    });
  }
  rt.shutdown();
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(rt.worker_count(), 0u);
  EXPECT_EQ(rt.blocking_thread_count(), 0u);
  EXPECT_THROW(rt.spawn([] {}), RuntimeStopped);
  EXPECT_THROW(rt.spawn_blocking([] { return 1; }), RuntimeStopped);
  rt.shutdown();  // idempotent
}

TEST(Runtime, ShutdownFromOwnTaskIsRefused) {
  Runtime rt(RuntimeOptions{.workers = 1, .blocking_max = 1});
  auto from_blocking = rt.spawn_blocking([&] { rt.shutdown(); });
  EXPECT_THROW(from_blocking.get(), std::logic_error);
  std::promise<bool> refused;
  rt.spawn([&] {
    try {
      rt.shutdown();
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
}

TEST(Runtime, ProcessWideInstanceIsShared) {
  Runtime& a = runtime();
  EXPECT_EQ(&a, &runtime());
  EXPECT_EQ(a.spawn_blocking([] { return 3; }).get(), 3);
  std::promise<int> p;
  a.spawn([&] { p.set_value(4); });
  EXPECT_EQ(p.get_future().get(), 4);
}

}  // namespace
}  // namespace pm::runtime

namespace pm::runtime {
namespace {

// Timers post to the workers in deadline order, each at or after its deadline, never on the
// timer's own thread; a cancelled entry never runs.
TEST(RuntimeTimer, PostsInDeadlineOrderOnTheWorkers) {
  Runtime rt(RuntimeOptions{.workers = 2});
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> late;
  auto note = [&](int n, std::chrono::milliseconds due) {
    return [&, n, due] {
      std::lock_guard lock(mutex);
      order.push_back(n);
      threads.push_back(std::this_thread::get_id());
      late.push_back(std::chrono::steady_clock::now() - start - due);
      cv.notify_all();
    };
  };
  rt.spawn_after(60ms, note(3, 60ms));
  rt.spawn_after(20ms, note(1, 20ms));
  const auto dropped = rt.spawn_after(40ms, note(99, 40ms));
  rt.spawn_after(40ms, note(2, 40ms));
  rt.spawn_after(-5ms, note(0, 0ms));
  EXPECT_TRUE(rt.cancel_timer(dropped));
  EXPECT_FALSE(rt.cancel_timer(dropped));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, kBound, [&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  for (auto l : late) EXPECT_GE(l, std::chrono::steady_clock::duration::zero());
  lock.unlock();
  std::this_thread::sleep_for(60ms);  // the cancelled one would have run by now
  EXPECT_EQ(order.size(), 4u);
}

// A pending delay holds no worker: with every worker's worth of long timers pending, plain
// tasks still run at once.
TEST(RuntimeTimer, PendingDelaysHoldNoWorker) {
  Runtime rt(RuntimeOptions{.workers = 2});
  std::atomic<int> fired{0};
  for (int i = 0; i < 10; ++i) rt.spawn_after(1h, [&fired] { ++fired; });
  std::promise<void> ran;
  rt.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  rt.shutdown();  // drops the pending timers instead of waiting an hour
  EXPECT_EQ(fired.load(), 0);
  EXPECT_THROW(rt.spawn_after(1ms, [] {}), RuntimeStopped);
}

}  // namespace
}  // namespace pm::runtime
