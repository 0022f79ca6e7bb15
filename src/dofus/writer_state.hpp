#pragma once
// One writer at a time on the game's settings files, and the flag that stops every further
// rewrite once the exit-time restore has begun (never cleared while the process lives).
#include <atomic>
#include <mutex>
#include <utility>

namespace pm::dofus {

struct DofusWriterState {
  std::mutex lock;
  std::atomic<bool> closing{false};
};

// Runs `work(closing)` with the lock held; the lock is released on every path, exceptions
// included, so a failed holder never leaves it taken.
template <class Work>
decltype(auto) with_writer_lock(DofusWriterState& state, Work&& work) {
  std::lock_guard hold(state.lock);
  return std::forward<Work>(work)(state.closing.load());
}

}  // namespace pm::dofus
