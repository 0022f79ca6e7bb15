/*
 * Tests the HTTP client at two levels: the address and header checks as plain functions, then
 * perform() against an httplib server on a loopback port. The fixture starts that server on its
 * own thread before each test and stops it afterwards, so requests, redirects and streamed bodies
 * run without an outside service. Refusals from perform() come back as results whose error text is
 * compared exactly.
 */
#include "core/net/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/log/log.hpp"

namespace pm::http {
namespace {

TEST(HttpClientAddress, LoopbackHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true}, {"LOCALHOST", true},  {"127.0.0.1", true},      {"127.255.3.4", true},
      {"::1", true},       {"[::1]", true},      {"128.0.0.1", false},     {"10.0.0.1", false},
      {"::2", false},      {"example.org", false}, {"localhost.example", false}, {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_host(host), loopback) << host;
}

// Plain HTTP depends on the host, not on the port or path. The scheme is matched without regard to
// case, and a loopback host does not make ftp acceptable.
TEST(HttpClientAddress, OnlyHttpsOrLoopbackHttp) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.org/x", true},   {"HTTPS://api.example.org/x", true}, {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},          {"http://[::1]:9/x", true},          {"http://api.example.org/x", false},
      {"http://10.1.2.3/x", false},          {"ftp://127.0.0.1/x", false},        {"file:///etc/passwd", false},
      {"not an address", false},             {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(check_url(url).ok(), allowed) << url;
}

TEST(HttpClientAddress, LoggableFormHidesSecrets) {
  // User info, query and fragment are cut; scheme, host, port and path remain. An address that
  // cannot be parsed yields a fixed text instead of being echoed.
  EXPECT_EQ(loggable_url("https://user:pw@api.example.org:8443/a/b?token=secret#frag"),
            "https://api.example.org:8443/a/b");
  EXPECT_EQ(loggable_url("http://[::1]:9/x?k=v"), "http://[::1]:9/x");
  EXPECT_EQ(loggable_url("%%%"), "<invalid address>");
}

TEST(HttpClientHeaders, NamesAndValuesAreChecked) {
  EXPECT_TRUE(is_valid_header_name("X-Sentry-Auth"));
  for (const char* bad : {"", "Bad Name", "a:b", "a\r\nb"}) EXPECT_FALSE(is_valid_header_name(bad)) << bad;
  EXPECT_TRUE(is_valid_header_value("Bearer abc.def"));
  EXPECT_TRUE(is_valid_header_value(""));
  // The length 3 keeps the NUL inside the string; without it the value would be just "a".
  for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
    EXPECT_FALSE(is_valid_header_value(bad));
}

class HttpClientLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      authorization_ = req.get_header_value("Authorization");
      res.set_content("hello world", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-Seen", req.get_header_value("Content-Type"));
      res.set_content(req.body, "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200'000, 'b'), "application/octet-stream");
    });
    // base() is called when a request arrives, since port_ is still 0 while the handlers are
    // registered.
    server_.Get("/to-hello", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(base() + "/hello"); });
    server_.Get("/to-outside", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://example.org/");
    });
    // Binding to a free port before the thread starts means port_ is set by the time a test calls
    // base().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() reaches only a running server
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // stop() makes the listening call return, so join() can finish; a std::thread destroyed while
    // joinable would end the process.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards authorization_, which the server thread writes and the test thread reads.
  std::mutex mutex_;
  std::string authorization_;
};

TEST_F(HttpClientLoopback, GetsAndPosts) {
  auto got = perform({.url = base() + "/hello"});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hello world");
  // Header lookup ignores case: the server sends Content-Type.
  EXPECT_EQ(got->header("content-type"), std::optional<std::string>("text/plain"));

  auto posted = perform({.method = "POST", .url = base() + "/echo",
                         .headers = {{"Content-Type", "application/x-test"}}, .body = "payload"});
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "payload");
  EXPECT_EQ(posted->header("X-Seen"), std::optional<std::string>("application/x-test"));
}

TEST_F(HttpClientLoopback, TokensNeverReachTheLog) {
  log::set_max_level(log::Level::Trace);
  log::Capture capture;
  auto got = perform({.url = base() + "/hello?signature=query-secret", .headers = {{"Authorization", "Bearer header-secret"}}});
  // The level is restored before the first assertion, because a failing ASSERT returns from the
  // test and would leave Trace on for later ones.
  log::set_max_level(log::Level::Info);
  ASSERT_TRUE(got.ok());
  {
    std::lock_guard lock(mutex_);
    // Shows that the header really was sent, so its absence from the log is not due to the request
    // lacking it.
    EXPECT_EQ(authorization_, "Bearer header-secret");
  }
  for (const auto& r : capture.records()) {
    EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
  }
}

TEST_F(HttpClientLoopback, RefusesBadHeadersBeforeSending) {
  // Sent as written, the CR LF would end this header and begin a second one. The error names the
  // header but does not repeat its value.
  auto got = perform({.url = base() + "/hello", .headers = {{"X-Token", "abc\r\nX-Injected: 1"}}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "invalid value for HTTP header X-Token");
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(authorization_.empty());
}

TEST_F(HttpClientLoopback, RedirectsOnlyWhenAsked) {
  auto plain = perform({.url = base() + "/to-hello"});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->status, 302);

  auto followed = perform({.url = base() + "/to-hello", .follow_redirects = true});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "hello world");

  // The target is HTTPS, a scheme check_url accepts, yet the redirect from the loopback server to
  // it is refused.
  auto outside = perform({.url = base() + "/to-outside", .follow_redirects = true});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "refused redirect to https://example.org/");
}

TEST_F(HttpClientLoopback, StreamsAndBoundsBodies) {
  std::size_t streamed = 0, chunks = 0;
  std::optional<std::uint64_t> announced;
  long status = 0;
  Request streaming{.url = base() + "/big"};
  streaming.on_start = [&](long s, std::optional<std::uint64_t> length) {
    status = s;
    announced = length;
  };
  streaming.on_chunk = [&](std::string_view chunk) {
    streamed += chunk.size();
    ++chunks;
    return true;
  };
  auto got = perform(streaming);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(announced, std::optional<std::uint64_t>(200'000));
  EXPECT_EQ(streamed, 200'000u);
  EXPECT_GE(chunks, 1u);
  // Chunks handed to on_chunk are not also collected in the body.
  EXPECT_TRUE(got->body.empty());

  // The announced length is enough to refuse: 200000 is over 1000.
  auto bounded = perform({.url = base() + "/big", .max_body_bytes = 1000});
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error(), "the response announces 200000 bytes, more than the limit of 1000 bytes");

  Request aborting{.url = base() + "/big"};
  aborting.on_chunk = [](std::string_view) { return false; };
  EXPECT_EQ(perform(aborting).error(), "transfer aborted");
}

TEST_F(HttpClientLoopback, InsecureAddressesAreRefused) {
  auto got = perform({.url = "http://example.org/"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "refused address http://example.org/: only HTTPS is allowed (plain HTTP only for loopback hosts)");
}

}  // namespace
}  // namespace pm::http
