#pragma once
// Tests that start a stand-in "Dofus.exe" process, or need the machine to run none, hold this
// lock for their body: ctest runs tests as parallel processes, and each would otherwise see the
// other's game in the real process table.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pm::test {

class GameProcessLock {
 public:
  GameProcessLock() : fd_(::open("/tmp/pellmora-tests-game-process.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~GameProcessLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  GameProcessLock(const GameProcessLock&) = delete;
  GameProcessLock& operator=(const GameProcessLock&) = delete;

 private:
  int fd_;
};

}  // namespace pm::test
