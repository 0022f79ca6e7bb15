#include "shell/plugins/oauth.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "core/proc/proc.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

using namespace std::chrono_literals;

// Whether a fresh socket can listen on 127.0.0.1:port right now.
bool can_listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class OAuthPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<App>();
    app_->plugins().set_permission([](std::string_view, std::string_view) { return true; });
    app_->add_event_sink([this](const Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    });
    register_oauth_plugin(app_->plugins(), *app_);
  }

  Answer call(const std::string& command, json::Value args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    app_->invoke(Invocation{"plugin:oauth|" + command, std::move(args),
                            Responder([&promise](Answer a) { promise.set_value(std::move(a)); }), app_});
    return future.get();  // both commands answer before invoke returns
  }

  int start(json::Value config = json::Value::object()) {
    const Answer answer = call("start", {{"config", std::move(config)}});
    EXPECT_TRUE(answer.ok) << answer.error_text();
    return answer.ok ? json::Value::parse(answer.json).get<int>() : 0;
  }

  // The served page.
  std::string fetch_page(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get(path.c_str());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    return res->body;
  }

  // Posts as the served page does: with the listener's own origin.
  int post(int port, const std::string& body, bool with_origin = true) {
    httplib::Client client("127.0.0.1", port);
    httplib::Headers headers;
    if (with_origin) headers.emplace("Origin", fmt::format("http://127.0.0.1:{}", port));
    auto res = client.Post(std::string(oauth::kPostPath).c_str(), headers, body, "text/plain;charset=utf-8");
    return res ? res->status : -1;
  }

  // Waits (bounded) for `count` events; answers those seen.
  std::vector<Event> wait_events(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  AppHandle app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

TEST_F(OAuthPlugin, AnnouncesTheFullRedirectAddress) {
  const int port = start({{"response", "<p>Connexion réussie</p>"}});
  ASSERT_GT(port, 0);
  const std::string page = fetch_page(port, "/callback?code=abc&state=xyz");
  EXPECT_NE(page.find("<p>Connexion réussie</p>"), std::string::npos);
  EXPECT_NE(page.find("location.href"), std::string::npos);

  const std::string urls[] = {
      fmt::format("http://127.0.0.1:{}/callback?code=abc&state=xyz#access_token=t0k3n&expires_in=3600", port),
      fmt::format("http://localhost:{}/callback#id_token=a.b.c", port),
      fmt::format("http://127.0.0.1:{}/", port),
  };
  for (std::size_t i = 0; i < std::size(urls); ++i) {
    EXPECT_EQ(post(port, urls[i]), 204);
    const auto seen = wait_events(i + 1);
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].name, "oauth://url");
    EXPECT_EQ(seen[i].payload, urls[i]);
  }
}

TEST_F(OAuthPlugin, AnUnreadableAddressIsAnnouncedAsInvalid) {
  const int port = start();
  const std::string posts[] = {
      "garbage",
      "",
      "https://evil.example/callback#access_token=x",
      fmt::format("http://127.0.0.1:{}/cb", port == 65535 ? 1 : port + 1),
      std::string("\xff\xfe not text"),
  };
  for (std::size_t i = 0; i < std::size(posts); ++i) {
    SCOPED_TRACE(posts[i]);
    EXPECT_EQ(post(port, posts[i]), 204);
    const auto seen = wait_events(i + 1);
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].name, "oauth://invalid-url");
    EXPECT_TRUE(seen[i].payload.is_string());
  }
}

// Nothing in the page is worth stealing: it is the same for anyone who asks, and another
// user of the machine who reads it learns nothing that lets a forged return through (the
// sign-in wants its attempt's state, which the page never holds).
TEST_F(OAuthPlugin, ThePageHoldsNoSecretAndPostsNeedTheirOrigin) {
  const int port = start({{"response", "<p>ok</p>"}});
  const std::string page = fetch_page(port, "/");
  EXPECT_EQ(fetch_page(port, "/cb?x=1"), page);
  const int second_port = start({{"response", "<p>ok</p>"}});
  EXPECT_EQ(fetch_page(second_port, "/"), page);
  EXPECT_EQ(page, oauth::redirect_page("<p>ok</p>"));
  // A post that does not come from a page (no Origin) is refused.
  EXPECT_EQ(post(port, fmt::format("http://127.0.0.1:{}/cb#token=forged", port), false), 403);
  EXPECT_TRUE(events().empty());
}

