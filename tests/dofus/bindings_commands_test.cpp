// The key-binding commands through the command console on a game folder, and the writer's rules.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "app/support_binaries.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "dofus/locked_ops.hpp"
#include "dofus/profile_store.hpp"
#include "game_file_helpers.hpp"
#include "support/game_process_lock.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;


// A game folder whose Shared/dofus.json has the player's own binding of "Bot/go" (two slots).
struct GameFolder {
  // Members are destroyed in reverse order, so the lock, declared first, is held until both
  // temporary folders are gone. The paths below are built from game and must stay declared after
  // it.
  test::GameProcessLock no_game;  // the answers tell whether a game client runs
  test::TempDir data, game;
  stdfs::path shared = game.path() / "Shared" / "dofus.json";
  stdfs::path marker = game.path() / kProfileMarkerName;
  // Kept as raw text with the inner document escaped inside "value", so a test can later compare
  // the recorded player value with exactly what was on disk at the start.
  std::string player_overrides =
      R"({"value":"{\"bindings\":[{\"action\":\"Bot/go\",\"id\":\"id-1\",\"path\":\"<Keyboard>/leftAlt\"},)"
      R"({\"action\":\"Bot/go\",\"id\":\"id-2\",\"path\":\"<Keyboard>/q\"},{\"action\":\"Other\",\"id\":\"o\",\"path\":\"<Keyboard>/x\"}]}"})";
  GameFolder() {
    put(game.path() / "version", "3.0");
    put(shared, R"({"a":{"value":1},"bindingOverrides":)" + player_overrides + "}");
    put(game.path() / "Accounts" / "1" / "dofus.json", "{}");
  }
  // Runs the console as a separate process for each command, so whatever one call leaves for the
  // next must have gone through the disk. The environment variable points the child at the
  // temporary game folder.
  proc::Output invoke(const std::string& command, const std::string& args = "{}") const {
    return test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), command, args},
                            {{"PM_DOFUS_SETTINGS_ROOT", game.path().string()}});
  }
};

const std::string kWrite = R"({"bindings":{"Bot/go":{"code":"KeyB","modifiers":["ctrl"],"displayKey":"b"}}})";

TEST(WriteDofusBindings, ThroughTheConsoleKeepsTheIdsThePreviousBytesAndThePlayersValue) {
  GameFolder g;
  // No marker file exists yet, and that is reported as "none".
  EXPECT_EQ(g.invoke("dofus_profile_on_disk").out, "\"none\"\n");
  // The two slots of "Bot/go" decode into one descriptor: leftAlt becomes the modifier "alt" and q
  // becomes the code KeyQ.
  EXPECT_EQ(g.invoke("read_dofus_bindings").out, R"({"Bot/go":{"code":"KeyQ","modifiers":["alt"],"displayKey":"q"},)"
                                                 R"("Other":{"code":"KeyX","modifiers":[],"displayKey":"x"}})" "\n");
  // Taken before the write so that the saved copy can be compared byte for byte.
  const std::string before = bytes_of(g.shared);
  const auto r = g.invoke("write_dofus_bindings", kWrite);
  ASSERT_EQ(r.status.code(), 0) << r.err;
  EXPECT_EQ(r.out, R"({"success":true,"modifiedFiles":[")" + g.shared.string() +
                       R"("],"dofusRunning":false,"error":null,"repairedFiles":[],"repairBlocked":null})" "\n");
  // The file's earlier content is kept beside it under an added suffix, as raw bytes rather than
  // as rewritten JSON.
  EXPECT_EQ(bytes_of(stdfs::path(g.shared.string() + ".pellmora-previous")), before);
  const Value doc = json::parse(bytes_of(g.shared));
  const Value overrides = json::parse(doc["bindingOverrides"]["value"].get<std::string>());
  std::vector<std::string> ids;
  for (const auto& e : overrides["bindings"])
    if (e["action"] == "Bot/go") ids.push_back(e["id"].get<std::string>());
  // One modifier, one key and five hidden slots make seven entries. The player's file had two ids
  // for this action, so those lead the list and five more are generated.
  ASSERT_EQ(ids.size(), 7u);
  EXPECT_EQ(ids[0], "id-1");
  EXPECT_EQ(ids[1], "id-2");
  // Position 1 is right after the opening brace, so this also says that "Bot/go" comes first in
  // the answer.
  EXPECT_EQ(g.invoke("read_dofus_bindings").out.find(R"("Bot/go":{"code":"KeyB","modifiers":["ctrl"])"), 1u);

  const Value marker = json::parse(bytes_of(g.marker));
  EXPECT_EQ(marker["onDisk"], "bot");
  EXPECT_EQ(marker["dofusVersion"], "3.0");
  // The marker holds the value from before the rewrite. Both sides are compared as parsed JSON, so
  // spacing does not matter.
  EXPECT_EQ(marker["files"]["Shared/dofus.json"]["player"]["bindingOverrides"], Value::parse(g.player_overrides));
  EXPECT_EQ(g.invoke("dofus_profile_on_disk").out, "\"bot\"\n");

  const std::string marker_bytes = bytes_of(g.marker);
  ASSERT_EQ(g.invoke("write_dofus_bindings", kWrite).status.code(), 0);
  // By now the disk holds the application's bindings; recording again would replace the player's
  // value with them and lose it.
  EXPECT_EQ(bytes_of(g.marker), marker_bytes) << "a second run records nothing new";
}

