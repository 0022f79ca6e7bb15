// The game-file commands through the command console on folders where a game file is not a
// file (a FIFO, a link to a device, a folder, a huge file), where Shared or Accounts is a link
// out of the settings root, and with several consoles writing one folder at the same moment.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/writer_state.hpp"
#include "game_file_helpers.hpp"
#include "support/game_process_lock.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;
using namespace std::chrono_literals;

// The value is itself JSON text inside a string, as the game stores it, so reading an action takes
// two parses: the file first, then this string.
const std::string kPlayerOverrides =
    R"({"value":"{\"bindings\":[{\"action\":\"Bot/go\",\"id\":\"id-1\",\"path\":\"<Keyboard>/q\"}]}"})";

// A settings folder with one account and a data folder of its own. Each invoke starts a new
// process, so what one command leaves for the next can only be on disk.
struct GameFolder {
  test::TempDir data, game;
  stdfs::path shared = game.path() / "Shared" / "dofus.json";
  GameFolder() {
    put(game.path() / "version", "3.0");
    put(shared, R"({"a":{"value":1},"bindingOverrides":)" + kPlayerOverrides + "}");
    put(game.path() / "Accounts" / "1" / "dofus.json", "{}");
    put(game.path() / "Accounts" / "1" / "preset.json", "{}");
  }
  proc::Output invoke(const std::string& command, const std::string& args = "{}") const {
    return test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), command, args},
                            {{"PM_DOFUS_SETTINGS_ROOT", game.path().string()}});
  }
};

// Rebinds the action that the player's overrides already bind to q.
const std::string kWrite = R"({"bindings":{"Bot/go":{"code":"KeyB","modifiers":["ctrl"],"displayKey":"b"}}})";

// Puts a special file in place of `file`.
void replace_with(const stdfs::path& file, const std::string& kind) {
  // remove() does not fail when nothing is there, which matters for the profile marker: a fresh
  // folder has none.
  stdfs::remove(file);
  stdfs::create_directories(file.parent_path());
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends,
  // so a command that simply read either one would not answer.
  if (kind == "fifo") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  else if (kind == "devzero") stdfs::create_symlink("/dev/zero", file);
  else if (kind == "folder") stdfs::create_directory(file);
  else if (kind == "huge") {  // sparse: over the reader's bound without filling the disk
    put(file, "{");
    // One byte over 64 MiB: 67108864 + 1.
    stdfs::resize_file(file, (64ull << 20) + 1);
  }
}

TEST(GameFilesThatAreNotFiles, EveryCommandAnswersAndLeavesTheFolderUnlocked) {
  test::GameProcessLock no_game;
  // Four kinds in the place of four files make 16 cases, each on its own folder and thread, so
  // that a slow answer in one does not hold up the others.
  const std::vector<std::string> kinds = {"fifo", "devzero", "folder", "huge"};
  const std::vector<std::string> files = {"Shared/dofus.json", std::string(kProfileMarkerName), "version",
                                          "Accounts/1/preset.json"};
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"read_dofus_bindings", "{}"}, {"write_dofus_bindings", kWrite}, {"dofus_profile_on_disk", "{}"},
      {"check_recommended_status", "{}"}, {"restore_player_dofus_settings", "{}"}};
  struct Case {
    std::string kind, file;
    // Held by pointer so that a case can be moved into the vector while its folder stays where it
    // is.
    std::unique_ptr<GameFolder> folder = std::make_unique<GameFolder>();
    std::map<std::string, proc::Output> answers;
  };
  // Filled completely before the first thread starts: the threads keep references to its elements,
  // and growing the vector would move them.
  std::vector<Case> cases;
  for (const auto& kind : kinds)
    for (const auto& file : files) cases.push_back(Case{kind, file});
  std::vector<std::thread> threads;
  for (auto& c : cases) {
    replace_with(c.folder->game / c.file, c.kind);
    threads.emplace_back([&c, &commands] {
      // The commands run one after another in a folder, so the restore comes after the attempted
      // write. Each thread fills only its own case's map.
      for (const auto& [command, args] : commands) c.answers[command] = c.folder->invoke(command, args);
    });
  }
  for (auto& t : threads) t.join();
  for (auto& c : cases) {
    const std::string where = c.kind + " as " + c.file;
    for (const auto& [command, out] : c.answers) {
      EXPECT_FALSE(out.timed_out) << command << " with a " << where << " never answered";
      // An error is a good answer here; only silence or a time-out fails.
      EXPECT_NE(out.out, "") << command << " with a " << where << ": " << out.err;
    }
    // With a wait of zero, a lock still held fails at once instead of being waited for.
    EXPECT_TRUE(lock_game_folder(c.folder->game.path(), 0ms).ok()) << "the writer lock is free after: " << where;
    if (c.file == "Shared/dofus.json") {
      // Only for this file is the reason checked, since the bindings are written into it. Either
      // refusal is accepted, whatever the kind.
      const Value answer = json::parse(c.answers["write_dofus_bindings"].out);
      const std::string error = answer["error"].is_string() ? answer["error"].get<std::string>() : "";
      EXPECT_TRUE(error.find("pas un fichier ordinaire") != std::string::npos ||
                  error.find("fichier trop volumineux") != std::string::npos)
          << where << ": " << answer.dump();
    }
  }
}

