// The loopback browser bridge over real HTTP: token, Origin and Host checks, invocations through
// the application, the event stream, the embedded UI and the asset protocol.
#include "shell/loopback_bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

#include "core/json/parse.hpp"
#include "shell/asset_fixture.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/invocation.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/oauth.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

// Two entries are enough: a document to fall back to and a script with a type of its own. The
// table is static because the bridges are given only its address, and so it outlives them.
const test::TestTable& page_table() {
  static const test::TestTable t({
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/static/js/app.js", "console.log('app')"},
  });
  return t;
}

// Each test gets a fresh application, scopes and a started bridge. The command handler plays the
// backend: by the command's name it answers at once, answers from another thread, lets the
// invocation go unanswered, or holds it, so a test picks how an HTTP call has to wait.
class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<App>();
    app_->set_command_handler([this](Invocation inv) {
      if (inv.command == "echo") {
        // A JSON body arrives as a json::Value; the answer "raw" would show that the payload came
        // as bytes instead.
        const auto* v = std::get_if<json::Value>(&inv.payload);
        inv.responder.respond(Answer::success(v ? *v : json::Value("raw")));
      } else if (inv.command == "byte_count") {
        const auto* raw = std::get_if<RawBytes>(&inv.payload);
        inv.responder.respond(Answer::success(raw ? static_cast<int>(raw->bytes.size()) : -1));
      } else if (inv.command == "fail") {
        inv.responder.respond(Answer::error("❌ Échec du test"));
      } else if (inv.command == "big") {  // an answer past the size the bridge copies
        inv.responder.respond(Answer{true, "[\"" + std::string(3 << 20, 'x') + "\",\"end\"]"});
      } else if (inv.command == "later") {
        // The responder is copied into the thread, since the invocation itself is gone once the
        // handler returns. TearDown joins the thread.
        workers_.emplace_back([r = inv.responder] { r.respond(Answer::success("later")); });
      } else if (inv.command == "drop") {
        // the invocation (and its responder) goes away unanswered
      } else if (inv.command == "hold") {
        // Storing the invocation keeps its responder alive, so the call stays unanswered and is
        // not taken as dropped. The lock is needed because the test's thread looks at held_ while
        // the handler runs on another.
        std::lock_guard lock(held_mutex_);
        held_.push_back(std::move(inv));
      } else {
        // false reports that no such command exists, which the caller gets as "Command nope not
        // found".
        return false;
      }
      return true;
    });
    app_->plugins().add(Plugin{"dummy", {{"ping", [](Invocation inv) { inv.responder.respond(Answer::success("pong")); }}}});
    // Only the command's name decides: "allowed" passes and "ping" does not, so the two plugins
    // give one admitted and one refused call.
    app_->plugins().set_permission([](std::string_view, std::string_view c) { return c == "allowed"; });
    app_->plugins().add(Plugin{"open", {{"allowed", [](Invocation inv) { inv.responder.respond(Answer::success(true)); }}}});

    scopes_ = std::make_shared<AssetScopes>();
    root_.write("tiles/a.png", "tile");
    root_.write("secret.json", "secret");
    scopes_->allow_directory(root_ / "tiles", true);

    LoopbackBridgeOptions options;
    options.assets = &page_table().table();
    options.scopes = scopes_;
    // Both periods are short so that tests of closing streams and stopped calls do not have to sit
    // out the bridge's timers.
    options.keep_alive = std::chrono::milliseconds(50);
    options.invoke_poll = std::chrono::milliseconds(10);
    bridge_ = std::make_unique<LoopbackBridge>(app_, options);
    bridge_->start();
  }

  void TearDown() override {
    // The bridge goes first, while the application, the scopes and the held invocations still
    // exist. The worker threads are joined after it, when no request can start another one.
    bridge_.reset();
    for (auto& t : workers_) t.join();
  }

  // Decompression is off so that the tests see the body as it was sent, next to its
  // Content-Encoding. The client would otherwise undo the compression that some of them check.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", bridge_->port());
    c.set_decompress(false);
    return c;
  }
  httplib::Headers authorised() const { return {{"X-Pellmora-Token", bridge_->token()}}; }

  httplib::Result post(const std::string& command, const std::string& body,
                       const std::string& type = "application/json") {
    // The command is encoded as one path component, so plugin:dummy|ping travels as
    // plugin%3Adummy%7Cping.
    return client().Post(std::string(contract::kIpcPath) + percent_encode_component(command), authorised(), body, type.c_str());
  }

  AppHandle app_;
  std::shared_ptr<AssetScopes> scopes_;
  test::TempDir root_;
  std::unique_ptr<LoopbackBridge> bridge_;
  std::vector<std::thread> workers_;
  std::mutex held_mutex_;
  std::vector<Invocation> held_;
};

