#pragma once
// Deadline-bounded waits and writes on a non-blocking socket.
#include <chrono>
#include <string_view>

namespace pm::platform {

using SocketDeadline = std::chrono::steady_clock::time_point;

// Whether `events` (POLLIN, POLLOUT) came before the deadline.
bool wait_socket(int fd, short events, SocketDeadline deadline);
// Sends every byte (no SIGPIPE); false on an error or when the deadline passes.
bool send_all(int fd, std::string_view bytes, SocketDeadline deadline);

}  // namespace pm::platform
