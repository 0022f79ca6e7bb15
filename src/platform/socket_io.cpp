#include "platform/socket_io.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace pm::platform {

bool wait_socket(int fd, short events, SocketDeadline deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool send_all(int fd, std::string_view bytes, SocketDeadline deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_socket(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

}  // namespace pm::platform
