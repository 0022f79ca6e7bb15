#pragma once
// An HTTP listener on cpp-httplib that slow, stalled or oversized peers cannot tie up: each
// connection gets its own thread; the request line and headers must arrive within a short
// time, the whole request within a longer one; the number of open connections is capped, and a
// new connection at the cap pushes out the oldest one still sending its headers (or idling
// between requests) rather than being refused, so a crowd of stalled peers cannot shut out a
// real one. Bodies above the cap are answered 413: on the headers when their length is
// announced, as soon as the cap is passed while reading otherwise (chunked, or no length), so no
// framing gets more than the cap into memory. A peer that does not read its answers loses its
// connection: every write has one deadline, a connection answers only a few requests sent
// ahead of their answers (pipelined), and a few connections above the cap are kept for
// privileged requests (the bridge's authenticated ones), which crowds of peers cannot take.
//
// The routing (pre-routing handler, Get/Post, error handler) is httplib's; only the handling of
// the sockets is ours.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/time/timings.hpp"

namespace pm::shell {

struct ListenerLimits {
  std::chrono::milliseconds header_timeout{2000};    // request line and headers, all of them
  std::chrono::milliseconds request_timeout{10'000}; // the whole request, body included
  std::chrono::milliseconds idle_timeout{2000};      // a kept connection waiting for its next request
  // One write (an answer, or a piece of a stream) that the peer does not take in this time
  // closes the connection.
  std::chrono::milliseconds write_timeout = time::Timings::defaults().listener_write_stall;
  std::size_t max_connections = 64;
  // Connections beyond max_connections whose requests must all be privileged (when the server
  // has privileged requests at all: set_privileged).
  std::size_t privileged_reserve = 8;
  // Requests that arrived before the answer to the previous one was written; one more closes
  // the connection once that one is answered.
  std::size_t max_pipelined = 8;
  std::size_t max_requests_per_connection = 100;
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body = 4 * 1024 * 1024;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ListenerLimits limits = {});
  ~GuardedServer() override;

  const ListenerLimits& limits() const { return limits_; }
  std::size_t open_connections() const;
  // Whether the announced body is over the cap (or its length unreadable): answered 413 on the
  // headers alone, after the pre-routing handler (which may answer first, as it sees fit).
  bool body_over_cap(const httplib::Request& req) const;

  // Runs on the request line and headers, before any body is read. These hide httplib's own:
  // the server wraps them with its reserve, its cap and its bounded body reading.
  void set_pre_routing_handler(HandlerWithResponse handler);
  // The body is read into req.body, at most max_body bytes of it whatever its framing (413
  // beyond); then `handler` runs.
  GuardedServer& Post(const std::string& pattern, Handler handler);
  // Which requests may use the reserved connections (none unless set).
  void set_privileged(std::function<bool(const httplib::Request&)> privileged);

  // Serves one connection handed in by the caller (one end of a socket pair) on the calling
  // thread, with the limits and routing of an accepted one, whether the server listens or not;
  // closes `sock` at the end. For the tests and the fuzz target of the request handling.
  void serve_connection(socket_t sock);

  struct Tracker;

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const;

  HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res);

  ListenerLimits limits_;
  HandlerWithResponse pre_routing_;
  std::function<bool(const httplib::Request&)> privileged_;
  std::vector<std::regex> bounded_posts_;
  std::shared_ptr<Tracker> tracker_;
  std::atomic<int> handed_in_{0};  // connections being served by serve_connection
};

}  // namespace pm::shell