TEST_F(OAuthPlugin, OnlyItsOwnHostAndOriginGetThePageOrMayPost) {
  const int port = start();
  const std::string url = fmt::format("http://127.0.0.1:{}/cb#access_token=x", port);
  struct Case {
    std::string name;
    httplib::Headers headers;
    int get, post;
  };
  const std::string own = fmt::format("127.0.0.1:{}", port);
  const std::vector<Case> cases{
      {"rebound name", {{"Host", fmt::format("evil.example:{}", port)}}, 403, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403, 403},
      {"foreign origin", {{"Host", own}, {"Origin", "http://evil.example"}}, 403, 403},
      {"opaque origin", {{"Host", own}, {"Origin", "null"}}, 403, 403},
      {"localhost", {{"Host", fmt::format("localhost:{}", port)}}, 200, 204},
      {"own origin", {{"Host", own}, {"Origin", "http://" + own}}, 200, 204},
  };
  for (const auto& c : cases) {
    httplib::Client client("127.0.0.1", port);
    auto get = client.Get("/cb", c.headers);
    ASSERT_TRUE(get) << c.name;
    EXPECT_EQ(get->status, c.get) << c.name;
    if (c.get == 403) {
      EXPECT_EQ(get->body.find("location.href"), std::string::npos) << c.name;
    }
    auto headers = c.headers;
    if (!headers.count("Origin")) headers.emplace("Origin", "http://" + headers.find("Host")->second);
    auto posted = client.Post(std::string(oauth::kPostPath).c_str(), headers, url, "text/plain;charset=utf-8");
    ASSERT_TRUE(posted) << c.name;
    EXPECT_EQ(posted->status, c.post) << c.name;
  }
  const auto seen = wait_events(2);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& e : seen) EXPECT_EQ(e.name, "oauth://url");
}

TEST_F(OAuthPlugin, AnAddressTooLongToReadIsAnnouncedAtOnce) {
  const int port = start();
  // Posted by the page: over 16 KiB.
  const std::string long_url = fmt::format("http://127.0.0.1:{}/cb#access_token=", port) + std::string(20 * 1024, 'a');
  EXPECT_EQ(post(port, long_url), 413);
  auto seen = wait_events(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "oauth://invalid-url");
  EXPECT_EQ(seen[0].payload, "the redirect address is longer than 16384 bytes");
  // Redirected by the browser: a request line too long to read.
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get(("/cb?code=" + std::string(20 * 1024, 'b')).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 414);
  seen = wait_events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, "oauth://invalid-url");
  EXPECT_EQ(seen[1].payload, "the redirect request could not be read (HTTP 414)");
}

TEST_F(OAuthPlugin, StalledPeersDoNotHoldUpTheSignIn) {
  const int port = start();
  std::vector<int> stalled;
  for (int i = 0; i < 20; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::send(fd, "GET /", 5, MSG_NOSIGNAL);  // and nothing more
    stalled.push_back(fd);
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetch_page(port, "/cb").empty());
  EXPECT_EQ(post(port, fmt::format("http://127.0.0.1:{}/cb#a=1", port)), 204);
  // Held up, the sign-in would wait for the stalled peers (a minute before the limits); the bound
  // leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(wait_events(1).size(), 1u);
  for (int fd : stalled) ::close(fd);
}

TEST_F(OAuthPlugin, CancelFreesThePort) {
  const int port = start();
  EXPECT_FALSE(can_listen(port));
  EXPECT_EQ(call("cancel", {{"port", port}}).json, "null");
  EXPECT_TRUE(can_listen(port));
  httplib::Client client("127.0.0.1", port);
  EXPECT_FALSE(client.Get("/"));

  const Answer again = call("cancel", {{"port", port}});
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error_text(), fmt::format("no sign-in listener on port {}", port));
}

