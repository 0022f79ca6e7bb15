#pragma once
// One writer at a time on the game's settings files, and the flag that stops every further
// rewrite once the exit-time restore has begun (never cleared while the process lives).
//
// The mutex orders the writers of this process; the lock file in the settings root orders them
// against every other process (a console, a second application) working on the same folder:
//  1. every read-modify-write of a game file, and every restore, runs with both held;
//  2. a process killed while holding the file lock releases it (the system drops a dead
//     holder's flock), so a kill never leaves the folder locked;
//  3. a holder that keeps it past the wait makes the operation fail with its text, nothing written.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include "core/fs/file_lock.hpp"
#include "core/result.hpp"
#include "dofus/paths.hpp"

namespace pm::dofus {

struct DofusWriterState {
  std::mutex lock;
  std::atomic<bool> closing{false};
};

inline constexpr const char* kWriterLockName = ".pellmora-writer.lock";
inline constexpr std::chrono::milliseconds kGameFolderLockWait{10000};

// The lock across processes on `root` (its file kWriterLockName). A root that does not exist
// holds nothing to write: the answer is then a lock that holds nothing.
Result<fs::FileLock> lock_game_folder(const std::filesystem::path& root,
                                      std::chrono::milliseconds wait = kGameFolderLockWait);

// Removes the temporary files that a write killed midway left in the settings root, Shared and
// the account folders, under the lock above (a live writer's file is never taken for one).
// Answers how many were removed; nothing when another process holds the lock.
std::size_t sweep_write_leftovers(const DofusPaths& paths);
std::size_t sweep_write_leftovers_everywhere();

// Runs `work(closing)` with the lock held; the lock is released on every path, exceptions
// included, so a failed holder never leaves it taken.
template <class Work>
decltype(auto) with_writer_lock(DofusWriterState& state, Work&& work) {
  std::lock_guard hold(state.lock);
  return std::forward<Work>(work)(state.closing.load());
}

}  // namespace pm::dofus
