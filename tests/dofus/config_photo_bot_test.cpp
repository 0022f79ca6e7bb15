// Snapshots taken as the bot reports the game clients it attached to: one per report, on the
// supervision's work queue, the last four kept; the client's "-logFile" names the account.
#include <gtest/gtest.h>

#include <regex>

#include "../bot/bot_test_support.hpp"
#include "app/bot_host.hpp"
#include "bot/run_state.hpp"
#include "dofus/config_photos.hpp"
#include "support/fixtures/game_folder.hpp"
#include "support/fixtures/game_host.hpp"
#include "support/game_process_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using json::Value;

TEST(ConfigPhotoFromTheBot, TheApplicationsSupervisionTakesThem) {
  EXPECT_TRUE(app::make_bot_process("")->core()->sup.config_photo) << "wired into the bot supervision";
}

TEST(ConfigPhotoFromTheBot, FiveReportsKeepTheLastFour) {
  test::GameProcessLock only_ours;
  // The kept photos are one list for the whole process, so it is emptied on entry and again at the
  // end. A photo left by another test would shift the order checked below.
  clear_kept_config_photos();
  test::TempDir dir;
  test::GameFolder g(dir.path() / "RELEASE");
  g.put(g.shared(), "{}");
  g.put(g.account("123"), "{}");
  // With two account folders no account is the only one, so "logfile" below can come only from the
  // game's argument.
  g.put(g.account("456"), "{}");
  test::ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", g.root().string());

  // The game stand-in, started with the log file that names account 123.
  test::GameHost game("stubborn", {"-logFile", (dir / "dofus.123.log").string()});
  const auto pid = game.pid();

  bot::testing::Harness h;
  bot::Supervision s;
  s.timings = h.timings;
  s.interpreter = [i = h.root.interpreter()] { return i; };
  s.make_host = [host = h.host](const runtime::AppCoreHandle&) { return std::static_pointer_cast<bot::BotHost>(host); };
  s.config_photo = [](std::uint32_t p, std::optional<std::string> install) { take_dofus_config_photo(p, install); };
  h.bot = bot::new_bot_process(h.root.bot_folder(), std::move(s));
  Value script = Value::array();
  // Five reports for four places: the first, "default", drops out. "Default" is kept as a photo
  // but without an install kind.
  const char* installs[] = {"default", "launcher", "other", "Default", "launcher"};
  for (const char* install : installs)
    script.push_back(Value{{"ipc", {{"type", "dofus_client_attached"}, {"pid", pid}, {"install", install}}}});
  script.push_back(Value{{"mark", "done"}});
  ASSERT_TRUE(bot::spawn_bot(*h.bot, nullptr, h.request(bot::testing::fake_args(h.root, script))).ok());
  // The mark comes after the reports in the script, yet the photos are taken on a queue, so seeing
  // it does not mean they are all there.
  ASSERT_TRUE(bot::testing::eventually([&] { return h.root.fact("mark").has_value(); }));
  ASSERT_TRUE(bot::testing::eventually([&] {
    const auto kept = kept_config_photos();
    // Both conditions are needed: "launcher" is also last after report 2, when only two are kept,
    // and four are already kept after report 4, when the last has no kind.
    return kept.size() == 4 && kept.back().install == std::optional<std::string>("launcher");
  }));
  const auto kept = kept_config_photos();
  std::vector<std::optional<std::string>> kinds;
  for (const auto& p : kept) kinds.push_back(p.install);
  EXPECT_EQ(kinds, (std::vector<std::optional<std::string>>{"launcher", "other", std::nullopt, "launcher"}))
      << "reports 2 to 5, in order; an install kind in another case is none";
  for (const auto& p : kept) {
    EXPECT_EQ(p.pid, pid);
    EXPECT_EQ(p.account.identifiedBy, "logfile");
    ASSERT_TRUE(p.account.reference);
    EXPECT_TRUE(std::regex_match(*p.account.reference, std::regex("[0-9a-f]{8}")));
    // The pseudonym is salted at random, so it is compared with the first photo's and not with a
    // fixed text.
    EXPECT_EQ(p.account.reference, kept[0].account.reference) << "the same within a run";
    EXPECT_TRUE(p.gameStartedAt.has_value());
  }
  // The kill comes first because the wait returns only once the child has ended.
  game.child->kill_group();
  (void)game.child->wait();
  clear_kept_config_photos();
}

}  // namespace
}  // namespace pm::dofus
