#include "app/crash_reporting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "app/identity.hpp"
#include "core/json/parse.hpp"
#include "core/proc/proc.hpp"

namespace pm::app {
namespace {

using namespace std::chrono_literals;

// ---- settings, DSN, envelope ----

TEST(CrashSettings, FollowTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> dsn;
    std::optional<std::string> environment;
    bool on;
    std::string expected_dsn;
    std::string expected_environment;
  };
  const std::string builtin(kBuiltInDsn);
  const Case cases[] = {
      {"unset: built-in DSN", std::nullopt, std::nullopt, true, builtin, "production"},
      {"empty: off", std::string(), std::nullopt, false, "", ""},
      {"another project", "https://abc@errors.example.org/77", std::nullopt, true, "https://abc@errors.example.org/77",
       "production"},
      {"not a DSN: off", "definitely not a dsn", std::nullopt, false, "", ""},
      {"plain HTTP elsewhere: off", "http://k@errors.example.org/1", std::nullopt, false, "", ""},
      {"not UTF-8: built-in", std::string("https://k@h/1\xff"), std::nullopt, true, builtin, "production"},
      {"the bot's environment is not ours", "http://k@127.0.0.1:9/1", "staging", true, "http://k@127.0.0.1:9/1", "production"},
      {"empty environment", std::nullopt, std::string(), true, builtin, "production"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = resolve_crash_settings([&](const char* var) -> std::optional<std::string> {
      if (std::string_view(var) == "SENTRY_DSN") return c.dsn;
      if (std::string_view(var) == "SENTRY_ENVIRONMENT") return c.environment;
      return std::nullopt;
    });
    ASSERT_EQ(settings.has_value(), c.on);
    if (!settings) continue;
    EXPECT_EQ(settings->dsn, c.expected_dsn);
    EXPECT_EQ(settings->environment, c.expected_environment);
    EXPECT_EQ(settings->release, std::string("pellmora-desktop@") + PELLMORA_VERSION);
  }
}

TEST(CrashSettings, ReleaseNameIsPackageAtVersion) {
  EXPECT_EQ(crash_release_name(), std::string("pellmora-desktop@") + std::string(kVersion));
  EXPECT_EQ(&crash_release_name(), &crash_release_name());
}

TEST(CrashDsn, ParsesTheServiceForm) {
  struct Case {
    std::string text;
    std::optional<std::string> envelope_url;
    std::string key;
  };
  const Case cases[] = {
      {"https://key@o1.ingest.example.io/123", "https://o1.ingest.example.io/api/123/envelope/", "key"},
      {"http://k@127.0.0.1:8080/42", "http://127.0.0.1:8080/api/42/envelope/", "k"},
      {"https://pub:secret@host.example/base/path/9/", "https://host.example/base/path/api/9/envelope/", "pub"},
      {"http://k@[::1]:9000/5", "http://[::1]:9000/api/5/envelope/", "k"},
      {"ftp://k@host/1", std::nullopt, ""},
      {"https://host/1", std::nullopt, ""},
      {"https://k@host/", std::nullopt, ""},
      {"https://k@host:99999/1", std::nullopt, ""},
      {"https://k@host:12ab/1", std::nullopt, ""},
      {"https://k@ho st/1", std::nullopt, ""},
      // brackets belong around an IPv6 literal only, which holds nothing but hex digits, ':' and '.'
      {"https://k@ho[st/1", std::nullopt, ""},
      {"https://k@host]/1", std::nullopt, ""},
      {"https://k@[]/1", std::nullopt, ""},
      {"https://k@[::1-x]/1", std::nullopt, ""},
      // letters beyond the hex digits, or too many groups, make no IPv6 literal
      {"https://k@[::1qqqq]:44/3", std::nullopt, ""},
      {"https://k@[1:2:3:4:5:6:7:8:9]/3", std::nullopt, ""},
      {"https://k@[fe80::1:abcd]:44/3", "https://[fe80::1:abcd]:44/api/3/envelope/", "k"},
      {"https://k@[::ffff:1.2.3.4]/7", "https://[::ffff:1.2.3.4]/api/7/envelope/", "k"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto dsn = Dsn::parse(c.text);
    ASSERT_EQ(dsn.has_value(), c.envelope_url.has_value());
    if (!dsn) continue;
    EXPECT_EQ(dsn->envelope_url(), *c.envelope_url);
    EXPECT_EQ(dsn->public_key, c.key);
    EXPECT_NE(dsn->auth_header().find("sentry_key=" + c.key), std::string::npos);
  }
}

TEST(CrashDsn, BuiltInHasTheServiceShape) {
  ASSERT_EQ(kBuiltInDsn.size(), 95u);
  const auto dsn = Dsn::parse(kBuiltInDsn);
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->scheme, "https");
  ASSERT_EQ(dsn->public_key.size(), 32u);
  EXPECT_EQ(dsn->public_key.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(dsn->project_id.size(), 16u);
  EXPECT_EQ(dsn->project_id.find_first_not_of("0123456789"), std::string::npos);
}

TEST(CrashStripServerName, RemovesOnlyTheServerName) {
  json::Value event = {{"event_id", "e1"}, {"server_name", "my-laptop"}, {"release", "r"}, {"extra", {{"a", 1}}}};
  const json::Value stripped = strip_server_name(event);
  EXPECT_FALSE(stripped.contains("server_name"));
  event.erase("server_name");
  EXPECT_EQ(stripped, event);
  EXPECT_EQ(strip_server_name(json::Value{{"x", 1}}), (json::Value{{"x", 1}}));
}

struct Envelope {
  json::Value header, item, event;
  std::size_t payload_bytes = 0;
};

Envelope parse_envelope(const std::string& body) {
  Envelope e;
  const auto first = body.find('\n');
  const auto second = body.find('\n', first + 1);
  EXPECT_NE(second, std::string::npos) << body;
  if (second == std::string::npos) return e;
  std::string payload = body.substr(second + 1);
  if (!payload.empty() && payload.back() == '\n') payload.pop_back();
  e.header = json::parse(body.substr(0, first));
  e.item = json::parse(body.substr(first + 1, second - first - 1));
  e.event = json::parse(payload);
  e.payload_bytes = payload.size();
  return e;
}

TEST(CrashEnvelope, HasHeaderItemAndEvent) {
  const json::Value event = {{"event_id", "0123456789abcdef0123456789abcdef"}, {"message", "ligne\navec saut"}};
  const std::string text = build_envelope(event, "https://k@h/1", "2026-01-02T03:04:05Z");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  const Envelope e = parse_envelope(text);
  EXPECT_EQ(e.header, (json::Value{{"event_id", "0123456789abcdef0123456789abcdef"},
                                   {"dsn", "https://k@h/1"},
                                   {"sent_at", "2026-01-02T03:04:05Z"}}));
  EXPECT_EQ(e.item["type"], "event");
  EXPECT_EQ(e.item["length"], e.payload_bytes);
  EXPECT_EQ(e.event, event);
}

// ---- a real process that crashes, and a loopback service that receives ----

class CollectorServer {
 public:
  CollectorServer() {
    server_.Post(R"(/api/(\w+)/envelope/)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      auth_.push_back(req.get_header_value("X-Sentry-Auth"));
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.status = 200;
      res.set_content(R"({"id":"ok"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() reaches only a running server
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CollectorServer() {
    server_.stop();
    thread_.join();
  }
  std::string dsn(std::string_view key = "0123456789abcdef0123456789abcdef") const {
    return fmt::format("http://{}@127.0.0.1:{}/42", key, port_);
  }
  // Waits (bounded) until `count` envelopes arrived; answers what arrived.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (bodies_.size() >= count || std::chrono::steady_clock::now() > deadline) return bodies_;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::string auth(std::size_t i) {
    std::lock_guard lock(mutex_);
    return auth_.at(i);
  }
  std::string content_type(std::size_t i) {
    std::lock_guard lock(mutex_);
    return content_types_.at(i);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> bodies_, auth_, content_types_;
};

TEST(CrashMessage, ANonFatalMessageReachesTheService) {
  CollectorServer collector;
  CrashSettings settings{collector.dsn(), "pellmora-desktop@test", "production"};
  send_crash_message_to(settings, "error", "Trajet de calcul illisible : bad step");
  const auto bodies = collector.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  const Envelope e = parse_envelope(bodies[0]);
  EXPECT_EQ(e.event["level"], "error");
  EXPECT_EQ(e.event["message"]["formatted"], "Trajet de calcul illisible : bad step");
  EXPECT_EQ(e.event["release"], "pellmora-desktop@test");
}

proc::Output run_host(const std::string& mode, const std::optional<std::string>& dsn,
                      const std::optional<std::string>& environment = std::nullopt) {
  proc::Command command(std::string(PELLMORA_TEST_BIN_DIR) + "/crash_host");
  command.arg(mode).std_in(proc::Stdio::Null);
  // In a sanitizer build the host's own fatal-signal handlers are under test, not ASan's.
  command.env("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0");
  if (dsn)
    command.env("SENTRY_DSN", *dsn);
  else
    command.env_remove("SENTRY_DSN");
  if (environment)
    command.env("SENTRY_ENVIRONMENT", *environment);
  else
    command.env_remove("SENTRY_ENVIRONMENT");
  return proc::run_capture(command, 60s);
}

TEST(CrashHost, EachFatalErrorIsOneEventWithoutServerName) {
  struct Case {
    std::string mode;
    int signal;
    std::string type;
    std::string value_part;
    bool main_thread;
  };
  const Case cases[] = {
      {"segv-thread", SIGSEGV, "SIGSEGV", "at address 0x0", false},
      {"throw-thread", SIGABRT, "std::runtime_error", "boom in the worker", false},
      {"abort-main", SIGABRT, "SIGABRT", "Aborted", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    CollectorServer collector;
    const auto out = run_host(c.mode, collector.dsn(), "ci-tests");
    EXPECT_EQ(out.out.rfind("crash-reporting: on", 0), 0u) << out.out;
    ASSERT_FALSE(out.timed_out);
    EXPECT_EQ(out.status.signal(), std::optional<int>(c.signal)) << out.status.describe() << "\n" << out.err;

    const auto bodies = collector.wait_for(1);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(collector.content_type(0), "application/x-sentry-envelope");
    EXPECT_NE(collector.auth(0).find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);

    const Envelope e = parse_envelope(bodies[0]);
    EXPECT_EQ(e.header["dsn"], collector.dsn());
    EXPECT_EQ(e.header["event_id"], e.event["event_id"]);
    EXPECT_EQ(e.item["length"], e.payload_bytes);
    const json::Value& event = e.event;
    EXPECT_FALSE(event.contains("server_name"));
    EXPECT_EQ(event["release"], crash_release_name());
    EXPECT_EQ(event["environment"], "production");  // SENTRY_ENVIRONMENT ("ci-tests") is the bot's
    EXPECT_EQ(event["level"], "fatal");
    ASSERT_EQ(event["exception"]["values"].size(), 1u);
    const json::Value& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], c.type);
    EXPECT_NE(exception["value"].get<std::string>().find(c.value_part), std::string::npos) << exception["value"];
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
    const json::Value& thread = event["threads"]["values"][0];
    EXPECT_EQ(thread["main"], c.main_thread);
    EXPECT_EQ(thread["crashed"], true);
    if (!c.main_thread) {
      EXPECT_EQ(thread["name"], "pm-worker");
    }
    // The process is gone: nothing more arrives.
    EXPECT_EQ(collector.bodies().size(), 1u);
  }
}

TEST(CrashHost, ASignalSentByAnotherProcessNamesItsSender) {
  CollectorServer collector;
  const auto out = run_host("segv-sent", collector.dsn());
  EXPECT_EQ(out.status.signal(), std::optional<int>(SIGSEGV)) << out.status.describe();
  const auto at = out.out.find("sender ");
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::string sender = out.out.substr(at + 7, out.out.find('\n', at) - at - 7);
  const auto bodies = collector.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  const auto value = parse_envelope(bodies[0]).event["exception"]["values"][0]["value"].get<std::string>();
  EXPECT_NE(value.find("sent by process " + sender + " (uid " + std::to_string(::getuid()) + ")"), std::string::npos) << value;
  EXPECT_EQ(value.find("at address"), std::string::npos) << value;
}

TEST(CrashHost, DefaultEnvironmentIsProduction) {
  CollectorServer collector;
  const auto out = run_host("segv-thread", collector.dsn());
  EXPECT_EQ(out.status.signal(), std::optional<int>(SIGSEGV));
  const auto bodies = collector.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(parse_envelope(bodies[0]).event["environment"], "production");
}

// A repaired game file is reported once, at warning level, from a thread of its own.
TEST(CrashHost, ARepairedGameFileIsReportedAsAWarning) {
  CollectorServer collector;
  const auto out = run_host("repair-report", collector.dsn());
  EXPECT_EQ(out.status.code(), std::optional<int>(0)) << out.status.describe() << out.err;
  const auto bodies = collector.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  const Envelope e = parse_envelope(bodies[0]);
  EXPECT_EQ(e.event["level"], "warning");
  EXPECT_EQ(e.event["message"]["formatted"], "Fichier Dofus illisible : Accounts/*/dofus.json mis de côté, sans copie saine");

  const auto off = run_host("repair-report", std::string());  // SENTRY_DSN empty: nothing to send
  EXPECT_EQ(off.out.rfind("crash-reporting: off", 0), 0u) << off.out;
  EXPECT_EQ(off.status.code(), std::optional<int>(0));
}

TEST(CrashHost, NothingIsSentWhenOffOrOnANormalEnd) {
  struct Case {
    std::string mode;
    bool dsn_empty;
    std::string banner;
    std::optional<int> signal;
  };
  const Case cases[] = {
      {"segv-thread", true, "crash-reporting: off", SIGSEGV},
      {"throw-thread", true, "crash-reporting: off", SIGABRT},
      {"exit", false, "crash-reporting: on", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    CollectorServer collector;
    const auto out = run_host(c.mode, c.dsn_empty ? std::string() : collector.dsn());
    EXPECT_EQ(out.out.rfind(c.banner, 0), 0u) << out.out;
    EXPECT_EQ(out.status.signal(), c.signal) << out.status.describe();
    if (!c.signal) {
      EXPECT_EQ(out.status.code(), std::optional<int>(0));
    }
    EXPECT_TRUE(collector.bodies().empty());
  }
}

}  // namespace
}  // namespace pm::app