// A return that is not the attempt's own re-arms the listener: the port stays bound the whole
// time (a fresh socket can never take it), the new page is served, and the browser's real
// return still reaches the same listener.
TEST_F(OAuthPlugin, ReArmingKeepsThePortBound) {
  const int wanted = free_port();
  EXPECT_EQ(start({{"ports", json::Value::array({wanted})}, {"response", "<p>first</p>"}}), wanted);
  EXPECT_FALSE(can_listen(wanted));
  EXPECT_EQ(post(wanted, fmt::format("http://127.0.0.1:{}/#etat=forged&token=x", wanted)), 204);

  std::atomic<bool> rearming{true};
  std::atomic<int> taken{0};
  std::thread squatter([&] {
    while (rearming)
      if (can_listen(wanted)) ++taken;
  });
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(start({{"ports", json::Value::array({wanted})}, {"response", "<p>again</p>"}}), wanted);
  rearming = false;
  squatter.join();
  EXPECT_EQ(taken.load(), 0);

  EXPECT_NE(fetch_page(wanted, "/").find("<p>again</p>"), std::string::npos);
  const std::string real = fmt::format("http://127.0.0.1:{}/#etat=mine&token=real", wanted);
  EXPECT_EQ(post(wanted, real), 204);
  const auto seen = wait_events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].payload, real);

  // Cancelled, it lets go; a new attempt may take the port again.
  EXPECT_TRUE(call("cancel", {{"port", wanted}}).ok);
  EXPECT_EQ(start({{"ports", json::Value::array({wanted})}}), wanted);
}

TEST_F(OAuthPlugin, APortTakenBySomeoneElseIsRefused) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  const Answer busy = call("start", {{"config", {{"ports", json::Value::array({port})}}}});
  ASSERT_FALSE(busy.ok);
  EXPECT_EQ(busy.error_text(), fmt::format("none of the ports {} is free for the sign-in", port));
  ::close(fd);
}

TEST_F(OAuthPlugin, RefusesBadArguments) {
  struct Case {
    const char* command;
    json::Value args;
    std::string error;
  };
  const Case cases[] = {
      {"start", {{"config", "text"}}, "invalid args `config` for command `start`: expected an object"},
      {"start", {{"config", {{"response", 5}}}}, "invalid args `config` for command `start`: `response` must be a text"},
      {"start", {{"config", {{"ports", json::Value::array({0})}}}}, "invalid args `config` for command `start`: `ports` must be a list of ports"},
      {"start", {{"config", {{"ports", "80"}}}}, "invalid args `config` for command `start`: `ports` must be a list of ports"},
      {"cancel", json::Value::object(), "invalid args `port` for command `cancel`: command cancel missing required key port"},
      {"cancel", {{"port", "x"}}, "invalid args `port` for command `cancel`: invalid value: \"x\", expected u16"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.error_text(), c.error);
  }
}

// The page's script in a real browser: the fragment never reaches the server, so only the
// script can hand it over.
TEST_F(OAuthPlugin, ARealBrowserHandsTheFragmentOver) {
  const auto chromium = proc::find_program("chromium", std::nullopt);
  if (!chromium) GTEST_SKIP() << "chromium is not installed";
  const int port = start();
  const std::string url = fmt::format("http://127.0.0.1:{}/callback?state=s1#access_token=from-the-browser", port);
  test::TempDir profile;
  proc::Command browser(chromium->string());
  browser.args({"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
                "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=5000", "--dump-dom", url});
  browser.std_in(proc::Stdio::Null);
  const auto out = proc::run_capture(browser, 60s);
  const auto seen = wait_events(1);
  ASSERT_EQ(seen.size(), 1u) << out.err;
  EXPECT_EQ(seen[0].name, "oauth://url");
  EXPECT_EQ(seen[0].payload, url);
}

TEST(OAuthRedirect, AcceptsOnlyTheListenersOwnAddresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4000/cb#a=1", true}, {"http://localhost:4000/", true},   {"http://[::1]:4000/x", true},
      {"http://127.0.0.1:4001/cb", false},    {"https://127.0.0.1:4000/", false}, {"http://example.org:4000/", false},
      {"not a url", false},                   {"", false},                         {"http://127.0.0.1/cb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth::check_redirect_url(c.url, 4000).ok(), c.ok) << c.url;
}

}  // namespace
}  // namespace pm::shell