TEST(WriteDofusBindings, UnreachableFilesAreAnsweredNotTakenForMissingOnes) {
  GameFolder g;
  // A symbolic-link loop in place of the marker: it may hold the player's records.
  stdfs::create_symlink(g.marker, g.marker);
  // Following a link that points to itself fails with an error other than "not found". An
  // unreadable marker is answered as "bot", since "none" would claim that nothing had been
  // recorded.
  EXPECT_EQ(g.invoke("dofus_profile_on_disk").out, "\"bot\"\n");
  stdfs::remove(g.marker);

  stdfs::remove(g.shared);
  stdfs::create_symlink(g.shared, g.shared);
  const auto r = g.invoke("write_dofus_bindings", kWrite);
  const Value answer = json::parse(r.out);
  EXPECT_EQ(answer["success"], false);
  // The same kind of loop in place of the game file must be reported as inaccessible, not as
  // missing, and the link itself must be left where it is.
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with(g.shared.string() + " inaccessible : ")) << r.out;
  EXPECT_EQ(answer["repairBlocked"], "inaccessible");
  EXPECT_TRUE(stdfs::is_symlink(g.shared));
  // symlink_status looks at the entry without following it, so a leftover broken link would count
  // as present too.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(g.marker))) << "nothing written";

  stdfs::remove(g.shared);
  // With the link gone the file is truly absent, and the answer changes to the "introuvable"
  // message.
  EXPECT_EQ(json::parse(g.invoke("write_dofus_bindings", kWrite).out)["error"], "Shared/dofus.json introuvable");
}

TEST(ManagedWriteBindings, RefusalsAndAMarkerThatCannotBeSaved) {
  GameFolder g;
  const auto paths = dofus_paths_from_root(g.game.path());
  const data::BindingMap bindings{{"Bot/go", {"KeyB", {}, "b"}}};
  const std::string before = bytes_of(g.shared);

  // With the third argument true the writer refuses at once and leaves the game file's bytes as
  // they were.
  auto closing = managed_write_bindings(paths, bindings, true, false);
  EXPECT_EQ(closing.error, "écriture refusée : Pellmora se ferme");
  EXPECT_EQ(bytes_of(g.shared), before);

  // Makes the marker's write fail as if the disk were full, while the game file itself remains
  // writable.
  FailingGameFileOps no_marker("write", g.marker, std::make_error_code(std::errc::no_space_on_device));
  WriterEnv env;
  env.ops = &no_marker;
  auto unsaved = managed_write_bindings(paths, bindings, false, false, env);
  ASSERT_TRUE(unsaved.error);
  EXPECT_TRUE(unsaved.error->starts_with("profil du joueur non enregistré : ")) << *unsaved.error;
  // The order matters: the marker is saved first and the game file rewritten after. The other way
  // round, a failed marker would leave the player's values recorded nowhere.
  EXPECT_EQ(bytes_of(g.shared), before) << "no rewrite before the player's values are on disk";
  EXPECT_TRUE(unsaved.modified_files.empty());

  WriterEnv no_random;
  no_random.random = [](unsigned char*, std::size_t) { return false; };
  // "New/action" has no entries in the file and so no ids to reuse. "Bot/go" has just two, fewer
  // than the six that one key needs.
  auto weak = managed_write_bindings(paths, {{"New/action", {"KeyN", {}, "n"}}}, false, false, no_random);
  ASSERT_TRUE(weak.error);
  EXPECT_EQ(bytes_of(g.shared), before) << "no weak ids written";

  time::ManualClock clock;
  WriterEnv timed;
  timed.clock = &clock;
  auto ok = managed_write_bindings(paths, bindings, false, false, timed);
  // The streamed part runs only when the check fails, so the empty optional is not dereferenced on
  // success.
  EXPECT_FALSE(ok.error) << *ok.error;
  // The write time is kept in whole seconds: the division drops the remainder, so 1999 ms counts
  // as second 1.
  EXPECT_EQ(own_write_time(g.shared), static_cast<std::uint64_t>(clock.unix_ms() / 1000));
}

TEST(ManagedWriteBindings, EightWritersAtOnceLeaveAWholeFileAndOneRecordPerKey) {
  GameFolder g;
  ::setenv("PM_DOFUS_SETTINGS_ROOT", g.game.path().c_str(), 1);
  // One state is shared by all the threads, since it is what makes the writers take turns. The
  // environment variable above is set before the first thread starts and removed after the last
  // has joined, because changing it while others read it is a data race.
  DofusWriterState state;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // t is captured by value, so thread 0 writes T0 with KeyA and thread 7 writes T7 with KeyH,
      // even though the loop variable moves on.
      const std::string code = std::string("Key") + static_cast<char>('A' + t);
      auto r = locked_write_bindings(state, {{"T" + std::to_string(t), {code, {}, ""}}}, false);
      EXPECT_FALSE(r.error) << *r.error;
    });
  for (auto& t : threads) t.join();
  ::unsetenv("PM_DOFUS_SETTINGS_ROOT");
  const Value doc = json::parse(bytes_of(g.shared));
  const Value overrides = json::parse(doc["bindingOverrides"]["value"].get<std::string>());
  std::map<std::string, int> entries;
  for (const auto& e : overrides["bindings"]) ++entries[e["action"].get<std::string>()];
  // A lone key takes 1 + 5 hidden slots = 6 entries. If a writer had started from a stale copy of
  // the file, another writer's action would count 0 here.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(entries["T" + std::to_string(t)], 6) << "every writer's action landed";
  EXPECT_EQ(entries["Bot/go"], 2) << "the player's other actions stay";
  const Value marker = json::parse(bytes_of(g.marker));
  EXPECT_EQ(marker["files"]["Shared/dofus.json"]["player"]["bindingOverrides"], Value::parse(g.player_overrides))
      << "recorded once: the player's value, not a writer's";
}

}  // namespace
}  // namespace pm::dofus
