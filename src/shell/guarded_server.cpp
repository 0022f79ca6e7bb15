#include "shell/guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

namespace pm::shell {

using Clock = std::chrono::steady_clock;

namespace {

// Waits are cut into slices so that a stopping server is noticed quickly.
constexpr std::chrono::milliseconds kSlice{50};

// One thread per connection: the caps live in the tracker, not in a pool that a few slow peers
// could fill.
class ThreadPerTask final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    reap_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
  }
  void shutdown() override {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (auto& e : all)
      if (e.thread.joinable()) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::list<Entry> threads_;
};

bool wait_for(int fd, short events, Clock::time_point deadline, const std::function<bool()>& stopping) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || stopping()) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n > 0) return true;  // readable, writable, or hung up: the next call tells which
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

}  // namespace

// The open connections of one server. A connection still reading its headers, or idling between
// two requests, can be pushed out by a newcomer; one whose request is complete cannot.
struct GuardedServer::Tracker {
  struct Connection {
    int fd;
    Clock::time_point since;
    bool evictable = true;
    bool reserved = false;  // admitted beyond the cap: privileged requests only
  };

  std::mutex mutex;
  std::list<std::shared_ptr<Connection>> open;
  std::size_t max;
  std::size_t reserve = 0;

  std::shared_ptr<Connection> admit(int fd) {
    std::lock_guard lock(mutex);
    if (open.size() >= max + reserve) {
      std::shared_ptr<Connection> oldest;
      for (const auto& c : open)
        if (c->evictable && (!oldest || c->since < oldest->since)) oldest = c;
      if (!oldest) return nullptr;
      // The owner's blocked read returns at once; it closes the descriptor itself.
      ::shutdown(oldest->fd, SHUT_RDWR);
      open.remove(oldest);
    }
    auto c = std::make_shared<Connection>(Connection{fd, Clock::now()});
    c->reserved = open.size() >= max;
    open.push_back(c);
    return c;
  }

  // Back to reading headers (a new request on the connection).
  void reading(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    c->evictable = true;
    c->since = Clock::now();
  }
  void complete(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    c->evictable = false;
  }
  // False when the connection was pushed out meanwhile.
  bool release(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    const auto before = open.size();
    open.remove(c);
    return open.size() != before;
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return open.size();
  }
};

