// Presence connection attempts against a fake Discord server on a Unix socket.
#include "system/discord_presence.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "../bot/bot_test_support.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/fake_discord.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::system {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;

// The count includes the descriptor used to read the folder itself. That extra one is present in
// each call, so results are only meaningful when compared with one another.
std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Closes hangs up before reading, Silent reads the handshake and never answers, Error and Ready
// answer at once, and LateReady answers after 300 ms.
enum class Mode { Closes, Silent, Ready, Error, LateReady };

// Listens on <dir>/discord-ipc-0 and serves one client as `mode` says.
class FakeDiscord {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once, even if the serving thread has not reached accept yet.
  FakeDiscord(const std::filesystem::path& dir, Mode mode) : mode_(mode) {
    listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = (dir / "discord-ipc-0").string();
    // Copies the terminating zero as well. The whole path has to fit in sun_path, which holds 108
    // bytes on Linux, so the folder name must be short.
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_.get(), 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDiscord() {
    ::shutdown(listen_.get(), SHUT_RDWR);
    // The shutdown above wakes an accept that is still waiting, so the join ends even when no
    // client ever came. It does not wake a read on an accepted client, which has to leave first.
    thread_.join();
  }
  std::string handshake() const {
    std::lock_guard lock(mutex_);
    return handshake_;
  }

 private:
  static std::string frame(std::uint32_t op, const std::string& body) { return test::discord_frame(op, body); }
  void serve() {
    proc::Fd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    if (mode_ == Mode::Closes) return;
    char header[8];
    if (::recv(client.get(), header, 8, MSG_WAITALL) != 8) return;
    std::uint32_t len = 0;
    // The last four header bytes hold the body length, lowest byte first: 2C 01 00 00 gives 0x2C +
    // (0x01 << 8) = 300.
    for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[4 + i])) << (8 * i);
    std::string body(len, '\0');
    if (::recv(client.get(), body.data(), len, MSG_WAITALL) != static_cast<ssize_t>(len)) return;
    {
      // Stored before the answer is sent, so a test that has seen a successful connection can read
      // the handshake without waiting.
      std::lock_guard lock(mutex_);
      handshake_ = body;
    }
    std::string answer;
    if (mode_ == Mode::Silent) {
      char c;
      (void)::recv(client.get(), &c, 1, 0);  // until the client goes
      return;
    }
    if (mode_ == Mode::LateReady) std::this_thread::sleep_for(300ms);
    if (mode_ == Mode::Error) answer = frame(2, R"({"code":4000,"message":"Invalid Client ID"})");
    else answer = frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
    (void)::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    char c;
    (void)::recv(client.get(), &c, 1, 0);  // until the client goes
  }

  Mode mode_;
  proc::Fd listen_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string handshake_;
};

// The folders searched for the socket, put back afterwards (a TMPDIR left naming a removed
// folder would break every later test that asks for a temporary folder).
struct RuntimeDir {
  // Declared before the two variables that use its path. Members are destroyed in reverse order,
  // so the environment is restored before the folder is removed.
  test::TempDir dir;
  test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
};

time::Timings short_handshake() {
  time::Timings t;
  // Keeps the Silent case short, since that attempt can only end by running out of time.
  t.discord_handshake = 300ms;
  return t;
}

TEST(DiscordPresenceConnect, OutcomesAndNoSocketLeftOpen) {
  RuntimeDir runtime;
  const std::size_t before = open_fds();
  struct Case {
    std::optional<Mode> mode;  // none: Discord absent
    bool connected;
  };
  for (const Case c : {Case{std::nullopt, false}, Case{Mode::Closes, false}, Case{Mode::Silent, false},
                       Case{Mode::Error, false}, Case{Mode::Ready, true}}) {
    std::optional<FakeDiscord> server;
    if (c.mode) server.emplace(runtime.dir.path(), *c.mode);
    auto [tx, rx] = runtime::make_channel<PresenceOutcome>();
    ASSERT_TRUE(start_discord_presence_connect(std::move(tx), "123456789012345678", short_handshake()));
    auto got = rx.recv_until(std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(std::holds_alternative<PresenceOutcome>(got));
    auto& outcome = std::get<PresenceOutcome>(got);
    EXPECT_EQ(outcome.has_value(), c.connected);
    if (outcome) {
      EXPECT_TRUE((*outcome)->connected());
      EXPECT_EQ(json::parse(server->handshake()), (json::Value{{"v", 1}, {"client_id", "123456789012345678"}}));
    }
    // The client must go before the server: in Ready mode the serving thread waits in recv until
    // the connection closes, and the server's destructor joins that thread.
    outcome.reset();  // the presence thread drops the client
    server.reset();
    // Closing a Unix socket leaves its file behind, and the next bind to the same path would fail.
    // In the row without a server there is no file and the call does nothing.
    std::filesystem::remove(runtime.dir.path() / "discord-ipc-0");
    // Descriptors are closed on other threads, so the count is polled instead of read once. A
    // trace of -1 stands for the row where Discord is absent.
    EXPECT_TRUE(eventually([&] { return open_fds() == before; }, 5s)) << (c.mode ? static_cast<int>(*c.mode) : -1);
  }
}

TEST(DiscordPresenceConnect, AnOutcomeNobodyWaitsForIsClosed) {
  RuntimeDir runtime;
  const std::size_t before = open_fds();
  {
    FakeDiscord server(runtime.dir.path(), Mode::LateReady);
    auto [tx, rx] = runtime::make_channel<PresenceOutcome>();
    // Default timings are used because the 300 ms of short_handshake would coincide with the 300
    // ms the server waits before answering.
    ASSERT_TRUE(start_discord_presence_connect(std::move(tx), "1", time::Timings{}));
    rx.close();  // the presence was switched off while the attempt waits
    std::this_thread::sleep_for(400ms);  // READY arrives, the send fails, the client is released
  }
  EXPECT_TRUE(eventually([&] { return open_fds() == before; }, 5s));
}

}  // namespace
}  // namespace pm::system