// Every row sends its headers twice. The page is served without a token as long as Origin and Host
// fit, while a command needs the token too; a wrong Origin or Host is refused even with the right
// token.
TEST_F(Bridge, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  const std::string host = "127.0.0.1:" + std::to_string(bridge_->port());
  // The right token, but in a cookie: it must not count, since browsers attach cookies by
  // themselves, also to requests that another page causes.
  const std::string cookie = "pellmora_token_" + std::to_string(bridge_->port()) + "=" + bridge_->token();
  struct Case {
    std::string name;
    httplib::Headers headers;
    int page, command;  // GET of the embedded UI, POST of a command
  };
  const std::vector<Case> cases{
      {"no token", {}, 200, 403},
      {"wrong token", {{"X-Pellmora-Token", "0123"}}, 200, 403},
      {"token of another length", {{"X-Pellmora-Token", bridge_->token() + "0"}}, 200, 403},
      {"a cookie is no token", {{"Cookie", "theme=dark; " + cookie}}, 200, 403},
      {"foreign origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "http://evil.example"}}, 403, 403},
      {"other port as origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "http://127.0.0.1:1"}}, 403, 403},
      {"opaque origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "null"}}, 403, 403},
      {"localhost host", {{"X-Pellmora-Token", bridge_->token()}, {"Host", "localhost:" + std::to_string(bridge_->port())}}, 403, 403},
      {"rebound host", {{"X-Pellmora-Token", bridge_->token()}, {"Host", "evil.example"}}, 403, 403},
      {"token header", {{"X-Pellmora-Token", bridge_->token()}}, 200, 200},
      {"own origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", bridge_->origin()}, {"Host", host}}, 200, 200},
  };
  for (const auto& c : cases) {
    auto get = client().Get("/", c.headers);
    ASSERT_TRUE(get) << c.name;
    EXPECT_EQ(get->status, c.page) << "GET " << c.name;
    auto invoke = client().Post("/ipc/echo", c.headers, "{}", "application/json");
    ASSERT_TRUE(invoke) << c.name;
    EXPECT_EQ(invoke->status, c.command) << "POST " << c.name;
    if (c.command == 403) {
      // The command would have answered {}, so a brace in a refusal means that its output came
      // through.
      EXPECT_EQ(invoke->body.find("{"), std::string::npos) << "no answer leaks: " << c.name;
    }
  }
  // The query form is for what the browser fetches by itself, never for commands.
  EXPECT_EQ(client().Post("/ipc/echo?token=" + bridge_->token(), "{}", "application/json")->status, 403);
}

// The status carries the outcome, 200 for a success and 400 for an error, and the body is JSON
// either way. An empty body counts as an empty object. A responder dropped without an answer
// becomes an error as well, so the caller does not wait for ever.
TEST_F(Bridge, InvocationsGoThroughTheApplication) {
  struct Case {
    std::string command, body;
    int status;
    std::string answer;
  };
  // The two dummy rows keep refusal and absence apart: ping exists but is not permitted, absent is
  // not there at all, and each has its own message.
  const std::vector<Case> cases{
      {"echo", R"({"a":1,"b":[true,null]})", 200, R"({"a":1,"b":[true,null]})"},
      {"echo", "", 200, "{}"},
      {"later", "{}", 200, R"("later")"},
      {"fail", "{}", 400, R"("❌ Échec du test")"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"drop", "{}", 400, R"("Command drop was dropped without an answer")"},
      {"plugin:dummy|ping", "{}", 400, R"("dummy.ping not allowed by ACL")"},
      {"plugin:dummy|absent", "{}", 400, R"("Command plugin:dummy|absent not found")"},
      {"plugin:open|allowed", "{}", 200, "true"},
      {"echo", "{bad json", 400, ""},
  };
  for (const auto& c : cases) {
    auto r = post(c.command, c.body);
    ASSERT_TRUE(r) << c.command;
    EXPECT_EQ(r->status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.command;
    // An empty expectation leaves the text to the check after the loop, which compares only the
    // beginning of the parse error.
    if (!c.answer.empty()) {
      EXPECT_EQ(r->body, c.answer) << c.command;
    }
  }
  EXPECT_TRUE(post("echo", "{bad json")->body.starts_with("\"JSON parse error at line 1")) << post("echo", "{bad json")->body;
}

TEST_F(Bridge, ALargeAnswerArrivesWhole) {
  auto r = post("big", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  // The letters take 3145728 bytes; the 2 bytes before them and the 8 after them make 3145738. A
  // cut or padded answer would differ here even before the bodies are compared.
  EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string((3 << 20) + 10));
  EXPECT_EQ(r->body, "[\"" + std::string(3 << 20, 'x') + "\",\"end\"]");
}

TEST_F(Bridge, NonJsonBodyIsARawPayload) {
  // The length is given explicitly because the first byte is NUL, and a plain C string would end
  // there.
  auto r = post("byte_count", std::string("\x00\x01\x02", 3), "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "3");
}

// Reads the event stream on a thread until `want` data lines have arrived.
class StreamReader {
 public:
  // Starts reading at once. want counts the data lines that carry an application event, so the
  // opening ready message does not use it up; once that many have come the reader itself closes
  // the stream, which the tests also use to play a page that leaves.
  StreamReader(int port, httplib::Headers headers, std::size_t want, std::string path = "/events") {
    thread_ = std::thread([this, port, headers, want, path] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(std::chrono::seconds(10));
      c.Get(path, headers, [&](const char* data, std::size_t len) {
        std::lock_guard lock(mutex_);
        text_.append(data, len);
        cv_.notify_all();
        // Returning false makes httplib end the request. The whole text is counted again each
        // time, so an event split between two pieces is counted once its beginning is complete.
        return count("data: {\"event\"") < want;
      });
      // Reached however the request ended, a refusal or a lost connection included, so a waiter is
      // woken and does not sit out its ten seconds.
      std::lock_guard lock(mutex_);
      finished_ = true;
      cv_.notify_all();
    });
  }
  // Waits until the stream has ended, so a test has to emit the awaited events or stop the bridge
  // before a reader leaves its scope.
  ~StreamReader() { thread_.join(); }

  // The text is searched again after the wait, since the wait also ends when the stream finishes
  // or time runs out, and neither means that the needle came.
  bool wait_for(std::string_view needle) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(needle) != std::string::npos || finished_; }) &&
           text_.find(needle) != std::string::npos;
  }
  void wait_finished() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_; });
  }
  // Returns a copy, because the reading thread may still append while the caller searches.
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  // Expects mutex_ to be held by the caller and does not lock it itself; the reading thread calls
  // it from inside its own lock, where a second one would deadlock.
  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (auto at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++n;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  bool finished_ = false;
  std::thread thread_;
};