namespace {

// The connection this thread serves (one thread per connection), for the pre-routing handler.
thread_local const GuardedServer::Tracker::Connection* t_connection = nullptr;

// Bytes of a body as they come on the wire, framing included, past which the connection is
// dropped whatever the framing claims (a chunk-size line that never ends, say). The decoded
// body is held to the cap itself by the bounded POST routes.
std::size_t raw_body_cap(const ListenerLimits& limits) { return 2 * limits.max_body + 64 * 1024; }

bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// The socket as httplib reads and writes it, with the limits of the request in progress.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, const ListenerLimits& limits, std::function<bool()> stopping,
                 std::function<void()> on_headers)
      : fd_(fd), limits_(limits), stopping_(std::move(stopping)), on_headers_(std::move(on_headers)) {}

  void begin_request() {
    const auto now = Clock::now();
    header_deadline_ = now + limits_.header_timeout;
    request_deadline_ = now + limits_.request_timeout;
    in_headers_ = true;
    header_bytes_ = 0;
    body_bytes_ = 0;
    tail_ = 0;
    answering_ = false;
    sent_ahead_ = false;
  }

  // Whether the next request starts within the idle time. A request whose bytes were already
  // there when the answer to the previous one began to go out was sent ahead of that answer:
  // past max_pipelined of those in a row, the peer is not reading its answers and the connection
  // ends. Bytes that come once the answer is going out may be the next request of a peer that
  // read the answer already (a quick one, on a loaded machine): they count for nothing.
  bool next_request_arrives() {
    if (answering_ ? sent_ahead_ : waiting()) {
      if (++pipelined_ > limits_.max_pipelined) return false;
    } else {
      pipelined_ = 0;
    }
    if (start_ < buffer_.size()) return true;
    return wait_for(fd_, POLLIN, Clock::now() + limits_.idle_timeout, stopping_) && fill() > 0;
  }

  bool is_readable() const override { return true; }  // read() waits itself
  // Answers still go out while the server stops (each write has its own limit).
  bool is_writable() const override { return !stalled_ && wait_for(fd_, POLLOUT, Clock::now() + limits_.write_timeout, never); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (start_ >= buffer_.size()) {
      const auto deadline = in_headers_ ? std::min(header_deadline_, request_deadline_) : request_deadline_;
      if (!wait_for(fd_, POLLIN, deadline, stopping_)) return -1;
      if (fill() <= 0) return -1;
    }
    std::size_t n = std::min(size, buffer_.size() - start_);
    if (in_headers_) {
      n = scan_headers(n);
    } else {
      n = std::min(n, raw_body_cap(limits_) - std::min(body_bytes_, raw_body_cap(limits_)));
      body_bytes_ += n;
    }
    if (n == 0) return -1;
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  // One deadline for the whole write: a peer that takes a byte now and then cannot stretch it.
  // A write that misses it closes the connection (nothing more is written to it).
  ssize_t write(const char* ptr, std::size_t size) override {
    if (!answering_) {
      answering_ = true;
      sent_ahead_ = waiting();
    }
    if (stalled_) return -1;
    const auto deadline = Clock::now() + limits_.write_timeout;
    std::size_t sent = 0;
    while (sent < size) {
      if (!wait_for(fd_, POLLOUT, deadline, never)) {
        stalled_ = true;
        return -1;
      }
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return sent ? static_cast<ssize_t>(sent) : -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

  bool stalled() const { return stalled_; }
  // Bytes of a next request, read already or waiting on the socket.
  bool waiting() const { return start_ < buffer_.size() || readable_now(fd_); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t fill() {
    if (start_ >= buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
      return n;
    }
  }

  // Hands out at most the bytes up to the end of the headers; counts them against their cap.
  std::size_t scan_headers(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer_[start_ + i];
      tail_ = (c == '\n' && (tail_ == 1 || tail_ == 3)) ? tail_ + 1 : (c == '\r' ? (tail_ == 2 ? 3 : 1) : 0);
      if (++header_bytes_ > limits_.max_header_bytes) return i;
      if (tail_ == 4) {
        in_headers_ = false;
        if (on_headers_) on_headers_();
        return i + 1;
      }
    }
    return n;
  }

  static bool never_stop() { return false; }
  inline static const std::function<bool()> never = never_stop;

  int fd_;
  const ListenerLimits& limits_;
  std::function<bool()> stopping_;
  std::function<void()> on_headers_;
  std::string buffer_;
  std::size_t start_ = 0;
  Clock::time_point header_deadline_, request_deadline_;
  bool in_headers_ = true;
  std::size_t header_bytes_ = 0;
  std::size_t body_bytes_ = 0;
  std::size_t pipelined_ = 0;
  bool answering_ = false;   // the answer to the request in progress has begun to go out
  bool sent_ahead_ = false;  // a next request was there by then
  bool stalled_ = false;
  int tail_ = 0;  // progress through "\r\n\r\n"
};

void refuse_busy(int fd) {
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)!::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Ends our side first and takes (a bounded amount of) what the peer still sends, so that an
// answer given before the body was read reaches the peer instead of being cut by a reset.
void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(100);
  std::size_t drained = 0;
  char sink[4096];
  while (drained < 256 * 1024) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void answer_and_close(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.set_content(std::move(text), "text/plain; charset=utf-8");
  res.set_header("Connection", "close");
}

// The methods whose body httplib reads (its expect_content).
bool carries_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

}  // namespace

GuardedServer::GuardedServer(ListenerLimits limits) : limits_(limits), tracker_(std::make_shared<Tracker>()) {
  tracker_->max = std::max<std::size_t>(1, limits_.max_connections);
  new_task_queue = [] { return new ThreadPerTask(); };
  set_payload_max_length(limits_.max_body);
  httplib::Server::set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
}

void GuardedServer::set_pre_routing_handler(HandlerWithResponse handler) { pre_routing_ = std::move(handler); }

// Without privileged requests there is nobody to keep connections for.
void GuardedServer::set_privileged(std::function<bool(const httplib::Request&)> privileged) {
  privileged_ = std::move(privileged);
  std::lock_guard lock(tracker_->mutex);
  tracker_->reserve = privileged_ ? limits_.privileged_reserve : 0;
}

GuardedServer& GuardedServer::Post(const std::string& pattern, Handler handler) {
  bounded_posts_.emplace_back(pattern);
  httplib::Server::Post(pattern, [this, handler = std::move(handler)](const httplib::Request& req,
                                                                       httplib::Response& res,
                                                                       const httplib::ContentReader& reader) {
    std::string body;
    bool over = false;
    const bool read = reader([&](const char* data, std::size_t n) {
      if (n > limits_.max_body - body.size()) {
        over = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (over) return answer_and_close(res, 413, "request body over " + std::to_string(limits_.max_body) + " bytes");
    if (!read) return answer_and_close(res, 400, "unreadable request body");
    httplib::Request whole = req;
    whole.body = std::move(body);
    handler(whole, res);
  });
  return *this;
}

httplib::Server::HandlerResponse GuardedServer::pre_route(const httplib::Request& req, httplib::Response& res) {
  if (pre_routing_ && pre_routing_(req, res) == HandlerResponse::Handled) return HandlerResponse::Handled;
  if (t_connection && t_connection->reserved && !(privileged_ && privileged_(req))) {
    answer_and_close(res, 503, "busy");
    return HandlerResponse::Handled;
  }
  if (body_over_cap(req)) {
    answer_and_close(res, 413, "request body over " + std::to_string(limits_.max_body) + " bytes");
    return HandlerResponse::Handled;
  }
  // A body is read only by the bounded routes; anything else is refused before it is read.
  if (carries_body(req.method)) {
    const bool routed = req.method == "POST" && std::any_of(bounded_posts_.begin(), bounded_posts_.end(), [&](const std::regex& r) {
                          return std::regex_match(req.path, r);
                        });
    if (!routed) {
      answer_and_close(res, req.method == "POST" ? 404 : 405, "not found");
      return HandlerResponse::Handled;
    }
  }
  return HandlerResponse::Unhandled;
}

GuardedServer::~GuardedServer() { stop(); }

std::size_t GuardedServer::open_connections() const { return tracker_->size(); }

bool GuardedServer::body_over_cap(const httplib::Request& req) const {
  if (!req.has_header("Content-Length")) return false;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return true;
  return std::stoull(text) > limits_.max_body;
}

// Without a listening socket the server is stopped, unless it serves a connection handed in.
bool GuardedServer::stopping() const { return svr_sock_ == INVALID_SOCKET && handed_in_.load() == 0; }

void GuardedServer::serve_connection(socket_t sock) {
  ++handed_in_;
  process_and_close_socket(sock);
  --handed_in_;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  auto conn = tracker_->admit(sock);
  if (!conn) {
    refuse_busy(sock);
  } else {
    auto tracker = tracker_;
    DeadlineStream stream(
        sock, limits_, [this] { return stopping(); }, [tracker, conn] { tracker->complete(conn); });
    t_connection = conn.get();
    const std::size_t most = std::max<std::size_t>(1, limits_.max_requests_per_connection);
    for (std::size_t i = 0; i < most; ++i) {
      if (i > 0) {
        tracker_->reading(conn);
        if (!stream.next_request_arrives()) break;
      }
      stream.begin_request();
      bool closed = false;
      const bool ok = process_request(stream, i + 1 == most, closed, [](httplib::Request&) {});
      if (!ok || closed || stopping() || stream.stalled()) break;
    }
    t_connection = nullptr;
    tracker_->release(conn);
  }
  close_gracefully(sock);
  return true;
}

}  // namespace pm::shell
