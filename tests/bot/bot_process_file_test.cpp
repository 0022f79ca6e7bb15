// bot-process.json: its record, the file operations and the recognition of our bot.
#include "bot/bot_process_file.hpp"

#include <gtest/gtest.h>

#include "bot/run_state.hpp"
#include "support/temp_dir.hpp"

namespace pm::bot {
namespace {

// Each readable text is parsed and written again, which pins both directions at once. A null or
// unknown member disappears on the way, and members come out in the record's order, whatever order
// they were read in.
TEST(BotProcessFileRecord, ReadsAndWritesItsForms) {
  struct Case {
    const char* text;
    std::optional<std::string> error;
    std::string rewritten;  // compact form of what was read
  };
  // The array form fills members by position: [1,2,"s"] gives pid 1, startTime 2 and sessionId
  // "s", and trailing optional members may be missing. The pid must fit 32 unsigned bits, so
  // 4294967296, one past the largest value, is refused like -1.
  const Case cases[] = {
      {R"({"pid":1,"startTime":2})", std::nullopt, R"({"pid":1,"startTime":2})"},
      {R"({"startTime":2,"pid":1,"sessionId":null,"other":true})", std::nullopt, R"({"pid":1,"startTime":2})"},
      {R"({"pid":1,"startTime":2,"sessionId":"s","gameTopmostHwnd":-3,"gameClientPid":4,"userId":"u","continueSession":"c","spawnedAtIso":"t"})",
       std::nullopt,
       R"({"pid":1,"startTime":2,"sessionId":"s","gameTopmostHwnd":-3,"gameClientPid":4,"userId":"u","continueSession":"c","spawnedAtIso":"t"})"},
      {"[1,2]", std::nullopt, R"({"pid":1,"startTime":2})"},
      {"[1,2,\"s\"]", std::nullopt, R"({"pid":1,"startTime":2,"sessionId":"s"})"},
      {R"({"pid":1})", "missing field `startTime`", ""},
      {R"({"startTime":1})", "missing field `pid`", ""},
      {"[1]", "invalid length 1, expected struct BotProcessFile with 8 elements", ""},
      {R"({"pid":1,"pid":1,"startTime":2})", "duplicate field `pid`", ""},
      {R"({"pid":-1,"startTime":2})", "invalid value: integer `-1`, expected u32", ""},
      {R"({"pid":4294967296,"startTime":2})", "invalid value: integer `4294967296`, expected u32", ""},
      {"5", "invalid type: integer `5`, expected struct BotProcessFile", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      auto record = parse_bot_process_file(c.text);
      ASSERT_FALSE(c.error) << "read although it should fail";
      EXPECT_EQ(serialize_bot_process_file(record), c.rewritten);
    } catch (const std::exception& e) {
      // A case without an expected error must not throw; the message then shows what went wrong.
      ASSERT_TRUE(c.error) << e.what();
      EXPECT_EQ(std::string(e.what()), *c.error);
    }
  }
  // Text after a complete object makes the whole file unreadable. Only the throw is pinned here,
  // not its message.
  EXPECT_THROW(parse_bot_process_file(R"({"pid":1,"startTime":2} x)"), std::exception);
}

TEST(BotProcessFileOps, SavesThroughASideFileAndUpdatesOnlyAnExistingRecord) {
  test::TempDir dir;
  const auto path = dir / "bot-process.json";
  LaunchRecord launch{"2026-03-01T14:05:09.004211", path, std::nullopt, std::nullopt};
  // The save returns something that tests false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(save_bot_process_file(path, new_bot_process_file(10, 20, launch)));
  EXPECT_EQ(dir.read("bot-process.json"), R"({"pid":10,"startTime":20,"spawnedAtIso":"2026-03-01T14:05:09.004211"})");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "bot-process.json") << "no temporary file is left";
  update_bot_process_game_fields(path, 7, 8);
  update_bot_process_session(path, "s1");
  auto r = read_bot_process_file(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->gameTopmostHwnd, 7);
  EXPECT_EQ(r->gameClientPid, 8u);
  EXPECT_EQ(r->sessionId, "s1");
  // Passing nullopt clears the stored fields; it does not mean "leave as they are".
  update_bot_process_game_fields(path, std::nullopt, std::nullopt);
  EXPECT_FALSE(read_bot_process_file(path)->gameTopmostHwnd);
  delete_bot_process_file(path);
  // The second deletion finds no file and must pass quietly.
  delete_bot_process_file(path);
  update_bot_process_session(path, "s2");
  EXPECT_FALSE(std::filesystem::exists(path)) << "an update creates nothing";
  // A record that can't be parsed is left byte for byte as it was: the update neither repairs nor
  // replaces it.
  dir.write("bot-process.json", "{corrupt");
  update_bot_process_session(path, "s2");
  EXPECT_EQ(dir.read("bot-process.json"), "{corrupt");
  EXPECT_FALSE(read_bot_process_file(path));
}

// Starting from one matching case, each row alters a single input, so a failure names the
// condition that was lost. Start time is compared as well as pid because the system reuses pids.
TEST(IsOurBot, NeedsPidStartTimeAndTheEntryScript) {
  const ProcessIdentity identity{{"python3", "/data/bot/main.py", "--circuit"}, 500, 42};
  struct Case {
    const char* name;
    std::uint64_t start;
    std::uint32_t pid;
    std::optional<std::string> dir;
    bool ours;
  };
  const Case cases[] = {
      {"match", 500, 42, "/data/bot", true},
      {"other start time", 501, 42, "/data/bot", false},
      {"other pid", 500, 43, "/data/bot", false},
      {"other bot folder", 500, 42, "/other/bot", false},
      {"backslashes", 500, 42, "\\data\\bot", false},
      {"no bot folder", 500, 42, std::nullopt, false},
      {"empty bot folder", 500, 42, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_our_bot(c.start, c.pid, identity, c.dir), c.ours) << c.name;
}

TEST(ProcessIdentity, ReadsThisProcessFromProc) {
  auto me = process_identity(platform::system_processes(), static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_GT(me->start_time, 0u);
  EXPECT_FALSE(me->args.empty());
  // This pid lies far above the largest one Linux hands out, so the lookup has to come back empty.
  EXPECT_FALSE(process_identity(platform::system_processes(), 0x7ffffff0u));
}

}  // namespace
}  // namespace pm::bot