TEST_F(Bridge, EventsReachEveryConnectedPage) {
  // Two events are awaited per page: the application's and the channel's. Both streams must have
  // reported ready before anything is emitted, or the test would depend on which connection was
  // quicker.
  StreamReader first(bridge_->port(), authorised(), 2);
  StreamReader second(bridge_->port(), authorised(), 2);
  ASSERT_TRUE(first.wait_for("event: ready\n"));
  ASSERT_TRUE(second.wait_for("event: ready\n"));
  EXPECT_EQ(bridge_->connected_pages(), 2u);
  app_->emit("bot:state-changed", json::Value{{"state", "running"}});
  // A channel message travels as an ordinary event, named __channel__: plus the channel's number,
  // with an index that starts at 0 around the message itself.
  contract::ChannelSender channel(app_, 7);
  channel.send(json::Value{{"pair", 1}});
  for (auto* reader : {&first, &second}) {
    reader->wait_finished();
    const auto text = reader->text();
    EXPECT_NE(text.find("data: {\"event\":\"bot:state-changed\",\"payload\":{\"state\":\"running\"}}\n\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("data: {\"event\":\"__channel__:7\",\"payload\":{\"index\":0,\"message\":{\"pair\":1}}}\n\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(Bridge, EventStreamNeedsTheToken) {
  auto r = client().Get("/events");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // A refused stream must not count as a page either.
  EXPECT_EQ(bridge_->connected_pages(), 0u);
}

TEST_F(Bridge, ServesTheEmbeddedUi) {
  httplib::Headers plain = authorised();
  // httplib may otherwise offer encodings of its own accord, and with decompression off a
  // compressed body could not be compared with the file's content.
  plain.emplace("Accept-Encoding", "identity");
  auto page = client().Get("/settings", plain);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, page_table().content("/index.html"));
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), content_security_policy());
  EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));

  auto script = client().Get("/static/js/app.js", plain);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->body, page_table().content("/static/js/app.js"));

  EXPECT_EQ(client().Get("/static/js/missing.js", authorised())->status, 200);  // the document
}

// A client that takes brotli gets the stored stream byte for byte (nothing compressed per
// request); any other gets the file itself.
TEST_F(Bridge, EmbeddedFilesGoOutAsStoredToBrotliClients) {
  // The entry comes from the very table the bridge serves from, so its bytes are exactly those
  // expected on the wire.
  const EmbeddedAsset* stored = page_table().table().find("/static/js/app.js");
  ASSERT_NE(stored, nullptr);
  struct Case {
    const char* accept;
    bool brotli;
  };
  // The coding's name is matched in either case and its weight counts: "BR;q=0.5" accepts brotli,
  // whereas "br;q=0" rules it out although the name is there. An empty header accepts no
  // compression.
  const Case cases[] = {
      {"br", true},
      {"gzip, deflate, br", true},
      {"gzip;q=1.0, BR;q=0.5", true},
      {"br;q=0", false},
      {"gzip, deflate", false},
      {"identity", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    httplib::Headers headers{{"Accept-Encoding", c.accept}};
    auto r = client().Get("/static/js/app.js", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Expected on both forms, so that a cache does not hand the compressed body to a client that
    // cannot read it.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    if (c.brotli) {
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "br");
      EXPECT_EQ(r->body, std::string(stored->brotli));
    } else {
      EXPECT_FALSE(r->has_header("Content-Encoding"));
      EXPECT_EQ(r->body, page_table().content("/static/js/app.js"));
    }
  }
}