TEST(GameFilesThroughALink, SharedOrAccountsOutsideTheRootIsNeverWritten) {
  test::GameProcessLock no_game;
  for (const std::string folder : {"Shared", "Accounts"}) {
    GameFolder g;
    test::TempDir outside;
    const auto real = g.game / folder;
    // The real folder moves out and a link takes its name, so every path still leads to an
    // existing file. The refusal must therefore come from where the file is, not from its absence.
    stdfs::rename(real, outside / folder);
    stdfs::create_directory_symlink(outside / folder, real);
    const std::string before_shared = bytes_of(outside / "Shared" / "dofus.json");
    const std::string before_account = bytes_of(outside / "Accounts" / "1" / "dofus.json");
    // Each link is tried with a command that has to write beneath it.
    const auto r = folder == "Shared" ? g.invoke("write_dofus_bindings", kWrite) : g.invoke("apply_recommended_settings");
    EXPECT_NE(r.out.find("chemin hors du dossier des réglages de Dofus"), std::string::npos) << folder << ": " << r.out;
    EXPECT_EQ(bytes_of(outside / "Shared" / "dofus.json"), before_shared);
    EXPECT_EQ(bytes_of(outside / "Accounts" / "1" / "dofus.json"), before_account);
  }
}

// Each console reads the same file, adds its action and writes it back, so two of them overlapping
// without a lock would lose an action.
TEST(GameFilesFromSeveralProcesses, ConsolesWritingOneFolderLoseNothing) {
  test::GameProcessLock no_game;
  GameFolder g;
  constexpr int kConsoles = 6;
  std::vector<proc::Output> answers(kConsoles);
  std::vector<std::thread> threads;
  for (int t = 0; t < kConsoles; ++t)
    threads.emplace_back([&, t] {
      // Console 0 binds T0 to KeyA, and so on to console 5 with T5 and KeyF. No two share an
      // action, so a missing one shows whose write was lost.
      const std::string code = std::string("Key") + static_cast<char>('A' + t);
      // The vector has its full size from the start and each thread writes only its own element,
      // so no mutex is needed.
      answers[t] = g.invoke("write_dofus_bindings",
                            R"({"bindings":{"T)" + std::to_string(t) + R"(":{"code":")" + code + R"(","modifiers":[],"displayKey":""}}})");
    });
  for (auto& t : threads) t.join();
  // Value() is null: no console may report an error, not even for having waited on another.
  for (const auto& a : answers) EXPECT_EQ(json::parse(a.out)["error"], Value()) << a.out << a.err;
  const Value doc = json::parse(bytes_of(g.shared));
  const Value overrides = json::parse(doc["bindingOverrides"]["value"].get<std::string>());
  std::map<std::string, int> entries;
  for (const auto& e : overrides["bindings"]) ++entries[e["action"].get<std::string>()];
  for (int t = 0; t < kConsoles; ++t) EXPECT_GT(entries["T" + std::to_string(t)], 0) << "console " << t << "'s action landed";
  // From the second write on, the file holds a console's bindings. The marker must still hold what
  // was there before the first, or a restore would bring back a console's value.
  const Value marker = json::parse(bytes_of(g.game / kProfileMarkerName));
  EXPECT_EQ(marker["files"]["Shared/dofus.json"]["player"]["bindingOverrides"], Value::parse(kPlayerOverrides))
      << "the player's value is recorded, never a console's";

  const auto restored = g.invoke("restore_player_dofus_settings");
  EXPECT_EQ(json::parse(restored.out)["outcome"], "restored") << restored.out << restored.err;
  EXPECT_EQ(json::parse(bytes_of(g.shared))["bindingOverrides"], Value::parse(kPlayerOverrides));
}

TEST(GameFolderLock, AStartSweepsTheLeftoversOfKilledWritesUnderIt) {
  GameFolder g;
  // One leftover in each of three folders: the root, Shared and the account's.
  for (const auto& folder : {g.game.path(), g.game / "Shared", g.game / "Accounts" / "1"}) put(folder / ".tmpAb12Cd", "x");
  {
    auto held = lock_game_folder(g.game.path());
    ASSERT_TRUE(held.ok()) << held.error();
    // Another process holding the lock may be writing: nothing of its is swept.
    const pid_t child = ::fork();
    // The child returns the number of files swept as its exit status. _exit skips the destructors,
    // which would otherwise delete the parent's temporary folders and release its objects from the
    // child.
    if (child == 0) ::_exit(static_cast<int>(sweep_write_leftovers(dofus_paths_from_root(g.game.path()))));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The lock went with the block above, so the same call now removes all three.
  EXPECT_EQ(sweep_write_leftovers(dofus_paths_from_root(g.game.path())), 3u);
  EXPECT_FALSE(stdfs::exists(g.game / "Shared" / ".tmpAb12Cd"));
}

}  // namespace
}  // namespace pm::dofus
