// The farewell at exit against a loopback HTTPS relay: the request on the wire, the outcome
// lines, a silent relay, refused addresses and header values, no secret in the log, the exit
// hook itself, and a farewell thread that cannot start or ends without an outcome.
#include "cloud/remote_farewell.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/dispatcher.hpp"
#include "cloud/credentials.hpp"
#include "core/net/service_origin.hpp"
#include "core/json/parse.hpp"
#include "app/run_event_hook.hpp"
#include "core/log/log.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/https_server.hpp"

namespace pm::cloud {
namespace {

using namespace std::chrono_literals;

// Plays the relay with a local HTTPS server that records each POST, then calls the farewell and
// compares the recorded requests and the log lines. Three inputs decide the outcome: the address
// in the state, the credentials in the store and the time limits. SetUp installs the store, the
// client override and the accepted origin, which act beyond the fixture, so TearDown resets the
// store and the origin. Values that shape the relay's reply are set before the farewell is sent.
const std::string kToken = "farewell-token-7c1d";
const std::string kDevice = "device-4e2a";

constexpr const char* kRelayHost = "relay.pellmora.test";

class RemoteFarewell : public testing::Test {
 protected:
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();
  app::RemoteFarewellState state;
  time::Timings timings;
  test::HttpsServer server{{kRelayHost}};
  std::mutex mutex;
  std::vector<std::string> seen;  // method path authorization device
  // Atomic because the test sets it while the handler reads it on a server thread.
  std::atomic<int> status{204};
  std::atomic<int> delay_ms{0};
  std::string location;  // a redirect's target, when set

  void SetUp() override {
    use_credentials_store(store);
    store->put(kCredentialsAccount, R"({"auth_token":")" + kToken + R"(","device_id":")" + kDevice + R"("})");
    // Matches any path, so a request to a wrong address is recorded and fails the comparison
    // instead of vanishing in a 404.
    server.raw().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The request is recorded before the delay and the lock is released before the sleep, so
        // requests() can see it while the reply is still held back.
        std::lock_guard lock(mutex);
        seen.push_back(req.method + " " + req.path + " " + req.get_header_value("Authorization") + " " +
                       req.get_header_value("x-device-id"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      if (!location.empty()) res.set_header("Location", location);
      res.status = status;
    });
    server.install_client_override();
    // Addresses are checked against this origin; the test server has to be it for a farewell to go
    // out.
    net::use_service_origin(origin());
    // This value also appears in an expected log line, "sans réponse en 1500 ms".
    timings.remote_farewell_wait = 1500ms;
  }
  void TearDown() override {
    net::use_service_origin(std::nullopt);
    use_credentials_store(std::make_shared<platform::MemorySecretStore>());
  }
  std::string origin() const { return server.url(kRelayHost, ""); }
  // Writes the state directly, without the command and its JSON.
  void set_base(std::optional<std::string> base) { state.api_base_url = std::move(base); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST_F(RemoteFarewell, SaysGoodbyeWithBothHeadersAndLogsTheStatus) {
  log::Capture logs;
  // An error status still counts as sent: the relay did answer, so the line stays at Info.
  status = 401;
  // Blanks and trailing slashes must go before the path is appended, or the recorded path would
  // not start with a single slash.
  set_base("  " + origin() + "///  ");
  send_remote_farewell(state, timings);
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /api/user/remote-leaving Bearer " + kToken + " " + kDevice}));
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"[RemoteFarewell] Adieu au relais envoyé (statut 401)"}));
  // Looks at the records of every level, not just the Info line compared above.
  for (const auto& r : logs.records()) {
    EXPECT_EQ(r.message.find(kToken), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find(kDevice), std::string::npos) << r.message;
  }
}

TEST_F(RemoteFarewell, ARedirectIsNotFollowed) {
  log::Capture logs;
  // A 307 keeps the method, so a client that followed it would POST to /elsewhere, which the
  // catch-all handler would record as a second request.
  status = 307;
  location = origin() + "/elsewhere";
  set_base(origin());
  send_remote_farewell(state, timings);
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /api/user/remote-leaving Bearer " + kToken + " " + kDevice}));
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"[RemoteFarewell] Adieu au relais envoyé (statut 307)"}));
}

TEST_F(RemoteFarewell, ThePageSetsAndClearsTheAddress) {
  auto application = std::make_shared<shell::App>();
  auto registered = std::make_shared<app::RemoteFarewellState>();
  application->states().manage(registered);
  application->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  EXPECT_TRUE(test::invoke(application, "set_remote_farewell_api", json::parse(R"({"apiBaseUrl":" x/ "})")).ok);
  // The address is stored exactly as given, blanks and slash included; trimming and checking wait
  // until the farewell is sent.
  EXPECT_EQ(registered->api_base_url, std::optional<std::string>(" x/ "));
  // Leaving the field out of the payload clears the address, which turns the farewell off.
  EXPECT_TRUE(test::invoke(application, "set_remote_farewell_api").ok);
  EXPECT_EQ(registered->api_base_url, std::nullopt);
}

TEST_F(RemoteFarewell, OffSendsNothing) {
  log::Capture logs;
  set_base(std::nullopt);
  send_remote_farewell(state, timings);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"[RemoteFarewell] Contrôle à distance éteint : aucun adieu au relais"}));
}

