// The presence loop against the fake Discord client on a Unix socket, with scaled timings: what is
// shown, when updates go, how it is withdrawn, and how it behaves when Discord is away, silent
// or refusing, or when the peer is another user.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <future>

#include "../bot/bot_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "system/discord_presence.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/proc/fd.hpp"
#include "platform/discord_ipc.hpp"
#include "support/fake_discord.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::system {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;
using Kind = data::PresenceMessage::Kind;

// Runs run_discord_presence on its own thread and watches, from a fake Discord server on a socket
// in the temporary directory, which frames arrive. Tests push texts, bot states and refreshes
// through a channel, then poll the fake until the expected number of activities is there and pick
// them by order of arrival. The loop gets its settings from callbacks and shortened timings in the
// environment, which must be final before start(). It ends when the sender is dropped, so the
// thread is joined after that. Further tests use the platform client directly, or go through the
// app's command and its state event.
const data::PresenceTexts kTexts{"Récolte en cours", "En pause", "Le compagnon de vos récoltes", "Rejoindre", "Le site"};

class PresenceLoop : public testing::Test {
 protected:
  test::TempDir dir;
  // Together with TMPDIR this makes the socket search end in the temporary directory, so a Discord
  // really running on the machine is not picked up there.
  test::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", dir.path().string()};
  test::ScopedEnv tmp_dir{"TMPDIR", dir.path().string()};
  // Atomic because the loop's thread reads it through read_enabled while the test changes it.
  std::atomic<bool> enabled{true};
  // Read by the loop's thread without a lock, so it may change only while no loop is running. Left
  // unset, default_client_id is used, as the handshake frame shows.
  std::optional<std::string> client_id_variable;
  PresenceEnvironment env;
  std::optional<runtime::Sender<data::PresenceMessage>> tx;
  std::thread loop;

  void SetUp() override {
    env.read_enabled = [this] { return enabled.load(); };
    env.client_id_variable = [this] { return client_id_variable; };
    env.default_client_id = "424242";
    env.invite_url = "https://discord.gg/test";
    env.site_url = "https://site.test";
    // The least gap between two activities: a change that comes 100 ms after the last one sent
    // waits about 300 ms more. The idle resend below must stay longer, or repeats would mix with
    // the updates being counted.
    env.timings.presence_update_spacing = 400ms;
    env.timings.presence_idle_resend = 2000ms;
    env.timings.presence_connect_wait = 300ms;
    env.timings.discord_handshake = 3000ms;
  }
  // Needs the previous loop to be joined: assigning to a std::thread that is still joinable ends
  // the program. A test that starts twice therefore calls TearDown() in between.
  void start() {
    auto [s, r] = runtime::make_channel<data::PresenceMessage>();
    tx = std::move(s);
    loop = std::thread([this, r = std::move(r)]() mutable { run_discord_presence(std::move(r), env); });
  }
  // The sender has to go first, since the join would otherwise wait for a loop that is still
  // listening. Some tests call this by hand and the framework calls it again; the reset and the
  // joinable check make the second call do nothing.
  void TearDown() override {
    tx.reset();  // the loop ends with the channel
    if (loop.joinable()) loop.join();
  }
  // send() on the channel answers something true on failure. A failed ASSERT here leaves this
  // helper only, and the test goes on.
  void send(data::PresenceMessage m) { ASSERT_FALSE(tx->send(std::move(m))); }
  void texts(const data::PresenceTexts& t = kTexts) { send({Kind::Texts, t}); }
  void state(const std::string& s) { send({Kind::BotState, std::nullopt, s}); }
};

