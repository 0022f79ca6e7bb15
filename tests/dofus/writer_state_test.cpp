// The writer lock of the game's settings files.
#include "dofus/writer_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace pm::dofus {
namespace {

// Work that throws must give the lock back too, and the callback's bool has to follow
// state.closing.
TEST(DofusWriterLock, OneWriterAtATimeAndReleasedWhenWorkFails) {
  DofusWriterState state;
  // Plain ints, so the lock alone keeps the eight threads from racing on them; 8 threads times 200
  // rounds gives the 1600 runs expected below.
  int inside = 0, most = 0, runs = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        with_writer_lock(state, [&](bool) {
          most = std::max(most, ++inside);
          ++runs;
          --inside;
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(runs, 1600);

  EXPECT_THROW(with_writer_lock(state, [](bool) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  // Success means the unwinding released the lock; it is unlocked again because the calls below
  // take it.
  EXPECT_TRUE(state.lock.try_lock()) << "a failed holder leaves the lock free";
  state.lock.unlock();

  EXPECT_FALSE(with_writer_lock(state, [](bool closing) { return closing; }));
  state.closing = true;
  EXPECT_TRUE(with_writer_lock(state, [](bool closing) { return closing; }));
}

}  // namespace
}  // namespace pm::dofus
