#include "core/fs/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace pm::fs {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  proc::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd) return fail(path.string() + " : " + std::strerror(errno));
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(path.string() + " : " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= until) return fail(path.string() + " : verrou tenu par un autre processus");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pm::fs