TEST_F(PresenceLoop, ShownPausedAndWithdrawnWithItsFramesExactly) {
  test::FakeDiscord discord(dir.path());
  log::Capture logs;
  start();
  texts();
  state("running");
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 1; }, 5s));
  const auto shown = discord.activities()[0];
  // Taken from the activity itself because it depends on the clock, then put into the expected
  // value so that everything else can be compared exactly.
  const auto start_ms = shown["timestamps"]["start"].get<std::int64_t>();
  EXPECT_GT(start_ms, 0);
  json::Value expected{{"details", "Le compagnon de vos récoltes"},
                       {"state", "Récolte en cours"},
                       {"timestamps", json::Value{{"start", start_ms}}},
                       {"assets", json::Value{{"large_image", "logo"}, {"large_text", "Pellmora"}}},
                       {"buttons", json::Value::array({json::Value{{"label", "Rejoindre"}, {"url", "https://discord.gg/test"}},
                                                       json::Value{{"label", "Le site"}, {"url", "https://site.test"}}})}};
  // Comparing the text rather than the values makes the order of the keys part of the check.
  EXPECT_EQ(json::to_compact(shown), json::to_compact(expected));
  const auto frames = discord.frames();
  // The first frame is the handshake and the second the first activity, so frame indices run one
  // ahead of activity indices here.
  EXPECT_EQ(json::to_compact(frames[0].body), R"({"v":1,"client_id":"424242"})");
  EXPECT_EQ(frames[1].body["args"]["pid"], static_cast<std::int64_t>(::getpid()));

  state("paused");  // within the spacing: waits for it, and keeps the start
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 2; }, 5s));
  auto times = discord.activity_times();
  // 10 ms under the 400 ms spacing, because the times are taken where frames arrive and delivery
  // can vary a little.
  EXPECT_GE(times[1] - times[0], 390ms);
  EXPECT_EQ(discord.activities()[1]["state"], "En pause");
  EXPECT_EQ(discord.activities()[1]["timestamps"]["start"], start_ms);
  state("running");
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 3; }, 5s));
  EXPECT_EQ(discord.activities()[2]["timestamps"]["start"], start_ms);

  // Nothing changes: the activity is sent again after the idle period.
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 4; }, 5s));

  state("stopped");
  // Withdrawal takes two steps: a fifth activity that is null, then a close frame, opcode 2 in
  // Discord's IPC protocol.
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 5 && discord.frames().back().opcode == 2; }, 5s));
  EXPECT_TRUE(discord.activities()[4].is_null());
  ASSERT_TRUE(eventually([&] { return logs.contains("✅ Présence Discord retirée"); }, 2s));
  EXPECT_TRUE(logs.contains("✅ Discord connecté, présence « Pellmora » active"));
  EXPECT_TRUE(logs.contains("✅ Présence Discord affichée : Récolte en cours"));
  // Everything up to here went over one connection, so no update was obtained by reconnecting.
  EXPECT_EQ(discord.connections(), 1);

  // Switched off in the settings: withdrawn at the next refresh; on again: shown at once.
  state("running");
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 6; }, 5s));
  EXPECT_NE(discord.activities()[5]["timestamps"]["start"], start_ms);  // a new run
  // Changed before the message is sent, so that the loop finds the new value when the refresh
  // makes it look.
  enabled = false;
  send({Kind::Refresh});
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 7 && discord.activities()[6].is_null(); }, 5s));
  enabled = true;
  send({Kind::Refresh});
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 8; }, 5s));
}

TEST_F(PresenceLoop, TwoTextChangesGoOutOneSpacingApart) {
  test::FakeDiscord discord(dir.path());
  start();
  texts();
  state("running");
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 1; }, 5s));
  auto other = kTexts;
  // Both changes fall inside the spacing opened by the first activity. The second replaces the
  // first while it waits, so "Harvesting" is never sent and two activities arrive, not three.
  other.harvesting = "Harvesting";
  texts(other);
  other.harvesting = "Cosechando";
  texts(other);
  ASSERT_TRUE(eventually([&] { return discord.activities().size() == 2; }, 5s));
  // Leaves time for an extra update sent without regard to the spacing to show up before the count
  // is checked.
  std::this_thread::sleep_for(200ms);
  const auto times = discord.activity_times();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], 390ms);
  EXPECT_EQ(discord.activities()[1]["state"], "Cosechando");
}

