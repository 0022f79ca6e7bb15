// Requests sent ahead of their answers: a peer that sends each request once it has read the
// previous answer is never cut off, however late the server looks at the socket again; one that
// does send ahead loses its connection past max_pipelined.
#include "shell/guarded_server.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace pm::shell {
namespace {

constexpr std::string_view kRequest = "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\n{}";

// The answers read from `fd` until it closes or `want` came; each ends with the body "ok".
int read_answers(int fd, int want) {
  std::string got;
  int answers = 0;
  char buf[4096];
  while (answers < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at; (at = got.find("\r\n\r\nok")) != std::string::npos; ++answers) got.erase(0, at + 6);
  }
  return answers;
}

struct Served {
  ListenerLimits limits;
  GuardedServer server;
  int client = -1;
  std::thread thread;

  Served() : limits{.max_pipelined = 1}, server(limits) {
    server.Post("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client = fds[0];
    thread = std::thread([this, fd = fds[1]] { server.serve_connection(fd); });
  }
  ~Served() {
    ::shutdown(client, SHUT_RDWR);
    thread.join();
    ::close(client);
  }
};

TEST(GuardedServerPipelining, AQuickPeerIsNotTakenForOneSendingAhead) {
  Served s;
  constexpr int kRequests = 6;
  std::atomic<int> sent{0};
  std::atomic<int> logged{0}, late{0};
  // Runs once an answer is written: it lets the peer send its next request before the server
  // looks for one, as a loaded machine may.
  s.server.set_logger([&](const httplib::Request&, const httplib::Response&) {
    const int k = logged++;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sent.load() <= k + 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (sent.load() <= k + 1) ++late;
  });
  int answered = 0;
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(::send(s.client, kRequest.data(), kRequest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kRequest.size()));
    ++sent;
    const int got = read_answers(s.client, 1);
    answered += got;
    if (!got) break;
  }
  sent = kRequests + 1;  // the last answer's logger need not wait
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(late.load(), 0);  // every next request was there before the server looked
}

TEST(GuardedServerPipelining, APeerSendingAheadIsCutOffPastTheLimit) {
  Served s;
  std::string ahead;
  for (int i = 0; i < 5; ++i) ahead += kRequest;
  ASSERT_EQ(::send(s.client, ahead.data(), ahead.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ahead.size()));
  // The first request, and the one sent ahead that the limit lets through.
  EXPECT_EQ(read_answers(s.client, 5), 2);
}

}  // namespace
}  // namespace pm::shell
