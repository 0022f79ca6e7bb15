#pragma once
// The two thread pools of the application: workers for asynchronous command tasks, and a
// blocking pool for database, file and child-process work.
//
// - Workers: a fixed number of threads (default max(4, hardware threads)), started eagerly.
// - Blocking pool: starts empty, adds a thread when a task arrives and no thread is idle, up
//   to a bound (default 64); a thread idle for `blocking_keep_alive` retires.
// - An exception escaping a detached task goes to `on_task_error` (default: a line on
//   stderr) and never ends the process; a blocking task's exception travels in its future.
// - shutdown() drains: it waits until every queued and running task of both pools has
//   finished (tasks submitted meanwhile, also from inside tasks, are accepted and run), then
//   joins all threads. Afterwards both spawn functions throw RuntimeStopped.
// - Timers: spawn_after posts a task to the workers once its delay has passed (one timer thread
//   keeps the deadlines, see timer.hpp), so a delay never holds a worker. Timers still pending
//   at shutdown are dropped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace pm::runtime {

struct RuntimeStopped : std::runtime_error {
  RuntimeStopped() : std::runtime_error("the runtime has been shut down") {}
};

class Runtime;

// Held by a thread that posts work and then waits for its outcome (a bridge connection): the
// task it offers (Runtime::spawn_offered) may be run by that thread itself, when no worker has
// started it yet, instead of waiting for a worker to be scheduled and then to wake the waiter.
// The task runs once either way. One scope per thread at a time; only the first offer counts.
class HelpScope {
 public:
  HelpScope();
  ~HelpScope();
  HelpScope(const HelpScope&) = delete;
  HelpScope& operator=(const HelpScope&) = delete;

  // Runs the offered task here if no worker has taken it; false when there was none to run.
  bool run_here();

  struct Offer;

 private:
  friend class Runtime;
  HelpScope* outer_;
  std::shared_ptr<Offer> offer_;
  Runtime* runtime_ = nullptr;
};

struct RuntimeOptions {
  std::size_t workers = 0;  // 0: max(4, std::thread::hardware_concurrency())
  std::size_t blocking_max = 64;
  std::chrono::milliseconds blocking_keep_alive{10'000};
  std::function<void(std::exception_ptr)> on_task_error = {};  // empty: print to stderr
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A detached task on the workers.
  void spawn(std::function<void()> task);

  // As spawn; a HelpScope of the posting thread may run the task itself (see HelpScope).
  void spawn_offered(std::function<void()> task);

  // A detached task on the workers, once `delay` has passed. Answers an id for cancel_timer.
  std::uint64_t spawn_after(std::chrono::nanoseconds delay, std::function<void()> task);
  // False when the task was already posted (or the id is unknown).
  bool cancel_timer(std::uint64_t id);

  // A task on the blocking pool; the future carries its value or exception.
  template <class F>
  auto spawn_blocking(F f) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    submit_blocking([task] { (*task)(); });
    return result;
  }

  // Drains both pools and joins their threads; idempotent. From one of its own tasks it
  // throws std::logic_error (it would wait for itself).
  void shutdown();

  std::size_t worker_count() const;
  std::size_t blocking_thread_count() const;  // threads alive in the blocking pool now

 private:
  void submit_blocking(std::function<void()> task);
  friend class HelpScope;
  bool run_offer(HelpScope::Offer& offer);
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide instance, created on first use and never destroyed (so that process exit
// does not wait for long-running tasks).
Runtime& runtime();

}  // namespace pm::runtime