TEST_F(PresenceLoop, DiscordAwayOrAnEmptyIdIsToldOnce) {
  {
    log::Capture logs;
    start();
    texts();
    state("running");
    std::this_thread::sleep_for(2600ms);  // more than one retry period
    std::size_t lines = 0;
    for (const auto& r : logs.records()) lines += r.message == "🔄 Discord indisponible, nouvel essai toutes les 2 s ...";
    EXPECT_EQ(lines, 1u);
    // Discord starts: shown at the next try.
    test::FakeDiscord discord(dir.path());
    ASSERT_TRUE(eventually([&] { return discord.activities().size() == 1; }, 5s));
    // Ends this loop while the server and the capture it works with still exist, and frees the
    // thread for the second start().
    TearDown();
  }
  client_id_variable = "";
  test::FakeDiscord discord(dir.path());
  log::Capture logs;
  start();
  texts();
  state("running");
  // A second state gives the loop another occasion to warn; the count below shows that it does not
  // take it.
  state("paused");
  std::this_thread::sleep_for(500ms);
  std::size_t warnings = 0;
  for (const auto& r : logs.records()) warnings += r.message == "⚠️  Présence Discord inactive : DISCORD_CLIENT_ID vide";
  EXPECT_EQ(warnings, 1u);
  // The server is up and reachable this time, so zero connections means that none was tried.
  EXPECT_EQ(discord.connections(), 0);
}

TEST_F(PresenceLoop, AStuckHandshakeIsOneAttemptAtATime) {
  test::FakeDiscord discord(dir.path(), /*silent_handshake=*/true);
  log::Capture logs;
  start();
  texts();
  state("running");
  state("paused");
  texts();
  // By 1.5 s the 300 ms connect wait is long over, but the 3 s handshake limit is not reached. The
  // single warning thus comes from the shorter wait, and the messages sent meanwhile must not open
  // a second connection beside the pending one.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(discord.connections(), 1);
  std::size_t warnings = 0;
  for (const auto& r : logs.records()) warnings += r.message.starts_with("⚠️  Discord : poignée de main sans réponse après ");
  EXPECT_EQ(warnings, 1u);
}

TEST_F(PresenceLoop, AnErrorReplyReconnectsAndAnotherUsersPeerIsNotUsed) {
  {
    test::FakeDiscord discord(dir.path());
    discord.fail_next_activities(1);
    log::Capture logs;
    start();
    texts();
    state("running");
    // The fake counts the refused activity too: one on the first connection and one on the second.
    // The long limit covers the 2 s retry period.
    ASSERT_TRUE(eventually([&] { return discord.connections() == 2 && discord.activities().size() == 2; }, 8s));
    EXPECT_TRUE(logs.contains("⚠️  Présence Discord perdue (activité invalide), reconnexion au prochain essai"));
    TearDown();
  }
  // The fake runs as the test's own user, so expecting the next uid makes it look like somebody
  // else's server. It is then reported like an absent Discord, and not even the handshake may be
  // sent to it.
  env.peer_uid = ::getuid() + 1;
  test::FakeDiscord discord(dir.path());
  log::Capture logs;
  start();
  texts();
  state("running");
  ASSERT_TRUE(eventually([&] { return logs.contains("🔄 Discord indisponible, nouvel essai toutes les 2 s ..."); }, 5s));
  for (const auto& f : discord.frames()) ADD_FAILURE() << "a frame reached another user's server: " << json::to_compact(f.body);
}

// A server that refuses every pass with a long message over several lines: the loss is logged
// on one line, cut, and once while it keeps repeating.
TEST_F(PresenceLoop, ARepeatedRefusalIsLoggedOnceAndCut) {
  test::FakeDiscord discord(dir.path());
  std::string message;
  // Some 57 KB in 600 lines, with a newline and a terminal colour sequence in each.
  for (int i = 0; i < 600; ++i) message += "ligne " + std::to_string(i) + "\n\x1b[31m" + std::string(80, 'x');
  discord.fail_next_activities(1000, message);
  log::Capture logs;
  start();
  texts();
  state("running");
  // A third connection means that at least two refusals have been dealt with, so logging each loss
  // would already give two lines.
  ASSERT_TRUE(eventually([&] { return discord.connections() >= 3; }, 10s));
  std::size_t lost = 0;
  for (const auto& r : logs.records()) {
    if (!r.message.starts_with("⚠️  Présence Discord perdue (")) continue;
    ++lost;
    EXPECT_EQ(r.message.find('\n'), std::string::npos);
    EXPECT_EQ(r.message.find('\x1b'), std::string::npos);
    EXPECT_LT(r.message.size(), 400u);
    // The space after the 0 was a newline in the message: control characters are replaced, not
    // just cut off.
    EXPECT_NE(r.message.find("ligne 0 "), std::string::npos) << r.message;
  }
  EXPECT_EQ(lost, 1u);
}

