#include "core/runtime/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/runtime/cpu_pause.hpp"
#include "core/runtime/timer.hpp"

namespace pm::runtime {

namespace {

void print_task_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pellmora: a task failed: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "pellmora: a task failed with a non-standard exception\n");
  }
}

// The runtime whose pool the current thread belongs to.
thread_local const void* t_owner = nullptr;

// How long one worker that ran out of tasks keeps looking before it sleeps: a task posted in
// that time starts without waking a sleeping thread, which costs more than the task itself for
// a short command. At most one worker looks at a time, so an idle pool costs nothing.
constexpr std::chrono::microseconds kWorkerLookout{50};

// The help scope the current thread holds, if any.
thread_local HelpScope* t_help = nullptr;

}  // namespace

struct HelpScope::Offer {
  std::atomic<bool> taken{false};  // by a worker or by the scope's thread, whichever comes first
  std::function<void()> task;      // touched only by the one that took it
};

HelpScope::HelpScope() : outer_(t_help) { t_help = this; }

HelpScope::~HelpScope() { t_help = outer_; }

bool HelpScope::run_here() {
  if (!offer_) return false;
  auto offer = std::move(offer_);
  return runtime_->run_offer(*offer);
}

struct Runtime::State {
  RuntimeOptions options;

  mutable std::mutex mutex;
  std::condition_variable worker_cv;
  std::condition_variable blocking_cv;
  std::condition_variable drained_cv;

  std::deque<std::function<void()>> worker_queue;
  std::atomic<std::size_t> worker_queued{0};  // worker_queue.size(), read without the lock
  std::atomic<bool> worker_looking{false};    // one worker is looking out for the next task
  std::deque<std::function<void()>> blocking_queue;
  // Queued + running, both pools. Raised under the lock; a finished task lowers it without the
  // lock, which it takes only to wake a drain when the count reaches zero.
  std::atomic<std::size_t> outstanding{0};
  bool stopping = false;        // threads leave once their queue is empty
  bool stopped = false;         // no more submissions

  std::vector<std::thread> workers;
  std::unordered_map<std::uint64_t, std::thread> blocking;
  std::vector<std::thread> retired;  // blocking threads that left on their own, to be joined
  std::uint64_t next_blocking_id = 0;
  std::size_t blocking_idle = 0;

  std::mutex timer_mutex;
  std::unique_ptr<Timer> timer;  // started on first use

  void run(std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      try {
        if (options.on_task_error) {
          options.on_task_error(std::current_exception());
        } else {
          print_task_error(std::current_exception());
        }
      } catch (...) {
        // An error handler that throws is ignored rather than ending the thread.
      }
    }
  }

  void finished_one(bool locked) {
    if (outstanding.fetch_sub(1) != 1) return;
    if (locked) {
      drained_cv.notify_all();
    } else {
      std::lock_guard lock(mutex);
      drained_cv.notify_all();
    }
  }

  // Out of tasks: one worker at a time looks out for the next one for kWorkerLookout before it
  // sleeps. Without the lock: the poster and the worker that takes its task do not meet on it.
  void look_out() {
    if (worker_queued.load(std::memory_order_acquire) != 0 || worker_looking.exchange(true)) return;
    const auto until = std::chrono::steady_clock::now() + kWorkerLookout;
    while (worker_queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) cpu_pause();
    worker_looking.store(false);
  }

  void worker_loop() {
    t_owner = this;
    for (;;) {
      look_out();
      std::unique_lock lock(mutex);
      worker_cv.wait(lock, [&] { return !worker_queue.empty() || stopping; });
      if (worker_queue.empty()) return;
      auto task = std::move(worker_queue.front());
      worker_queue.pop_front();
      worker_queued.store(worker_queue.size(), std::memory_order_release);
      // A looking worker was not woken for the tasks behind this one: the next sleeper is.
      if (!worker_queue.empty()) worker_cv.notify_one();
      lock.unlock();
      run(task);
      task = nullptr;  // captured state dies outside the lock
      finished_one(false);
    }
  }

  void blocking_loop(std::uint64_t id) {
    t_owner = this;
    std::unique_lock lock(mutex);
    for (;;) {
      if (blocking_queue.empty() && !stopping) {
        ++blocking_idle;
        bool woken = blocking_cv.wait_for(lock, options.blocking_keep_alive,
                                          [&] { return !blocking_queue.empty() || stopping; });
        --blocking_idle;
        if (!woken) {
          auto self = blocking.find(id);
          retired.push_back(std::move(self->second));
          blocking.erase(self);
          return;
        }
      }
      if (blocking_queue.empty()) return;  // stopping
      auto task = std::move(blocking_queue.front());
      blocking_queue.pop_front();
      lock.unlock();
      run(task);
      task = nullptr;
      lock.lock();
      finished_one(true);
    }
  }

  std::vector<std::thread> take_retired() {  // mutex held
    std::vector<std::thread> out;
    out.swap(retired);
    return out;
  }
};

