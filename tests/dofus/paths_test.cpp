// The settings folder of the game, its files, and the count of running game clients.
#include "dofus/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "app/support_binaries.hpp"
#include "dofus/game_process.hpp"
#include "dofus/panels.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;

using test::ScopedEnv;

// Builds small settings folders and process tables, points the settings root at them through the
// environment, and checks which paths, counts and facts come back. Folder tests use real files,
// since links and folders in place of files matter; process tests use a fake table, apart from one
// look at the running test itself. The last test runs the command-line program in its own process,
// so its environment is passed along instead of being set here.
void touch(const stdfs::path& p) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << "{}";
}

TEST(DofusPaths, TheSettingsRootFollowsTheEnvironment) {
  struct Case {
    const char* root;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // The explicit root wins and is used as it stands. Next comes XDG_CONFIG_HOME, then HOME with
  // /.config, both followed by the game's own subfolders. An empty variable counts as unset, and
  // with none of the three there is no root.
  const Case cases[] = {
      {"/games/dofus", "/x", "/h", "/games/dofus"},
      {nullptr, "/x", "/h", "/x/unity3d/Ankama/Dofus/RELEASE"},
      {nullptr, nullptr, "/h", "/h/.config/unity3d/Ankama/Dofus/RELEASE"},
      {"", "", "/h", "/h/.config/unity3d/Ankama/Dofus/RELEASE"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv a("PM_DOFUS_SETTINGS_ROOT", c.root), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    auto root = dofus_release_dir();
    EXPECT_EQ(root ? std::optional<std::string>(root->string()) : std::nullopt, c.expected);
    // These have a value whenever a root is known, even if the folder does not exist; no value
    // means only that no root could be worked out.
    EXPECT_EQ(locate_dofus_files().has_value(), c.expected.has_value());
    EXPECT_EQ(account_dofus_json_paths().has_value(), c.expected.has_value());
  }
  const auto p = dofus_paths_from_root("/r");
  EXPECT_EQ(p.sharedDofusJson, "/r/Shared/dofus.json");
  EXPECT_EQ(p.sharedPresetJson, "/r/Shared/preset.json");
  EXPECT_EQ(p.accountsDir, "/r/Accounts");
}

TEST(DofusPaths, OnlyRealAccountFoldersWithADofusJsonFileAreListed) {
  test::TempDir dir;
  const auto accounts = dir.path() / "Accounts";
  touch(accounts / "a1" / "dofus.json");                             // listed, no preset.json
  stdfs::create_directories(accounts / "a2" / "dofus.json");         // a folder: not listed
  stdfs::create_directories(accounts / "a3");                        // nothing inside
  touch(accounts / "file.txt");                                      // not a folder
  stdfs::create_directory_symlink(accounts / "a1", accounts / "link");  // a link: not listed
  touch(dir.path() / "elsewhere" / "dofus.json");
  stdfs::create_directories(accounts / "a4");
  // The folder is real but its dofus.json is a link to a file, which is not listed either.
  stdfs::create_symlink(dir.path() / "elsewhere" / "dofus.json", accounts / "a4" / "dofus.json");
  ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", dir.path().c_str());
  EXPECT_EQ(account_dofus_json_paths(), (std::vector<stdfs::path>{accounts / "a1" / "dofus.json"}));
  // The path is given although a1 has no preset.json: accounts are chosen by dofus.json alone, so
  // callers must expect a missing file here.
  EXPECT_EQ(account_preset_json_paths(), (std::vector<stdfs::path>{accounts / "a1" / "preset.json"}));
  // A missing folder, or a file in its place, gives an empty list and not an error.
  EXPECT_TRUE(list_account_dofus_json(dir.path() / "missing").empty());
  EXPECT_TRUE(list_account_dofus_json(accounts / "file.txt").empty());
}

TEST(GameProcesses, CountedByTheExactExecutableNameAmongTheCurrentUsers) {
  const auto me = static_cast<std::uint32_t>(::getuid());
  // Pids 1 to 3 count: the last part of the first argument is Dofus.exe, after a backslash or a
  // slash. Pid 4 fails on case, pid 5 has the name only as its second argument, and pid 6 has no
  // arguments.
  platform::FakeProcessTable table;
  table.put({1, 0, 0, "Dofus.exe", {"C:\\Ankama\\Dofus.exe"}, me});
  table.put({2, 0, 0, "wine64-preloader", {"Z:\\games\\Dofus.exe", "--port=1"}, me});
  table.put({3, 0, 0, "wine64-preloader", {"/opt/dofus/Dofus.exe"}, me});
  table.put({4, 0, 0, "dofus.exe", {"dofus.exe"}, me});
  table.put({5, 0, 0, "python3", {"python3", "Dofus.exe"}, me});
  table.put({6, 0, 0, "bash", {}, me});
  table.put({7, 0, 0, "Dofus.exe", {"Dofus.exe"}, me + 1});       // another user's client
  table.put({8, 0, 0, "Dofus.exe", {"Dofus.exe"}, std::nullopt});  // owner unknown
  EXPECT_EQ(count_dofus_processes(table), 3u);
}

TEST(GameProcesses, ImageNameIgnoresAsciiCase) {
  for (const char* name : {"Dofus.exe", "dofus.exe", "DOFUS.EXE", "dOfUs.ExE"}) EXPECT_TRUE(is_dofus_image_name(name)) << name;
  // The last name is as long as "dofus.exe" and differs only in its final byte, which lies outside
  // ASCII and is not folded to a letter.
  for (const char* name : {"Dofus", "Dofus.exe ", "Dofus2.exe", "", "dofus.ex\xC9"}) EXPECT_FALSE(is_dofus_image_name(name)) << name;
  // This second test is exact about case, unlike is_dofus_image_name, so the two cannot be
  // exchanged.
  EXPECT_FALSE(is_game_executable_name("dofus.exe"));
}

TEST(GameProcesses, FactsOfOneProcess) {
  platform::FakeProcessTable table;
  // The lone byte E9 is not valid UTF-8. It comes back as U+FFFD, which keeps the argument usable
  // as text.
  table.put({7, 1, 30, "Dofus.exe", {"Dofus.exe", "--lang=fr", "caf\xE9"}, 0, 1'700'000'030});
  table.put({8, 1, 0, "Dofus.exe", {"Dofus.exe"}, 0, 0});
  const auto facts = game_process_facts(7, table);
  EXPECT_EQ(facts.args, (std::vector<std::string>{"Dofus.exe", "--lang=fr", "caf\uFFFD"}));
  EXPECT_EQ(facts.startedAt, 1'700'000'030u);
  EXPECT_EQ(game_process_facts(8, table).startedAt, std::nullopt) << "a start time of 0 is unknown";
  // Pid 9 is not in the table: the facts are empty instead of an error, as for a process that has
  // ended.
  const auto gone = game_process_facts(9, table);
  EXPECT_TRUE(gone.args.empty());
  EXPECT_EQ(gone.startedAt, std::nullopt);
  // This very process, through /proc: started after the boot, not in the future, owned by us.
  const auto self = game_process_facts(static_cast<std::uint32_t>(::getpid()));
  // Asserted before the comparisons below, which read the optional's value.
  ASSERT_TRUE(self.startedAt);
  const auto boot = platform::system_boot_time();
  ASSERT_TRUE(boot);
  EXPECT_GE(*self.startedAt, *boot);
  // The extra second leaves room for times counted in whole seconds.
  EXPECT_LE(*self.startedAt, static_cast<std::uint64_t>(std::time(nullptr)) + 1);
  EXPECT_FALSE(self.args.empty());
  EXPECT_EQ(platform::system_processes().find(static_cast<std::uint32_t>(::getpid()))->uid, ::getuid());
}

TEST(MovedPanels, PositionsWithinOnePixelAndEqualItemsMatch) {
  // "chat" is off by exactly 1 on both axes and still matches; "map" is off by 1.5. "bag" differs
  // because 1.0 is not equal to 1 in Item3, and "spells" because its x is a string. "bare" lacks
  // Item3 and Item4 on both sides, which counts as equal.
  const auto entries = json::parse(R"([
    {"Item1":"chat","Item2":{"x":10,"y":20},"Item3":1,"Item4":true},
    {"Item1":"map","Item2":{"x":11.5,"y":20},"Item3":1,"Item4":true},
    {"Item1":"bag","Item2":{"x":10,"y":20},"Item3":1.0,"Item4":true},
    {"Item1":"spells","Item2":{"x":"10","y":20},"Item3":1,"Item4":true},
    {"Item1":7,"Item2":{"x":0,"y":0}},
    {"Item1":"bare","Item2":{"x":0,"y":0}}
  ])");
  const auto reference = json::parse(R"([
    {"Item1":"chat","Item2":{"x":11.0,"y":19},"Item3":1,"Item4":true},
    {"Item1":"map","Item2":{"x":10,"y":20},"Item3":1,"Item4":true},
    {"Item1":"bag","Item2":{"x":10,"y":20},"Item3":1,"Item4":true},
    {"Item1":"spells","Item2":{"x":10,"y":20},"Item3":1,"Item4":true},
    {"Item1":"bare","Item2":{"x":0.5,"y":-1}}
  ])");
  EXPECT_EQ(moved_panels(entries, reference), (std::vector<std::string>{"map", "bag", "spells"}));
  // With nothing to compare to, each named panel is reported in the order of the entries. The
  // entry whose Item1 is the number 7 has no name to report and is left out.
  EXPECT_EQ(moved_panels(entries, json::Value::array()),
            (std::vector<std::string>{"chat", "map", "bag", "spells", "bare"}));
}

TEST(GetDofusState, AnswersTheFolderAndProcessFacts) {
  test::TempDir data, game;
  touch(game.path() / "Accounts" / "a1" / "dofus.json");
  touch(game.path() / "Accounts" / "a2" / "dofus.json");
  // sharedPathExists asks only whether the path exists, so a folder named dofus.json satisfies it.
  stdfs::create_directories(game.path() / "Shared" / "dofus.json");  // a folder still exists
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string answer;
  };
  const Case cases[] = {
      {{{"PM_DOFUS_SETTINGS_ROOT", game.path().string()}},
       R"({"state":"not_running","sharedPathExists":true,"accountsCount":2,"instances":0})"},
      {{{"PM_DOFUS_SETTINGS_ROOT", (game.path() / "none").string()}},
       R"({"state":"not_running","sharedPathExists":false,"accountsCount":0,"instances":0})"},
  };
  for (const auto& c : cases) {
    // The data root is a temporary folder as well, so the program does not use the user's own
    // data.
    const auto r = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), "get_dofus_state"}, c.env);
    EXPECT_EQ(r.status.code(), 0) << r.err;
    // Game clients started by other programs on this machine may be counted: the count and the
    // state it gives are checked together, the folder facts exactly.
    auto answer = json::parse(r.out);
    const auto instances = answer["instances"].get<std::uint64_t>();
    EXPECT_EQ(answer["state"], instances > 0 ? "running" : "not_running");
    // Both fields were checked just above. Setting them to fixed values lets the whole answer, key
    // order included, be compared as one text.
    answer["instances"] = 0;
    answer["state"] = "not_running";
    EXPECT_EQ(json::to_compact(answer), c.answer) << r.err;
  }
}

}  // namespace
}  // namespace pm::dofus
