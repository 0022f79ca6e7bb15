// The game status: what the lowest-pid game process's window title says.
#include "dofus/game_status.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/json/write.hpp"
#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "support/game_process_lock.hpp"

namespace pm::dofus {
namespace {

// Sets up processes and window titles, asks check_game_status for the status and compares its
// compact JSON with the expected text. The first two tests use in-memory tables in which titles
// are filed under a pid, so a process and its titles must share that number. The last test goes
// through the same call with real child processes and a virtual X screen, where the order matters:
// screen, DISPLAY, game process, then window.
std::string status_text(const bot::GameStatus& s) { return json::to_compact(bot::serialize_game_status(s)); }

// The process name is Wine's loader; only the first argument, a Windows path, names the game. The
// owner is the current user.
platform::ProcessInfo game(std::uint32_t pid) {
  return platform::ProcessInfo{pid, 1, 0, "wine64-preloader", {"C:\\Dofus\\Dofus.exe"}, static_cast<std::uint32_t>(::getuid())};
}

TEST(GameStatus, TheWindowTitleDecides) {
  struct Case {
    std::vector<std::string> titles;
    std::string want;
  };
  // Parts are split at " - " with its spaces, so the hyphen in "Lëa-Ø" stays in the name. Three
  // parts are enough for in_game: "A - B - C" gives character A, class B and version C. "Lea -
  // Iop" has two and stays lobby. After "Dofus", blanks alone give a null version.
  const std::vector<Case> cases = {
      {{"Dofus 3.1.12.4"}, R"({"state":"lobby","character":null,"class":null,"gameVersion":"3.1.12.4","closed":false})"},
      {{"Dofus"}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{"Dofus "}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{"Dofus  "}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{"Lëa-Ø - Iop - 3.1.12.4 - Release"},
       R"({"state":"in_game","character":"Lëa-Ø","class":"Iop","gameVersion":"3.1.12.4","closed":false})"},
      {{"Lea - Iop"}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{"N/A"}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{""}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      {{}, R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})"},
      // The title is read raw: quotes and commas are part of it.
      {{"Lea \",\" X - Iop - 3"}, R"({"state":"in_game","character":"Lea \",\" X","class":"Iop","gameVersion":"3","closed":false})"},
      // The first window's title decides.
      {{"A - B - C", "Dofus 1"}, R"({"state":"in_game","character":"A","class":"B","gameVersion":"C","closed":false})"},
  };
  for (const auto& c : cases) {
    // A new table and window system for each case keep the titles of one case out of the next.
    platform::FakeProcessTable table;
    table.put(game(40));
    bot::FakeWindowSystem windows;
    windows.titles[40] = c.titles;
    EXPECT_EQ(status_text(check_game_status(table, windows)), c.want) << ::testing::PrintToString(c.titles);
  }
}

TEST(GameStatus, TheLowestGameProcessDecidesAndNoneIsOffline) {
  platform::FakeProcessTable table;
  bot::FakeWindowSystem windows;
  // A process of the same user that is not the game leaves the status offline.
  table.put(platform::ProcessInfo{5, 1, 0, "bash", {"bash"}, static_cast<std::uint32_t>(::getuid())});
  EXPECT_EQ(status_text(check_game_status(table, windows)),
            R"({"state":"offline","character":null,"class":null,"gameVersion":null,"closed":true})");
  // Pid 70 is added before 30, so a check that took the first one added would answer in_game
  // instead of lobby with version 2.
  table.put(game(70));
  table.put(game(30));
  windows.titles[70] = {"A - B - C"};
  windows.titles[30] = {"Dofus 2"};
  EXPECT_EQ(status_text(check_game_status(table, windows)),
            R"({"state":"lobby","character":null,"class":null,"gameVersion":"2","closed":false})");
}

// The system table limited to this test's own children, so that game clients other programs
// run on this machine do not take part.
class OwnChildren final : public platform::ProcessTable {
 public:
  // Not limited to the children: a lookup by pid reaches any process in the system table. Only
  // list() filters.
  std::optional<platform::ProcessInfo> find(std::uint32_t pid) const override { return platform::system_processes().find(pid); }
  std::vector<platform::ProcessInfo> list() const override {
    std::vector<platform::ProcessInfo> out;
    // Only direct children pass, so a game started through an intermediate process would not be
    // listed.
    for (auto& p : platform::system_processes().list())
      if (p.parent_pid == static_cast<std::uint32_t>(::getpid())) out.push_back(p);
    return out;
  }
  // Signals and termination are refused, so nothing can be stopped through this table.
  bool terminate(std::uint32_t) const override { return false; }
  bool send_signal(const platform::ProcessInfo&, platform::ProcessSignal) const override { return false; }
};

TEST(GameStatus, ReadsTheGameWindowTitleFromTheXServer) {
  // Declared first and therefore destroyed last, after the screen and the process handles below.
  test::GameProcessLock no_other_game;
  const auto xvfb = test::program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  test::VirtualScreen screen;
  ASSERT_TRUE(screen.start(*xvfb));
  ::setenv("DISPLAY", screen.display().c_str(), 1);
  OwnChildren table;
  // Asked before the sleeper exists, as the baseline: no child counts as the game yet.
  EXPECT_EQ(status_text(check_game_status(table, bot::system_windows())),
            R"({"state":"offline","character":null,"class":null,"gameVersion":null,"closed":true})");

  // A sleeper started as Dofus.exe stands for the game; its window comes from an X client.
  test::TempDir dir;
  const auto sleep_program = test::program("sleep");
  ASSERT_TRUE(sleep_program);
  // The link gives the sleep program a path ending in Dofus.exe, which is what the process is then
  // started with.
  std::filesystem::create_symlink(*sleep_program, dir / "Dofus.exe");
  proc::Command sleeper((dir / "Dofus.exe").string());
  // Ten minutes of sleep keep the process alive through the checks that follow.
  sleeper.arg("600").std_in(proc::Stdio::Null);
  auto game = proc::spawn(sleeper);
  // A running game without a window is already lobby, not offline.
  EXPECT_EQ(status_text(check_game_status(table, bot::system_windows())),
            R"({"state":"lobby","character":null,"class":null,"gameVersion":null,"closed":false})");

  proc::Command client(std::string(PELLMORA_TEST_BIN_DIR) + "/titled_window_host");
  // The client gets the sleeper's pid along with the title. The window is made by another process,
  // yet the last check expects its title to count for the game.
  client.args({"Lëa - Iop - 3.1.12.4 - Release", std::to_string(game.pid())})
      .env("DISPLAY", screen.display())
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Pipe);
  auto window = proc::spawn(client);
  char buffer[16] = {};
  // Blocks until the client writes something, so the status is not asked before the client has got
  // that far. A result of 0 would mean it closed its output without writing. The bytes themselves
  // are not looked at.
  ASSERT_GT(::read(window.stdout_pipe().get(), buffer, sizeof buffer), 0);
  EXPECT_EQ(status_text(check_game_status(table, bot::system_windows())),
            R"({"state":"in_game","character":"Lëa","class":"Iop","gameVersion":"3.1.12.4","closed":false})");
}

}  // namespace
}  // namespace pm::dofus