// The address cases carry complete credentials and the credential cases a good address, so each
// one can fail for one reason only. In the last two, the JSON escapes decode into a real line
// break and a real NUL, which must not get into a header.
TEST_F(RemoteFarewell, RefusedAddressesAndValuesNeverReachTheRelay) {
  struct Case {
    std::string base;
    std::string stored;
    std::string line;
    log::Level level;
  };
  const std::string both = R"({"auth_token":")" + kToken + R"(","device_id":")" + kDevice + R"("})";
  const Case cases[] = {
      {"https://relay.example.org", both, "[RemoteFarewell] Adieu au relais non envoyé : adresse refusée", log::Level::Info},
      {"http://relay.example.org", both, "[RemoteFarewell] Adieu au relais non envoyé : adresse refusée", log::Level::Info},
      {"HTTP_ORIGIN", both, "[RemoteFarewell] Adieu au relais non envoyé : adresse refusée", log::Level::Info},
      {"https://", both, "[RemoteFarewell] Adieu au relais non envoyé : adresse refusée", log::Level::Info},
      {"ORIGIN/x", both, "[RemoteFarewell] Adieu au relais non envoyé : adresse refusée", log::Level::Info},
      {"ORIGIN", R"({"device_id":"d"})", "[RemoteFarewell] Adieu au relais non envoyé : pas de jeton", log::Level::Info},
      {"ORIGIN", R"({"auth_token":"t","device_id":""})",
       "[RemoteFarewell] Adieu au relais non envoyé : pas d'identifiant de poste", log::Level::Info},
      {"ORIGIN", R"({"auth_token":"t\r\nX-Evil: 1","device_id":"d"})", "", log::Level::Warn},
      {"ORIGIN", R"({"auth_token":"t","device_id":"d\u0000e"})", "", log::Level::Warn},
  };
  for (const auto& c : cases) {
    log::Capture logs;
    std::string base = c.base;
    // Replaces the six letters of the placeholder, so "ORIGIN/x" becomes the origin followed by
    // "/x". "HTTP_ORIGIN" does not start with it and is left for the next line.
    if (base.rfind("ORIGIN", 0) == 0) base = origin() + base.substr(6);
    // Dropping five characters removes "https" and keeps everything from "://" on.
    if (base == "HTTP_ORIGIN") base = "http" + origin().substr(5);  // the same host and port, in clear
    set_base(base);
    store->put(kCredentialsAccount, c.stored);
    send_remote_farewell(state, timings);
    const auto lines = logs.messages(c.level);
    ASSERT_EQ(lines.size(), 1u) << c.base << " " << c.stored;
    // An empty expected line means that only the start is compared, since the rest is the
    // failure's own reason.
    if (c.line.empty()) {
      EXPECT_EQ(lines[0].rfind("[RemoteFarewell] Adieu au relais en échec : ", 0), 0u) << lines[0];
    } else {
      EXPECT_EQ(lines[0], c.line);
    }
  }
  // Checked after the loop, so it covers all the cases at once.
  EXPECT_TRUE(requests().empty());
}

TEST_F(RemoteFarewell, ASilentRelayDoesNotHoldTheExit) {
  log::Capture logs;
  // The three times are staggered: the exit stops waiting after 50 ms, the request gives up after
  // 300 ms and the relay would reply only after 600 ms. The wait therefore ends first, and its 50
  // ms appear in the warning.
  delay_ms = 600;
  timings.remote_farewell_wait = 50ms;
  timings.remote_farewell_request = 300ms;
  set_base(origin());
  send_remote_farewell(state, timings);
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"[RemoteFarewell] Adieu au relais sans réponse en 50 ms : la sortie continue"}));
  // The request may reach the relay after the wait has ended, so this polls for it, up to 5000
  // times with a pause of 1 ms.
  for (int i = 0; i < 5000 && requests().empty(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(requests().size(), 1u) << "the request went out and was abandoned";
}

TEST_F(RemoteFarewell, TheExitHookSaysGoodbyeLast) {
  log::Capture logs;
  auto application = std::make_shared<shell::App>();
  // The hook finds its state through the app, so this one is registered there and the fixture's
  // own state plays no part.
  auto registered = std::make_shared<app::RemoteFarewellState>();
  application->states().manage(registered);
  application->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  ASSERT_TRUE(test::invoke(application, "set_remote_farewell_api",
                           json::Value{{"apiBaseUrl", origin() + "/"}}).ok);
  // Sent with the address already set, so the silence is due to the kind of event and not to a
  // missing address.
  app::on_run_event(*application, shell::RunEvent{shell::RunEventKind::Ready, 0, {}});
  EXPECT_TRUE(requests().empty()) << "only the exit says goodbye";
  app::on_run_event(*application, shell::RunEvent{shell::RunEventKind::Exit, 0, {}});
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /api/user/remote-leaving Bearer " + kToken + " " + kDevice}));
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"[RemoteFarewell] Adieu au relais envoyé (statut 204)"}));
}

// The first starter throws the error std::thread raises when no thread can be created. The second
// creates a thread that destroys the body without calling it and is joined before the starter
// returns, so no outcome can ever arrive; that is logged like a relay that stays silent. Both
// calls must return normally, because the farewell may not break the exit.
TEST_F(RemoteFarewell, AThreadThatCannotStartOrEndsWithoutAnOutcomeIsLogged) {
  struct Case {
    ThreadStarter start;
    std::string line;
  };
  const Case cases[] = {
      {[](const char*, std::function<void()>) {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       "[RemoteFarewell] Adieu au relais non envoyé : fil non créé"},
      {[](const char*, std::function<void()> body) { std::thread([b = std::move(body)]() mutable { b = nullptr; }).join(); },
       "[RemoteFarewell] Adieu au relais sans réponse en 1500 ms : la sortie continue"},
  };
  set_base(origin());
  for (const auto& c : cases) {
    log::Capture logs;
    send_remote_farewell(state, timings, c.start);
    EXPECT_EQ(logs.messages(log::Level::Warn), (std::vector<std::string>{c.line}));
  }
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace pm::cloud