Runtime::Runtime(RuntimeOptions options) : state_(std::make_unique<State>()) {
  if (options.workers == 0) {
    options.workers = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  }
  options.blocking_max = std::max<std::size_t>(1, options.blocking_max);
  state_->options = std::move(options);
  state_->workers.reserve(state_->options.workers);
  for (std::size_t i = 0; i < state_->options.workers; ++i) {
    state_->workers.emplace_back([s = state_.get()] { s->worker_loop(); });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  std::size_t queued;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) throw RuntimeStopped();
    state_->worker_queue.push_back(std::move(task));
    queued = state_->worker_queue.size();
    ++state_->outstanding;
  }
  // Told once the lock is free, so that a worker looking out does not wait for it. The count is
  // only a hint: a worker always checks the queue itself under the lock.
  state_->worker_queued.store(queued, std::memory_order_release);
  // A worker looking out takes the task without a wake-up; one that stops looking now checks
  // the queue under the lock before it sleeps.
  if (!state_->worker_looking.load()) state_->worker_cv.notify_one();
}

void Runtime::spawn_offered(std::function<void()> task) {
  HelpScope* scope = t_help;
  if (!scope || scope->offer_) return spawn(std::move(task));
  auto offer = std::make_shared<HelpScope::Offer>();
  offer->task = std::move(task);
  // The queued task runs the offer unless the scope's thread took it first.
  spawn([offer, s = state_.get()] {
    if (offer->taken.exchange(true)) return;
    auto task = std::move(offer->task);
    s->run(task);
  });
  scope->offer_ = std::move(offer);
  scope->runtime_ = this;
}

bool Runtime::run_offer(HelpScope::Offer& offer) {
  // Counted as running while it runs here, so a drain waits for it as for a worker's task.
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return false;
    ++state_->outstanding;
  }
  if (offer.taken.exchange(true)) {
    state_->finished_one(false);
    return false;
  }
  auto task = std::move(offer.task);
  const void* owner = t_owner;
  t_owner = state_.get();  // shutdown() from the task is refused here too
  state_->run(task);
  task = nullptr;
  t_owner = owner;
  state_->finished_one(false);
  return true;
}

std::uint64_t Runtime::spawn_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  std::lock_guard lock(state_->timer_mutex);
  {
    std::lock_guard state(state_->mutex);
    if (state_->stopped) throw RuntimeStopped();
  }
  if (!state_->timer) state_->timer = std::make_unique<Timer>([this](Timer::Task t) { spawn(std::move(t)); });
  return state_->timer->after(delay, std::move(task));
}

bool Runtime::cancel_timer(std::uint64_t id) {
  std::lock_guard lock(state_->timer_mutex);
  return state_->timer && state_->timer->cancel(id);
}

void Runtime::submit_blocking(std::function<void()> task) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    if (s.stopped) throw RuntimeStopped();
    s.blocking_queue.push_back(std::move(task));
    ++s.outstanding;
    if (s.blocking_queue.size() > s.blocking_idle && s.blocking.size() < s.options.blocking_max) {
      std::uint64_t id = s.next_blocking_id++;
      s.blocking.emplace(id, std::thread([st = &s, id] { st->blocking_loop(id); }));
    }
    done = s.take_retired();
  }
  state_->blocking_cv.notify_one();
  for (auto& t : done) t.join();
}

void Runtime::shutdown() {
  if (t_owner == state_.get()) {
    throw std::logic_error("Runtime::shutdown() called from one of its own tasks");
  }
  {
    // Pending timers are dropped; a task being posted right now still runs.
    std::unique_ptr<Timer> timer;
    std::lock_guard lock(state_->timer_mutex);
    timer = std::move(state_->timer);
  }
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(state_->mutex);
    State& s = *state_;
    if (s.stopped) return;
    s.drained_cv.wait(lock, [&] { return s.outstanding == 0; });
    if (s.stopped) return;  // a concurrent shutdown got there first
    s.stopped = true;
    s.stopping = true;
    threads = std::move(s.workers);
    s.workers.clear();
    for (auto& [id, t] : s.blocking) threads.push_back(std::move(t));
    s.blocking.clear();
    for (auto& t : s.take_retired()) threads.push_back(std::move(t));
  }
  state_->worker_cv.notify_all();
  state_->blocking_cv.notify_all();
  for (auto& t : threads) t.join();
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers.size();
}

std::size_t Runtime::blocking_thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->blocking.size();
}

Runtime& runtime() {
  static Runtime* instance = new Runtime();
  return *instance;
}

}  // namespace pm::runtime
