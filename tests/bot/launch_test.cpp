// Where the bot, its interpreter and the trace are looked up, and the start-failure text.
#include "bot/launch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::bot {
namespace {

namespace stdfs = std::filesystem;

void executable(const stdfs::path& path, const std::string& text = "#!/bin/sh\n") {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  stdfs::permissions(path, stdfs::perms::owner_all);
}

// A portable interpreter counts only when complete: an executable regular file whose component
// carries its ".installed" marker. Anything else falls through to python3 on the PATH, resolved
// to its absolute path; with neither, the portable path is kept so the start fails plainly.
TEST(PythonInterpreter, PrefersACompletePortableOneThenPython3OnThePath) {
  test::TempDir dir;
  executable(dir / "bin" / "python3");
  const std::string path_var = (dir / "bin").string();
  struct Case {
    std::string name;
    std::function<void(const stdfs::path&)> install;
    bool portable;
  };
  const std::vector<Case> cases{
      {"complete", [](const stdfs::path& r) {
         executable(portable_python_under(r));
         std::ofstream(portable_python_component(r) / ".installed") << "sha";
       }, true},
      {"no marker", [](const stdfs::path& r) { executable(portable_python_under(r)); }, false},
      {"a folder in its place", [](const stdfs::path& r) {
         stdfs::create_directories(portable_python_under(r));
         std::ofstream(portable_python_component(r) / ".installed") << "sha";
       }, false},
      {"not executable", [](const stdfs::path& r) {
         stdfs::create_directories(portable_python_under(r).parent_path());
         std::ofstream(portable_python_under(r)) << "#!/bin/sh\n";
         stdfs::permissions(portable_python_under(r), stdfs::perms::owner_read | stdfs::perms::owner_write);
         std::ofstream(portable_python_component(r) / ".installed") << "sha";
       }, false},
      {"nothing", [](const stdfs::path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    c.install(root.path());
    std::vector<std::string> told;
    const auto chosen = find_python_interpreter({root.path()}, path_var, [&](std::string_view m) { told.emplace_back(m); });
    EXPECT_EQ(chosen, c.portable ? portable_python_under(root.path()).string() : (dir / "bin" / "python3").string());
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told.back().find(chosen), std::string::npos) << told.back();
  }
  test::TempDir root;
  EXPECT_EQ(find_python_interpreter({root.path()}, (dir / "none").string()), portable_python_under(root.path()).string());
  EXPECT_EQ(find_python_interpreter({}, (dir / "none").string()), "");
}

// The trace is rotated once it reaches its limit: the full file becomes ".1" (replacing an
// older copy) and writing goes on in a fresh file, so it never grows without bound.
TEST(BotPathTrace, RotatesAtItsLimitKeepingOneOlderCopy) {
  test::TempDir dir;
  const auto file = bot_path_trace_file(dir.path());
  for (int i = 0; i < 10; ++i) append_rotated_line(file, std::string(40, 'a' + i) + "\n", 100);
  std::uintmax_t total = 0;
  for (const auto& e : stdfs::directory_iterator(dir.path())) total += stdfs::file_size(e.path());
  EXPECT_LE(stdfs::file_size(file), 100u + 41u);
  EXPECT_LE(total, 2 * (100u + 41u));
  std::ifstream older(stdfs::path(file.string() + ".1"));
  std::string first;
  std::getline(older, first);
  EXPECT_EQ(first.front(), 'g');  // the older copy holds the lines just before the current file's
  bot_path_debug_log(dir.path(), "hello");
  std::ifstream now(file);
  const std::string text((std::istreambuf_iterator<char>(now)), {});
  EXPECT_TRUE(text.ends_with("] hello\n")) << text;
  EXPECT_EQ(kBotPathTraceLimit, 256u * 1024u);
}

TEST(BotPathTrace, TheBotFolderIsFoundUnderTheDataRootAndEveryStepIsTraced) {
  test::TempDir root;
  EXPECT_EQ(find_bot_folder(root.path()), "");
  EXPECT_EQ(find_bot_folder(std::nullopt), "");
  stdfs::create_directories(bot_folder_under(root.path()));
  std::ofstream(bot_folder_under(root.path()) / "main.py") << "";
  EXPECT_EQ(find_bot_folder(root.path()), stdfs::canonical(bot_folder_under(root.path())).string());
  std::ifstream in(bot_path_trace_file(root.path()));
  const std::string trace((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(trace.find("main.py: exists=false is_file=false"), std::string::npos);
  EXPECT_NE(trace.find("⚠️ ÉCHEC : composant bot-code-v2 introuvable, retour vide"), std::string::npos);
  EXPECT_NE(trace.find("resolved via components: "), std::string::npos);
}

TEST(SpawnFailureText, IsTheSystemTextWithItsNumber) {
  try {
    proc::spawn(proc::Command("/nonexistent/python3"));
    FAIL() << "started";
  } catch (const std::exception& e) {
    EXPECT_EQ(spawn_failure_text(e), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(spawn_failure_text(std::runtime_error("unable to start")), "unable to start");
}

}  // namespace
}  // namespace pm::bot
