// The proxy protocol probe against loopback servers.
#include "commands/proxy_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "../app/support_binaries.hpp"
#include "core/proc/fd.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

using namespace std::chrono_literals;

// Answers the n-th connection with replies[n] (none: reads and stays silent until closed).
class LoopbackServer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns.
  explicit LoopbackServer(std::vector<std::optional<std::string>> replies) : replies_(std::move(replies)) {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The port was left at 0 in the bind, so the kernel picked a free one; getsockname writes it
    // back into the same structure, in network byte order.
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_.get(), 8);
    thread_ = std::thread([this] {
      for (std::size_t n = 0;; ++n) {
        proc::Fd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // accept4 fails once the destructor has shut the listening socket down, and that is how
        // the thread ends.
        if (!c) return;
        char buf[64];
        const ssize_t got = ::recv(c.get(), buf, sizeof buf, 0);
        received_.emplace_back(buf, got > 0 ? static_cast<std::size_t>(got) : 0);
        // Connections beyond the list count as silent. The conditional yields a temporary
        // optional, which the reference keeps alive for the rest of the round.
        const auto& reply = n < replies_.size() ? replies_[n] : std::nullopt;
        // An empty reply sends no bytes, and the connection then closes as c leaves scope, so the
        // client sees an end of stream rather than silence. MSG_NOSIGNAL turns a write to a
        // departed client into an error instead of a SIGPIPE that would end the test program.
        if (reply) (void)::send(c.get(), reply->data(), reply->size(), MSG_NOSIGNAL);
        else while (::recv(c.get(), buf, sizeof buf, 0) > 0) {}
      }
    });
  }
  ~LoopbackServer() {
    ::shutdown(fd_.get(), SHUT_RDWR);
    // The shutdown has to come first: it wakes a blocked accept4, without which this join would
    // wait forever.
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // One entry per accepted connection, in order; it is empty when the client closed before
  // sending.
  std::vector<std::string> received_;

 private:
  std::vector<std::optional<std::string>> replies_;
  proc::Fd fd_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Shortens the three probe limits and leaves the other timings at their defaults, so that silent
// servers do not slow the tests.
time::Timings fast() {
  time::Timings t;
  t.proxy_probe_connect = 500ms;
  t.proxy_probe_write = 500ms;
  t.proxy_probe_read = 200ms;
  return t;
}

TEST(ProxyProbe, ClassifiesLoopbackServers) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> replies;
    std::optional<std::string> answer;
  };
  // Replies are listed in connection order: in the second row, silence on connection 0 is followed
  // by an HTTP status line on connection 1, which gives "http". The byte strings carry an explicit
  // length because "\x05\x00" read as a C string would stop after one byte.
  const std::vector<Case> cases{
      {"socks5 with a password", {std::string("\x05\x02", 2)}, "socks5"},
      {"http after a silent greeting", {std::nullopt, std::string("HTTP/1.0 400 Bad Request\r\n\r\n")}, "http"},
      {"socks4 closes, then no HTTP", {std::string(""), std::string("nope")}, std::nullopt},
      {"exactly HTTP", {std::string("x"), std::string("HTTP")}, std::nullopt},
      {"one byte", {std::string("\x05", 1), std::string("\x05", 1)}, std::nullopt},
      {"silence", {std::nullopt, std::nullopt}, std::nullopt},
      {"socks5 bytes to the HTTP request", {std::nullopt, std::string("\x05\x00", 2)}, "socks5"},
  };
  for (const auto& c : cases) {
    // A new server per row restarts the connection count at 0, so one row's replies cannot reach
    // the next.
    LoopbackServer server(c.replies);
    EXPECT_EQ(probe_proxy_protocol("127.0.0.1", server.port(), fast()), c.answer) << c.name;
  }
  LoopbackServer socks({std::string("\x05\x00", 2)});
  EXPECT_EQ(probe_proxy_protocol("127.0.0.1", socks.port(), fast()), "socks5");
  // A valid SOCKS5 reply settles the answer, so no second connection follows the three-byte
  // greeting.
  ASSERT_EQ(socks.received_.size(), 1u);
  EXPECT_EQ(socks.received_[0], std::string("\x05\x01\x00", 3));
}

TEST(ProxyProbe, RefusedAddressesAnswerNullAtOnce) {
  for (const char* host : {"localhost", "example.org", "0.0.0.0", "::", "239.1.2.3", "ff02::1", "::ffff:0.0.0.0",
                           "::ffff:224.0.0.1", "[::1]", "127.0.0.1:80", "fe80::1%lo"}) {
    const auto start = std::chrono::steady_clock::now();
    // Uses the default timings, so the 100 ms bound below shows that the answer did not come from
    // waiting out a network timeout.
    EXPECT_EQ(probe_proxy_protocol(host, 1080), std::nullopt) << host;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << host;
  }
  EXPECT_EQ(probe_proxy_protocol("127.0.0.1", 0), std::nullopt);
  // A closed port: refused for both probes.
  proc::Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  // The socket is bound but does not listen: connections to it are refused, and holding it open
  // keeps another process from taking the port meanwhile.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_EQ(probe_proxy_protocol("127.0.0.1", ntohs(a.sin_port), fast()), std::nullopt);
}

TEST(ProxyProbe, ThroughTheCommandConsole) {
  LoopbackServer server({std::string("\x05\x02", 2)});
  test::TempDir root;
  auto r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "probe_proxy_protocol",
                                                R"({"host":"127.0.0.1","port":)" + std::to_string(server.port()) + "}"});
  // The console prints the answer as JSON, hence the quotes around the name here and a bare null
  // below.
  EXPECT_EQ(r.out, "\"socks5\"\n") << r.err;
  r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "probe_proxy_protocol",
                                           R"({"host":"::ffff:0.0.0.0","port":1080})"});
  EXPECT_EQ(r.out, "null\n") << r.err;
}

}  // namespace
}  // namespace pm::commands
