// The loopback browser bridge over real HTTP: token, Origin and Host checks, invocations through
// the application, the event stream, the embedded UI and the asset protocol.
#include "shell/loopback_bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <thread>

#include "shell/asset_fixture.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/invocation.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

const test::TestTable& page_table() {
  static const test::TestTable t({
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/static/js/app.js", "console.log('app')"},
  });
  return t;
}

class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<App>();
    app_->set_command_handler([this](Invocation inv) {
      if (inv.command == "echo") {
        const auto* v = std::get_if<json::Value>(&inv.payload);
        inv.responder.respond(Answer::success(v ? *v : json::Value("raw")));
      } else if (inv.command == "byte_count") {
        const auto* raw = std::get_if<RawBytes>(&inv.payload);
        inv.responder.respond(Answer::success(raw ? static_cast<int>(raw->bytes.size()) : -1));
      } else if (inv.command == "fail") {
        inv.responder.respond(Answer::error("❌ Échec du test"));
      } else if (inv.command == "later") {
        workers_.emplace_back([r = inv.responder] { r.respond(Answer::success("later")); });
      } else if (inv.command == "drop") {
        // the invocation (and its responder) goes away unanswered
      } else if (inv.command == "hold") {
        std::lock_guard lock(held_mutex_);
        held_.push_back(std::move(inv));
      } else {
        return false;
      }
      return true;
    });
    app_->plugins().add(Plugin{"dummy", {{"ping", [](Invocation inv) { inv.responder.respond(Answer::success("pong")); }}}});
    app_->plugins().set_permission([](std::string_view, std::string_view c) { return c == "allowed"; });
    app_->plugins().add(Plugin{"open", {{"allowed", [](Invocation inv) { inv.responder.respond(Answer::success(true)); }}}});

    scopes_ = std::make_shared<AssetScopes>();
    root_.write("tiles/a.png", "tile");
    root_.write("secret.json", "secret");
    scopes_->allow_directory(root_ / "tiles", true);

    LoopbackBridgeOptions options;
    options.assets = &page_table().table();
    options.scopes = scopes_;
    options.keep_alive = std::chrono::milliseconds(50);
    options.invoke_poll = std::chrono::milliseconds(10);
    bridge_ = std::make_unique<LoopbackBridge>(app_, options);
    bridge_->start();
  }

  void TearDown() override {
    bridge_.reset();
    for (auto& t : workers_) t.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", bridge_->port());
    c.set_decompress(false);
    return c;
  }
  httplib::Headers authorised() const { return {{"X-Pellmora-Token", bridge_->token()}}; }

  httplib::Result post(const std::string& command, const std::string& body,
                       const std::string& type = "application/json") {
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

TEST_F(Bridge, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  const std::string host = "127.0.0.1:" + std::to_string(bridge_->port());
  const std::string cookie = "pellmora_token_" + std::to_string(bridge_->port()) + "=" + bridge_->token();
  struct Case {
    std::string name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases{
      {"no token", {}, 403},
      {"wrong token", {{"X-Pellmora-Token", "0123"}}, 403},
      {"token of another length", {{"X-Pellmora-Token", bridge_->token() + "0"}}, 403},
      {"cookie of another port", {{"Cookie", "pellmora_token_1=" + bridge_->token()}}, 403},
      {"foreign origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "http://evil.example"}}, 403},
      {"other port as origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"opaque origin", {{"X-Pellmora-Token", bridge_->token()}, {"Origin", "null"}}, 403},
      {"localhost host", {{"X-Pellmora-Token", bridge_->token()}, {"Host", "localhost:" + std::to_string(bridge_->port())}}, 403},
      {"rebound host", {{"X-Pellmora-Token", bridge_->token()}, {"Host", "evil.example"}}, 403},
      {"token header", {{"X-Pellmora-Token", bridge_->token()}}, 200},
      {"token cookie", {{"Cookie", "theme=dark; " + cookie}}, 200},
      {"own origin", {{"Cookie", cookie}, {"Origin", bridge_->origin()}, {"Host", host}}, 200},
  };
  for (const auto& c : cases) {
    auto get = client().Get("/", c.headers);
    ASSERT_TRUE(get) << c.name;
    EXPECT_EQ(get->status, c.status) << "GET " << c.name;
    auto invoke = client().Post("/ipc/echo", c.headers, "{}", "application/json");
    ASSERT_TRUE(invoke) << c.name;
    EXPECT_EQ(invoke->status, c.status) << "POST " << c.name;
    if (c.status == 403) {
      EXPECT_EQ(invoke->body.find("{"), std::string::npos) << "no answer leaks: " << c.name;
    }
  }
}

TEST_F(Bridge, FirstNavigationMovesTheTokenIntoACookie) {
  auto r = client().Get("/?token=" + bridge_->token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "pellmora_token_" + std::to_string(bridge_->port()) + "=" + bridge_->token() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(client().Get("/?token=nope")->status, 403);
  EXPECT_EQ(bridge_->open_url(), bridge_->origin() + "/?token=" + bridge_->token());
}

TEST_F(Bridge, InvocationsGoThroughTheApplication) {
  struct Case {
    std::string command, body;
    int status;
    std::string answer;
  };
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
    if (!c.answer.empty()) {
      EXPECT_EQ(r->body, c.answer) << c.command;
    }
  }
  EXPECT_TRUE(post("echo", "{bad json")->body.starts_with("\"JSON parse error at line 1")) << post("echo", "{bad json")->body;
}

TEST_F(Bridge, NonJsonBodyIsARawPayload) {
  auto r = post("byte_count", std::string("\x00\x01\x02", 3), "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "3");
}

// Reads the event stream on a thread until `want` data lines have arrived.
class StreamReader {
 public:
  StreamReader(int port, httplib::Headers headers, std::size_t want) {
    thread_ = std::thread([this, port, headers, want] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(std::chrono::seconds(10));
      c.Get("/events", headers, [&](const char* data, std::size_t len) {
        std::lock_guard lock(mutex_);
        text_.append(data, len);
        cv_.notify_all();
        return count("data: {\"event\"") < want;
      });
      std::lock_guard lock(mutex_);
      finished_ = true;
      cv_.notify_all();
    });
  }
  ~StreamReader() { thread_.join(); }

  bool wait_for(std::string_view needle) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(needle) != std::string::npos || finished_; }) &&
           text_.find(needle) != std::string::npos;
  }
  void wait_finished() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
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
  StreamReader first(bridge_->port(), authorised(), 2);
  StreamReader second(bridge_->port(), authorised(), 2);
  ASSERT_TRUE(first.wait_for("event: ready\n"));
  ASSERT_TRUE(second.wait_for("event: ready\n"));
  EXPECT_EQ(bridge_->connected_pages(), 2u);
  app_->emit("bot:state-changed", json::Value{{"state", "running"}});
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
  EXPECT_EQ(bridge_->connected_pages(), 0u);
}

TEST_F(Bridge, ServesTheEmbeddedUi) {
  auto page = client().Get("/settings", authorised());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, page_table().content("/index.html"));
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), content_security_policy());
  EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));

  auto script = client().Get("/static/js/app.js", authorised());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->body, page_table().content("/static/js/app.js"));

  EXPECT_EQ(client().Get("/static/js/missing.js", authorised())->status, 200);  // the document
}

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
  EXPECT_EQ(client().Get(std::string(contract::kAssetPath) + percent_encode_component(tiles + "/a.png"))->status, 403);
}

TEST_F(Bridge, StopEndsStreamsAndWaitingInvocations) {
  StreamReader stream(bridge_->port(), authorised(), 1);
  ASSERT_TRUE(stream.wait_for("event: ready\n"));
  std::optional<int> held_status;
  std::thread caller([&] {
    if (auto r = post("hold", "{}")) held_status = r->status;
  });
  for (;;) {
    {
      std::lock_guard lock(held_mutex_);
      if (!held_.empty()) break;
    }
    std::this_thread::yield();
  }
  bridge_->stop();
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
  LoopbackBridge second(app_, options);
  EXPECT_THROW(second.start(), std::runtime_error);
}

TEST(BridgeToken, RandomPerRun) {
  auto app = std::make_shared<App>();
  LoopbackBridge a(app), b(app);
  EXPECT_EQ(a.token().size(), 32u);
  EXPECT_NE(a.token(), b.token());
}

}  // namespace
}  // namespace pm::shell