TEST(DiscordClient, AServerThatNeverAcceptsCannotHoldTheConnectPastItsLimit) {
  test::TempDir dir;
  test::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", dir.path().string()};
  test::ScopedEnv tmp_dir{"TMPDIR", dir.path().string()};
  // A listener that never accepts, its backlog filled by earlier peers.
  proc::Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "discord-ipc-0").string();
  // The extra byte copies the terminating NUL. sun_path holds 108 bytes on Linux, so the temporary
  // path has to be short.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server.get(), 0), 0);
  std::vector<proc::Fd> queued;
  // These peers are non-blocking: once the backlog is full, connect fails at once and ends the
  // loop instead of hanging the test. Those that got in are kept open in queued.
  for (int i = 0; i < 8; ++i) {
    proc::Fd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(peer.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
    queued.push_back(std::move(peer));
  }
  platform::DiscordClient client("424242");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.connect(300ms).ok());
  // Without its limit the connect waits for the server for ever; the bound leaves room for a
  // loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(client.connected());
}

TEST(DiscordClient, ServerMessagesAreMadeLoggable) {
  EXPECT_EQ(platform::loggable_discord_message("activité invalide"), "activité invalide");
  // Each control character becomes one space, so "\r\t" gives two and the DEL at the end gives
  // one.
  EXPECT_EQ(platform::loggable_discord_message("a\nb\r\tc\x7f"), "a b  c ");
  // Neither byte can occur in UTF-8; each turns into its own U+FFFD, which is three bytes long.
  EXPECT_EQ(platform::loggable_discord_message("\xff\xfe"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::string cut = platform::loggable_discord_message(std::string(300, 'e') + "é");
  EXPECT_EQ(cut, std::string(160, 'e') + "…");
  // 159 letters and one "é" make 160 characters but 161 bytes. The text stays whole, so the limit
  // counts characters, and a cut cannot split one.
  EXPECT_EQ(platform::loggable_discord_message(std::string(159, 'e') + "é"), std::string(159, 'e') + "é");
}

TEST(PresenceCommands, TextsReachTheThreadOnlyOnceStartedAndStatesAreChecked) {
  test::TempDir dir;
  test::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", dir.path().string()};
  auto app = std::make_shared<shell::App>();
  auto state = std::make_shared<DiscordPresenceState>();
  app->states().manage(state);
  auto call = [&](const std::string& payload) {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{"discord_presence_set_texts", json::parse(payload),
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv)));
    return answered.get_future().get();
  };
  const std::string texts =
      R"({"texts":{"harvesting":"a","paused":"b","tagline":"c","joinDiscord":"d","visitSite":"e"}})";
  // Sent before the presence is started. The same payload is accepted further down, so the refusal
  // is due to the missing start and not to the texts.
  auto before = call(texts);
  ASSERT_FALSE(before.ok);
  EXPECT_EQ(before.error_text(), "Présence Discord non démarrée");
  auto extra = call(R"({"texts":{"harvesting":"a","paused":"b","tagline":"c","joinDiscord":"d","visitSite":"e","x":"f"}})");
  ASSERT_FALSE(extra.ok);
  auto missing = call(R"({"texts":{"harvesting":"a","paused":"b","tagline":"c","joinDiscord":"d"}})");
  ASSERT_FALSE(missing.ok);

  PresenceEnvironment env;
  env.read_enabled = [] { return true; };
  env.client_id_variable = [] { return std::optional<std::string>(); };
  env.default_client_id = "1";
  start_discord_presence(app, env);
  auto after = call(texts);
  ASSERT_TRUE(after.ok) << after.error_text();
  EXPECT_EQ(after.json, "null");
  log::Capture logs;
  // No wait follows, so the check relies on the listener having run by the time emit returns. The
  // logged text names the five states that are accepted.
  app->emit("bot:state-changed", "unknown");
  EXPECT_TRUE(logs.contains(
      "⚠️  Présence Discord : état du bot illisible (unknown variant `unknown`, expected one of `stopped`, `starting`, "
      "`running`, `paused`, `stopping`)"))
      << (logs.records().empty() ? "" : logs.records().back().message);
  EXPECT_FALSE(state->notifier->settings_changed());  // the settings save reaches the thread
}

}  // namespace
}  // namespace pm::system
