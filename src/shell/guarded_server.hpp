#pragma once
// An HTTP listener on cpp-httplib that slow, stalled or oversized peers cannot tie up: each
// connection gets its own thread; the request line and headers must arrive within a short
// time, the whole request within a longer one; the number of open connections is capped, and a
// new connection at the cap pushes out the oldest one still sending its headers (or idling
// between requests) rather than being refused, so a crowd of stalled peers cannot shut out a
// real one. Bodies above the cap are answered 413 before they are read.
//
// The routing (pre-routing handler, Get/Post, error handler) is httplib's; only the handling of
// the sockets is ours.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace pm::shell {

struct ListenerLimits {
  std::chrono::milliseconds header_timeout{2000};    // request line and headers, all of them
  std::chrono::milliseconds request_timeout{10'000}; // the whole request, body included
  std::chrono::milliseconds idle_timeout{2000};      // a kept connection waiting for its next request
  std::chrono::milliseconds write_timeout{5000};     // one write that the peer does not take
  std::size_t max_connections = 64;
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body = 4 * 1024 * 1024;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ListenerLimits limits = {});
  ~GuardedServer() override;

  const ListenerLimits& limits() const { return limits_; }
  std::size_t open_connections() const;
  // Whether the announced body is over the cap (or its length unreadable): the pre-routing
  // handler answers 413 on the headers alone.
  bool body_over_cap(const httplib::Request& req) const;

  // Serves one connection handed in by the caller (one end of a socket pair) on the calling
  // thread, with the limits and routing of an accepted one, whether the server listens or not;
  // closes `sock` at the end. For the tests and the fuzz target of the request handling.
  void serve_connection(socket_t sock);

  struct Tracker;

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const;

  ListenerLimits limits_;
  std::shared_ptr<Tracker> tracker_;
  std::atomic<int> handed_in_{0};  // connections being served by serve_connection
};

}  // namespace pm::shell