// The last two rows differ in how often they are encoded: %2e%2e becomes ".." after one decoding,
// %252e%252e only after a second. Both must be refused, so neither layer that decodes may open a
// way out of the folder.
TEST_F(Bridge, AssetProtocolStaysInsideItsScopes) {
  const auto tiles = (root_ / "tiles").string();
  const std::vector<std::pair<std::string, int>> cases{
      {percent_encode_component(tiles + "/a.png"), 200},
      {percent_encode_component((root_ / "secret.json").string()), 403},
      {percent_encode_component(tiles + "/../secret.json"), 403},
      {percent_encode_component(tiles) + "%2F%2e%2e%2Fsecret.json", 403},
      {percent_encode_component(tiles) + "%2F%252e%252e%2Fsecret.json", 403},
  };
  for (const auto& [path, status] : cases) {
    auto r = client().Get(std::string(contract::kAssetPath) + path, authorised());
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
    if (status == 200) {
      EXPECT_EQ(r->body, "tile");
    }
  }
  // The path that was served above is refused without the token: lying inside a scope is not
  // enough.
  EXPECT_EQ(client().Get(std::string(contract::kAssetPath) + percent_encode_component(tiles + "/a.png"))->status, 403);
}

TEST_F(Bridge, StopEndsStreamsAndWaitingInvocations) {
  StreamReader stream(bridge_->port(), authorised(), 1);
  ASSERT_TRUE(stream.wait_for("event: ready\n"));
  std::optional<int> held_status;
  std::thread caller([&] {
    // The value stays empty when the call breaks off without an HTTP answer, so finding 503 later
    // shows that the waiting call was really answered.
    if (auto r = post("hold", "{}")) held_status = r->status;
  });
  // stop() may come only after the command has reached the handler; earlier, the call could be
  // turned away before it ever waits, and the test would show nothing about waiting calls.
  for (;;) {
    {
      std::lock_guard lock(held_mutex_);
      if (!held_.empty()) break;
    }
    std::this_thread::yield();
  }
  // held_ still owns the unanswered invocation here, so the call ends because of stop() and not
  // because its responder went away.
  bridge_->stop();
  // The join comes before held_status is read, as the other thread writes it without a lock.
  caller.join();
  stream.wait_finished();
  EXPECT_EQ(held_status, 503);
  EXPECT_EQ(bridge_->connected_pages(), 0u);
  app_->emit("after-stop", nullptr);  // no sink is left behind
  EXPECT_FALSE(client().Get("/", authorised()));
}

TEST_F(Bridge, BusyPortIsAnError) {
  LoopbackBridgeOptions options;
  options.port = bridge_->port();
  // The constructor stands outside the check: a taken port is noticed by start(), not before.
  LoopbackBridge second(app_, options);
  EXPECT_THROW(second.start(), std::runtime_error);
}

