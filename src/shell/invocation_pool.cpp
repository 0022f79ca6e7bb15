/*
 * Runs queued invocations on a fixed set of threads, taken oldest first. The mutex guards the
 * queue and the stop flag; delivery and answers happen outside it, so a callback may post again
 * without deadlock.
 */
#include "shell/invocation_pool.hpp"

#include <exception>

namespace pm::shell {

InvocationPool::InvocationPool(Deliver deliver, std::size_t threads) : deliver_(std::move(deliver)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

InvocationPool::~InvocationPool() {
  std::deque<Invocation> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Emptying the queue under the lock makes woken threads find nothing and return, so the
    // waiting invocations are answered below instead of run.
    left.swap(queue_);
  }
  wake_.notify_all();
  for (auto& inv : left) inv.responder.respond(Answer::error("the window has closed"));
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else if (t.joinable()) t.join();
  }
}

void InvocationPool::post(Invocation invocation) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(invocation));
      wake_.notify_one();
      return;
    }
  }
  invocation.responder.respond(Answer::error("the window has closed"));
}

void InvocationPool::loop() {
  for (;;) {
    Invocation inv;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      inv = std::move(queue_.front());
      queue_.pop_front();
    }
    // This copy survives the move below, so a throw can still be answered; if an answer was
    // already given, the error is dropped.
    const Responder responder = inv.responder;
    try {
      deliver_(std::move(inv));
    } catch (const std::exception& e) {
      responder.respond(Answer::error(e.what()));
    } catch (...) {
      responder.respond(Answer::error("the invocation failed"));
    }
  }
}

}  // namespace pm::shell
