#pragma once
// An exclusive lock that holds across processes: flock on a small file that stays in place. Two
// processes (the application and a console, or two consoles) that take it on the same file run
// their read-modify-write one after the other.
#include <chrono>
#include <filesystem>

#include "core/proc/fd.hpp"
#include "core/result.hpp"

namespace pm::fs {

class FileLock {
 public:
  FileLock() = default;
  // Takes the lock on `path` (created 0600 when missing; a link in its place is refused), trying
  // until `wait` has passed. Fails with "<path> : verrou tenu par un autre processus" when another
  // holder keeps it that long, or with the system's message.
  static Result<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait);
  bool held() const { return fd_.valid(); }

 private:
  explicit FileLock(proc::Fd fd) : fd_(std::move(fd)) {}
  proc::Fd fd_;  // closing it releases the lock
};

}  // namespace pm::fs
