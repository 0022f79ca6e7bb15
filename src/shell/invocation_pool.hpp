#pragma once
// Threads of the front end's own on which the page's invocations run, so that a long synchronous
// command (a statistics summary over many runs, say) never runs on, and never freezes, the
// window's main thread. What must run there (window operations) is handed back with the host's
// run_on_main by the code that needs it. Answers go back through each invocation's responder.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/invocation.hpp"

namespace pm::shell {

class InvocationPool {
 public:
  using Deliver = std::function<void(Invocation)>;
  // `deliver` runs each invocation (normally App::invoke) on one of `threads` threads.
  explicit InvocationPool(Deliver deliver, std::size_t threads = 4);
  // Lets the invocations in progress finish; those still queued are answered with an error.
  ~InvocationPool();
  InvocationPool(const InvocationPool&) = delete;
  InvocationPool& operator=(const InvocationPool&) = delete;

  // Queues the invocation and returns at once.
  void post(Invocation invocation);

 private:
  void loop();

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Invocation> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pm::shell
