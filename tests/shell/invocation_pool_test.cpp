// The front end's invocation threads: a long synchronous command runs there, never on the main
// loop, which meanwhile goes on with the window's events.
#include "shell/invocation_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>
#include <atomic>

#include "shell/app.hpp"
#include "shell/plugins/host.hpp"
#include "support/gate.hpp"

namespace pm::shell {
namespace {

using namespace std::chrono_literals;

using test::Gate;

// drain() runs both tasks on this thread while the gate is shut. If post() ran the command itself,
// the answer would be there once drain() returns, so the timeout check after it is what shows that
// the command runs elsewhere.
TEST(InvocationPool, ASlowSynchronousCommandDoesNotDelayAWindowEvent) {
  Gate gate;
  auto app = std::make_shared<App>();
  app->set_command_handler([&gate](Invocation inv) {
    if (inv.command != "slow_summary") return false;
    const bool opened = gate.wait();  // a synchronous command that takes its time
    inv.responder.respond(Answer::success(opened ? "done" : "timed out"));
    return true;
  });
  InvocationPool pool([](Invocation inv) {
    // The handle is copied first: invoke() takes inv by move, and the application must stay alive
    // during its own call.
    const AppHandle a = inv.app;
    a->invoke(std::move(inv));
  });
  QueueHost main_loop;
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  // The page's message, then a window event, both arriving on the main loop.
  main_loop.run_on_main([&] {
    pool.post(Invocation{"slow_summary", json::Value::object(),
                         Responder([&answered](Answer a) { answered.set_value(std::move(a)); }), app});
  });
  auto event_at = std::chrono::steady_clock::time_point{};
  main_loop.run_on_main([&] { event_at = std::chrono::steady_clock::now(); });
  main_loop.drain();
  EXPECT_NE(event_at, std::chrono::steady_clock::time_point{}) << "the window event waited for the command";
  EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);
  gate.open();
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer.get().json, "\"done\"");
}

TEST(InvocationPool, RunsInvocationsSideBySideAndAnswersWhatIsLeftWhenItCloses) {
  Gate gate;
  std::atomic<int> running{0};
  std::vector<std::future<Answer>> answers;
  // Shared, because the responder's copyable callback has to keep its promise alive wherever the
  // invocation ends up.
  std::vector<std::shared_ptr<std::promise<Answer>>> promises;
  {
    InvocationPool pool(
        [&](Invocation inv) {
          ++running;
          gate.wait();
          inv.responder.respond(Answer::success(1));
        },
        2);
    for (int i = 0; i < 3; ++i) {
      auto p = std::make_shared<std::promise<Answer>>();
      answers.push_back(p->get_future());
      pool.post(Invocation{"x", json::Value::object(), Responder([p](Answer a) { p->set_value(std::move(a)); }), nullptr});
    }
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (running.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(running.load(), 2);  // two at once; the third waits for a thread
    // The gate has to open from another thread, because this one goes on into the pool's
    // destructor while both commands are still blocked.
    std::thread([&gate] {
      std::this_thread::sleep_for(50ms);
      gate.open();
    }).detach();
  }
  int ok = 0, closed = 0;
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
    const Answer got = a.get();
    if (got.ok) ++ok;
    else if (got.error_text() == "the window has closed") ++closed;
  }
  // The third invocation may still get a thread or be answered as closed, depending on timing.
  // Only the sum and the two that were already running are certain.
  EXPECT_EQ(ok + closed, 3);
  EXPECT_GE(ok, 2);
}

}  // namespace
}  // namespace pm::shell