TEST_F(Bridge, TheTokenTravelsInTheFragmentAndNeverInACookie) {
  // A browser does not send the fragment to the server, so the token stays out of the request for
  // the page.
  EXPECT_EQ(bridge_->open_url(), bridge_->origin() + "/#token=" + bridge_->token());
  auto r = client().Get("/?token=" + bridge_->token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  EXPECT_FALSE(r->has_header("Location"));
  // The addresses the browser fetches by itself take the query form.
  StreamReader stream(bridge_->port(), {}, 1, "/events?token=" + bridge_->token());
  EXPECT_TRUE(stream.wait_for("event: ready\n"));
  // Gives the reader the one event it waits for; without it the destructor at the end of the test
  // would go on waiting for the stream.
  app_->emit("e", nullptr);
  const auto tile = std::string(contract::kAssetPath) + percent_encode_component((root_ / "tiles/a.png").string());
  EXPECT_EQ(client().Get(tile + "?token=" + bridge_->token())->status, 200);
  EXPECT_EQ(client().Get(tile + "?token=nope")->status, 403);
}


// A raw connection, for peers no HTTP client would be: stalled, trickling, oversized.
class RawPeer {
 public:
  // Connects at once and only records the outcome, as some tests open more connections than the
  // server keeps. The receive timeout of 5 s makes a read from a silent server fail instead of
  // hanging the test.
  explicit RawPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawPeer() { ::close(fd_); }
  int fd() const { return fd_; }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL is needed because the server may already have closed the connection, and the
  // SIGPIPE would end the whole test program. A partly sent text counts as a failure.
  bool send(std::string_view data) { return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size()); }
  // The status line of the answer, or empty when none came within 5 s.
  std::string status_line() {
    std::string got;
    // One byte at a time, so that what follows the status line stays in the socket for the tests
    // that go on reading from fd().
    char c;
    while (got.find("\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) got += c;
    return got.substr(0, got.find("\r\n"));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// extra must be empty or end with a line break: the last one added here then forms the empty line
// that closes the head.
std::string request_head(const std::string& method, const std::string& path, int port, const std::string& extra) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

std::string chunk(std::size_t size) {
  char head[32];
  std::snprintf(head, sizeof head, "%zx\r\n", size);
  return head + std::string(size, 'x') + "\r\n";
}

// Both loopback listeners, every framing of a body, with and without what admits the request:
// refused ones are answered on their headers (no byte of the body is sent before the answer is
// read), admitted ones over the cap as soon as the cap is passed, whatever the framing says.
TEST(ListenerBodies, RefusedOrOverTheCapBeforeTheBodyIsRead) {
  auto app = std::make_shared<App>();
  app->set_command_handler([](Invocation inv) {
    inv.responder.respond(Answer::success("ran"));
    return true;
  });
  app->plugins().set_permission([](std::string_view, std::string_view) { return true; });
  register_oauth_plugin(app->plugins(), *app);
  LoopbackBridgeOptions options;
  options.assets = &page_table().table();
  options.limits.max_body = 64 * 1024;
  LoopbackBridge bridge(app, options);
  bridge.start();
  std::promise<Answer> started;
  // The OAuth listener is opened by this command, whose answer is its port. The test therefore has
  // to invoke the plugin before it can build any of the OAuth requests.
  app->invoke(Invocation{"plugin:oauth|start", json::Value::object(),
                         Responder([&](Answer a) { started.set_value(std::move(a)); }), app});
  const int oauth_port = json::parse(started.get_future().get().json).get<int>();
  const std::size_t oauth_cap = 16 * 1024;

  enum class Framing { Length, Chunked, UntilClose };
  // admitted says whether the head carries what the listener asks for, the token on the bridge and
  // its own origin on the OAuth port; status is the full status line expected.
  struct Case {
    const char* name;
    bool bridge;
    Framing framing;
    bool admitted;
    std::string status;
  };
  const Case cases[] = {
      {"bridge, length, no token", true, Framing::Length, false, "HTTP/1.1 403 Forbidden"},
      {"bridge, chunked, no token", true, Framing::Chunked, false, "HTTP/1.1 403 Forbidden"},
      {"bridge, until close, no token", true, Framing::UntilClose, false, "HTTP/1.1 403 Forbidden"},
      {"bridge, length, token", true, Framing::Length, true, "HTTP/1.1 413 Payload Too Large"},
      {"bridge, chunked, token", true, Framing::Chunked, true, "HTTP/1.1 413 Payload Too Large"},
      {"bridge, until close, token", true, Framing::UntilClose, true, "HTTP/1.1 413 Payload Too Large"},
      {"oauth, length, foreign origin", false, Framing::Length, false, "HTTP/1.1 403 Forbidden"},
      {"oauth, chunked, foreign origin", false, Framing::Chunked, false, "HTTP/1.1 403 Forbidden"},
      {"oauth, length, own origin", false, Framing::Length, true, "HTTP/1.1 413 Payload Too Large"},
      {"oauth, chunked, own origin", false, Framing::Chunked, true, "HTTP/1.1 413 Payload Too Large"},
      {"oauth, other path, own origin", false, Framing::Chunked, true, "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = c.bridge ? bridge.port() : oauth_port;
    const std::size_t cap = c.bridge ? options.limits.max_body : oauth_cap;
    std::string extra;
    if (c.bridge && c.admitted) extra += "X-Pellmora-Token: " + bridge.token() + "\r\n";
    extra += c.bridge ? "Content-Type: application/json\r\n" : "Content-Type: text/plain\r\n";
    if (!c.bridge) extra += c.admitted ? fmt::format("Origin: http://127.0.0.1:{}\r\n", port) : "Origin: http://evil.example\r\n";
    // Declares 1 GiB of which nothing is sent, so an answer can come only from judging the head.
    if (c.framing == Framing::Length) extra += "Content-Length: 1073741824\r\n";
    if (c.framing == Framing::Chunked) extra += "Transfer-Encoding: chunked\r\n";
    // Neither a length nor chunks: nothing in the head tells the size, so for an admitted request
    // only the bytes received can lead to the 413.
    if (c.framing == Framing::UntilClose) extra += "Connection: close\r\n";
    // The row with another path is recognised by its name, so renaming it here or in the table
    // alone would change what it tests.
    const std::string path = c.bridge ? "/ipc/echo" : std::string(std::strcmp(c.name, "oauth, other path, own origin") == 0 ? "/elsewhere" : oauth::kPostPath);
    RawPeer peer(port);
    ASSERT_TRUE(peer.send(request_head("POST", path, port, extra)));
    // Refused on the headers, or with a length over the cap: the answer comes with no body sent.
    if (!c.admitted || c.framing == Framing::Length || std::string(c.status).find("404") != std::string::npos) {
      EXPECT_EQ(peer.status_line(), c.status);
      continue;
    }
    // Otherwise the body goes in pieces up to just past the cap, and no further: the answer
    // comes without the end of the body.
    std::size_t sent = 0;
    while (sent <= cap) {
      // With a cap of 65536 this makes sixteen pieces of 4096 bytes and a last one of a single
      // byte: 65537 in all, the smallest body over the cap. Chunk framing comes on top and is not
      // counted in sent.
      const std::size_t n = std::min<std::size_t>(4096, cap + 1 - sent);
      ASSERT_TRUE(peer.send(c.framing == Framing::Chunked ? chunk(n) : std::string(n, 'x')));
      sent += n;
    }
    EXPECT_EQ(peer.status_line(), c.status);
  }
  // Under the cap, in either framing, the command runs.
  for (const bool chunked : {false, true}) {
    RawPeer peer(bridge.port());
    // 61440 letters and 4 bytes around them make 61444, still below the cap of 65536, and the text
    // is valid JSON, so the command can run.
    const std::string body = "[\"" + std::string(60 * 1024, 'x') + "\"]";
    std::string extra = "X-Pellmora-Token: " + bridge.token() + "\r\nContent-Type: application/json\r\n";
    extra += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    ASSERT_TRUE(peer.send(request_head("POST", "/ipc/echo", bridge.port(), extra)));
    if (chunked) {
      // The whole body in one chunk, followed by the empty one that ends it; without that the
      // server would go on waiting for more.
      ASSERT_TRUE(peer.send(fmt::format("{:x}\r\n", body.size()) + body + "\r\n0\r\n\r\n"));
    } else {
      ASSERT_TRUE(peer.send(body));
    }
    EXPECT_EQ(peer.status_line(), "HTTP/1.1 200 OK") << chunked;
  }
}

// Peers that send requests ahead and never read the answers fill every ordinary connection;
// the page's own calls still get one of the reserved ones at once, and once the stalled
// writes pass their limit those connections are closed and anyone is served again.
TEST(BridgeLimits, StalledReadersLeaveThePageAnswered) {
  static const test::TestTable big({
      {"/index.html", "<!doctype html>"},
      {"/static/js/big.js", std::string(2u << 20, 'j')},
  });
  auto app = std::make_shared<App>();
  app->set_command_handler([](Invocation inv) {
    inv.responder.respond(Answer::success("running"));
    return true;
  });
  LoopbackBridgeOptions options;
  options.assets = &big.table();
  // Short enough for the second half of the test, which waits until the stalled connections have
  // been closed by this limit.
  options.limits.write_timeout = std::chrono::milliseconds(300);
  LoopbackBridge bridge(app, options);
  bridge.start();
  const int port = bridge.port();

  std::vector<std::unique_ptr<RawPeer>> stalled;
  std::string ahead;
  // No Accept-Encoding is sent, so each answer is the full 2 MiB and not the tiny stream that one
  // repeated letter compresses to. That is what fills the small receive buffers and blocks the
  // server's writes.
  for (int i = 0; i < 100; ++i) ahead += request_head("GET", "/static/js/big.js", port, "");
  for (int i = 0; i < 64; ++i) {
    stalled.push_back(std::make_unique<RawPeer>(port));
    const int small = 4096;
    ::setsockopt(stalled.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The result is not checked, since the server may cut such a peer off while it is still
    // sending.
    stalled.back()->send(ahead);
  }
  // Leaves the server time to take up the requests and get stuck in writing before the page's call
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(std::chrono::seconds(2));
  c.set_read_timeout(std::chrono::seconds(2));
  const auto started = std::chrono::steady_clock::now();
  // The token is what sets this call apart from the stalled peers, which sent none.
  auto r = c.Post("/ipc/bot_status", {{"X-Pellmora-Token", bridge.token()}}, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "\"running\"");
  // Held up, the call would wait for the stalled writes (or be refused); the bound leaves room
  // for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // The stalled connections are closed by their write limit (and their requests sent ahead):
  // the ordinary connections are free again.
  bool served = false;
  // Connections come free only as their writes run out of time, so the request is repeated for a
  // while. This client shows no token and so depends on an ordinary connection.
  for (int i = 0; i < 100 && !served; ++i) {
    httplib::Client anyone("127.0.0.1", port);
    anyone.set_read_timeout(std::chrono::seconds(1));
    auto page = anyone.Get("/index.html");
    served = page && page->status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served);
}

// Forty silent peers, forty that send their head byte by byte and ten that announce 1 GiB stand
// against 24 connections. The page's calls can get through only if the time limits keep freeing
// places and refused peers do not hold theirs.
TEST(BridgeLimits, StalledTricklingAndOversizedPeersLeaveCommandsAnswering) {
  auto app = std::make_shared<App>();
  app->set_command_handler([](Invocation inv) {
    inv.responder.respond(Answer::success("running"));
    return true;
  });
  LoopbackBridgeOptions options;
  options.assets = &page_table().table();
  options.limits.header_timeout = std::chrono::milliseconds(400);
  options.limits.request_timeout = std::chrono::milliseconds(800);
  options.limits.max_connections = 24;
  LoopbackBridge bridge(app, options);
  bridge.start();
  const int port = bridge.port();

  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (int i = 0; i < 40; ++i) stalled.push_back(std::make_unique<RawPeer>(port));  // connect, send nothing
  std::atomic<bool> done{false};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 40; ++i) {
    tricklers.emplace_back([&, i] {
      RawPeer peer(port);
      const std::string head = request_head("POST", "/ipc/bot_status", port, "X-Pellmora-Token: " + bridge.token() + "\r\n");
      // The head is over a hundred bytes long, and at 50 ms or more per byte it would take more
      // than 5 s. The peer never falls silent for long, so only a limit on the whole head, here
      // 400 ms, ends it.
      for (std::size_t k = 0; k < head.size() && !done; ++k) {
        // A failed send means that the server has closed the connection, which is how most
        // tricklers are expected to end.
        if (!peer.send(head.substr(k, 1))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + i));
      }
    });
  }
  std::vector<std::unique_ptr<RawPeer>> oversized;
  for (int i = 0; i < 10; ++i) {
    oversized.push_back(std::make_unique<RawPeer>(port));
    oversized.back()->send(request_head("POST", "/ipc/bot_status", port, "Content-Length: 1073741824\r\n") + "xxxx");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // Ten calls spread over time, because the peers' connections come and go, and a single call
  // might just hit a free moment.
  for (int i = 0; i < 10; ++i) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(std::chrono::seconds(1));
    c.set_read_timeout(std::chrono::seconds(1));
    const auto started = std::chrono::steady_clock::now();
    auto r = c.Post("/ipc/bot_status", {{"X-Pellmora-Token", bridge.token()}}, "{}", "application/json");
    ASSERT_TRUE(r) << "attempt " << i;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"running\"");
    // Held up, the command would wait for the stalled peers; the bound leaves room for a loaded
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "attempt " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // Stops the tricklers between two bytes. They use the bridge by reference, so they must be
  // joined before it goes out of scope.
  done = true;
  for (auto& t : tricklers) t.join();
}

TEST_F(Bridge, APageThatDoesNotReadLosesItsOldestEventsAndIsToldToResynchronise) {
  LoopbackBridgeOptions options;
  options.assets = &page_table().table();
  // At most eight events wait for a page, so after the 400 emitted below, numbers 392 to 399 are
  // the ones that must survive.
  options.max_queued_events = 8;
  LoopbackBridge small(app_, options);
  small.start();
  // The page connects, then stops reading while the backend sends far more than the socket holds.
  RawPeer page(small.port());
  ASSERT_TRUE(page.send(request_head("GET", "/events?token=" + small.token(), small.port(), "")));
  // Reading the status line first makes sure that the stream has been accepted before the events
  // are emitted.
  EXPECT_EQ(page.status_line(), "HTTP/1.1 200 OK");
  const std::string big(64 * 1024, 'e');
  // 400 events of 64 KiB come to 25 MiB. With nobody reading, that is meant to exceed what the
  // socket takes up, so that events pile up in the queue and the oldest are dropped.
  for (int i = 0; i < 400; ++i) app_->emit("bulk", json::Value{{"i", i}, {"pad", big}});
  // Reading again: the stream says to resynchronise, and the newest events are still there.
  std::string text;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop ends on the newest event, not on the end of the stream, which stays open. If that
  // event never comes, the receive timeout or the deadline stops it.
  while (text.find("\"i\":399") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(page.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // What reached the socket before it filled is delivered, however much the kernel buffers
  // hold; after it come the resync and the eight newest. Somewhere between, events are missing.
  const std::size_t resync = text.find("event: resync\n");
  // Stops the test when the notice is missing, because the positions of the newest events are
  // compared with it below.
  ASSERT_NE(resync, std::string::npos);
  std::size_t received = 0;
  for (std::size_t at = text.find("event: bulk\n"); at != std::string::npos; at = text.find("event: bulk\n", at + 1))
    ++received;
  EXPECT_LT(received, 400u) << "old events were dropped";
  for (int i = 392; i < 400; ++i) {
    // The comma makes the number match as a whole, and it is there because pad follows i in the
    // written object.
    const std::size_t at = text.find("\"i\":" + std::to_string(i) + ",");
    ASSERT_NE(at, std::string::npos) << "newest event " << i;
    EXPECT_GT(at, resync) << "event " << i << " comes after the resync";
  }
}

TEST_F(Bridge, AFewHugeEventsAreBoundedInBytesNotOnlyInCount) {
  LoopbackBridgeOptions options;
  options.assets = &page_table().table();
  options.max_queued_event_bytes = 4u << 20;  // the count bound (4096) is never reached
  // the page reads only once every event is queued, which takes seconds in sanitizer builds:
  // its stream must not be closed as a stalled reader meanwhile
  options.limits.write_timeout = std::chrono::minutes(2);
  LoopbackBridge small(app_, options);
  small.start();
  RawPeer page(small.port());
  ASSERT_TRUE(page.send(request_head("GET", "/events?token=" + small.token(), small.port(), "")));
  EXPECT_EQ(page.status_line(), "HTTP/1.1 200 OK");
  const std::string big(1u << 20, 'e');
  for (int i = 0; i < 200; ++i) app_->emit("bulk", json::Value{{"i", i}, {"pad", big}});
  std::string text;
  char buf[65536];
  // a bound against a hang only (sanitizer builds take many seconds over these 200 MiB); each
  // read looks for the last event in what it added, not in the whole text again
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool last_seen = false;
  while (!last_seen && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(page.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    // The 7 characters of the needle may be split between two reads, so the search starts up to 16
    // bytes before the new data; from the new bytes alone such a match would be missed.
    const std::size_t from = text.size() > 16 ? text.size() - 16 : 0;
    text.append(buf, static_cast<std::size_t>(n));
    last_seen = text.find("\"i\":199", from) != std::string::npos;
  }
  EXPECT_NE(text.find("event: resync\n"), std::string::npos);
  EXPECT_NE(text.find("\"i\":199"), std::string::npos);
  // Events 151 to 199 came after number 150 and take 49 MiB, over twelve times the bound of 4 MiB,
  // so it must have been pushed out of the queue long before the page began to read.
  EXPECT_EQ(text.find("\"i\":150,"), std::string::npos) << "at most a few MiB waited for the page";
}

TEST_F(Bridge, APagesListenersGoWithThePage) {
  LoopbackBridgeOptions options;
  options.assets = &page_table().table();
  options.keep_alive = std::chrono::milliseconds(20);
  // The time a page has to come back before its listeners are dropped; short here, so that the
  // wait below does not take long.
  options.page_grace = std::chrono::milliseconds(50);
  auto app = std::make_shared<App>();
  register_event_plugin(app->plugins(), *app);
  app->plugins().set_permission([](std::string_view, std::string_view) { return true; });
  // Registering the plugin has put this object into the application's shared state, so the test
  // looks at the same listeners that the command adds and that go with the page.
  auto listeners = app->states().try_get<PageListeners>();
  LoopbackBridge bridge(app, options);
  bridge.start();
  httplib::Client c("127.0.0.1", bridge.port());
  // The commands name their page in a header, the stream in its page parameter. Both must say
  // tab-1, since that name links the listener to the stream whose end removes it.
  const httplib::Headers headers{{"X-Pellmora-Token", bridge.token()}, {"X-Pellmora-Page", "tab-1"}};
  {
    StreamReader stream(bridge.port(), {}, 1, "/events?token=" + bridge.token() + "&page=tab-1");
    ASSERT_TRUE(stream.wait_for("\"page\":\"tab-1\""));
    auto r = c.Post("/ipc/plugin%3Aevent%7Clisten", headers,
                    R"({"event":"window://close-requested","target":{"kind":"Any"},"handler":3})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(listeners->has_listener("window://close-requested", "main"));
    app->emit("bye", nullptr);  // the stream ends: the page reloads
  }
  // Another page keeps the bridge busy; the first page's listener is gone after the grace.
  StreamReader other(bridge.port(), {}, 1, "/events?token=" + bridge.token() + "&page=tab-2");
  ASSERT_TRUE(other.wait_for("event: ready"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The test polls because the bridge first has to notice the closed stream and then let the grace
  // pass; the 5 s only bound a failure.
  while (listeners->has_listener("window://close-requested", "main") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(listeners->has_listener("window://close-requested", "main"));
  // Lets the second reader finish, as its destructor joins the thread.
  app->emit("bye", nullptr);
}

// Neither bridge is started, so the token exists from construction on: 32 characters, different
// even for two bridges of the same application.
TEST(BridgeToken, RandomPerRun) {
  auto app = std::make_shared<App>();
  LoopbackBridge a(app), b(app);
  EXPECT_EQ(a.token().size(), 32u);
  EXPECT_NE(a.token(), b.token());
}

}  // namespace
}  // namespace pm::shell
