// The output parser, line by line, on a BotProcess whose run is set up by hand.
#include "bot/ipc.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "bot/streams.hpp"
#include "bot_test_support.hpp"
#include "core/text/utf8.hpp"

namespace pm::bot {
namespace {

using namespace testing;
using json::Value;

// Fixture that hands single stdout lines to handle_stdout_line and checks what changes in the core
// and which events reach the recording host. The run counts as generation 3. A test that passes 1
// or 2 speaks as the reader of an earlier run, which is how late lines from a finished run are
// played.
class OutputParser : public ::testing::Test {
 protected:
  // The members below are built before this body runs, so bot and dir can already be used here.
  // Tests rely on the state being Running, since paused and resumed depend on it.
  OutputParser() {
    core().write_state(BotState::Running);
    core().run.generation = 3;
    core().run.live = LiveRun{};
    // The launch record names "u1", so a report of generation 3 would have an account to go to;
    // the older-run test relies on that contrast.
    core().run.live.launch_record = LaunchRecord{"2026-01-01T00:00:00.000000", dir.path() / "bot-process.json", "u1", std::nullopt};
  }
  BotProcess::Core& core() { return *bot.core(); }
  OutputContext ctx(std::uint64_t generation = 3) { return OutputContext{bot.core(), host, generation, dir.path()}; }
  void line(const std::string& text, std::uint64_t generation = 3) { handle_stdout_line(ctx(generation), text); }
  // Event names in the order they were sent, so a comparison pins the order as well as the set.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : host->events()) out.push_back(e.name);
    return out;
  }

  test::TempDir dir;
  BotProcess bot{"", Supervision{}};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

TEST_F(OutputParser, FramesLinesAndDropsMalformedMessages) {
  struct Case {
    std::string line;
    std::vector<std::string> events;
  };
  // Text without the whole "@@IPC@@" marker is plain output and becomes bot:log, as "@@IPC" does.
  // Once the marker is there the line is not logged, even when the rest is empty, not JSON, not an
  // object, or has a missing, non-text or unknown type. Spaces around the JSON are accepted. The
  // pid 4294967296 is 2^32, one more than 32 bits can hold.
  const Case cases[] = {
      {"plain text", {"bot:log"}},
      {"@@IPC", {"bot:log"}},
      {"@@IP@@{}", {"bot:log"}},
      {"@@IPC@@", {}},
      {"@@IPC@@not json", {}},
      {"@@IPC@@[1,2]", {}},
      {R"(@@IPC@@{"type":5})", {}},
      {R"(@@IPC@@{"kind":"harvest"})", {}},
      {R"(@@IPC@@{"type":"unknown_kind"})", {}},
      {R"(@@IPC@@{"type":"harvest","n":1})", {"bot:harvest"}},
      {R"(@@IPC@@ {"type":"position"} )", {"bot:position"}},
      {R"(@@IPC@@{"type":"game_route"})", {"bot:game_route"}},
      {R"(@@IPC@@{"type":"interrupted"})", {}},
      {R"(@@IPC@@{"type":"dofus_client_attached","pid":4294967296})", {}},
      {R"(@@IPC@@{"type":"resumed"})", {"bot:state-changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The host is shared by all cases, so only events added after this count belong to the current
    // line.
    const auto before = host->events().size();
    line(c.line);
    std::vector<std::string> got;
    auto all = host->events();
    for (std::size_t i = before; i < all.size(); ++i) got.push_back(all[i].name);
    EXPECT_EQ(got, c.events);
  }
  // Index 0 is the "plain text" case because it comes first in the table; moving another logged
  // line ahead of it breaks this check.
  EXPECT_EQ(host->events_named("bot:log")[0].payload, Value::parse(R"({"line":"plain text","stream":"stdout"})"));
  // A forwarded message keeps its whole object, "type" included.
  EXPECT_EQ(host->events_named("bot:harvest")[0].payload, Value::parse(R"({"type":"harvest","n":1})"));
}

TEST_F(OutputParser, HeartbeatsAndGameFactsOnlyForTheCurrentRun) {
  line(R"(@@IPC@@{"type":"alive","session_id":"s1"})");
  // An empty session_id still counts as a heartbeat, which makes two, but it does not replace
  // "s1".
  line(R"(@@IPC@@{"type":"alive","session_id":""})");
  line(R"(@@IPC@@{"type":"game_topmost","hwnd":-5})");
  line(R"(@@IPC@@{"type":"dofus_client_attached","pid":77,"install":"Default"})");
  {
    const LiveRun& live = core().run.live;
    EXPECT_EQ(live.heartbeat_count, 2u);
    EXPECT_TRUE(live.heartbeat_seen);
    EXPECT_TRUE(live.last_alive_at && live.last_heartbeat_at && live.last_sign_of_life);
    EXPECT_EQ(live.reported_session_id, "s1");
    EXPECT_EQ(live.game_topmost_hwnd, -5);
    EXPECT_EQ(live.game_client_pid, 77u);
  }
  // A missing hwnd and one that is not an integer both clear the stored window. It is set to 9
  // before each of them, so that the clearing can be seen.
  for (const char* clears : {R"(@@IPC@@{"type":"game_topmost"})", R"(@@IPC@@{"type":"game_topmost","hwnd":1.5})"}) {
    line(R"(@@IPC@@{"type":"game_topmost","hwnd":9})");
    line(clears);
    EXPECT_EQ(core().run.live.game_topmost_hwnd, std::nullopt) << clears;
  }
  // Generation 2 is not the current run: its heartbeat is not counted, its session id is not
  // taken, and its "exiting" does not mark this run as ending by itself.
  line(R"(@@IPC@@{"type":"alive","session_id":"old"})", 2);
  line(R"(@@IPC@@{"type":"exiting"})", 2);
  EXPECT_EQ(core().run.live.heartbeat_count, 2u);
  EXPECT_EQ(core().run.live.reported_session_id, "s1");
  EXPECT_FALSE(core().run.live.exit_declared);
  line(R"(@@IPC@@{"type":"exiting"})");
  EXPECT_TRUE(core().run.live.exit_declared);
  // These message types update the live run only; the host is told nothing.
  EXPECT_TRUE(host->events().empty());
}

TEST_F(OutputParser, PausedAndResumedMoveTheStateOnlyWhenAllowed) {
  line(R"(@@IPC@@{"type":"paused"})");
  // A second "paused" while already Paused is announced again, hence four events rather than two.
  line(R"(@@IPC@@{"type":"paused"})");
  EXPECT_EQ(core().read_state(), BotState::Paused);
  EXPECT_EQ(names(), (std::vector<std::string>{"bot:paused", "bot:state-changed", "bot:paused", "bot:state-changed"}));
  line(R"(@@IPC@@{"type":"resumed"})", 2);
  EXPECT_EQ(core().read_state(), BotState::Paused) << "a previous run's reader changes nothing";
  core().run.ending = true;
  line(R"(@@IPC@@{"type":"resumed"})");
  EXPECT_EQ(core().read_state(), BotState::Paused) << "nothing moves while the end is recorded";
  core().run.ending = false;
  // "paused" must not override a start or a stop in progress.
  for (BotState s : {BotState::Starting, BotState::Stopping}) {
    core().write_state(s);
    line(R"(@@IPC@@{"type":"paused"})");
    EXPECT_EQ(core().read_state(), s);
  }
  // Still the four events from the beginning: a refused move is silent, whether the cause is an
  // older generation, the ending flag or the state.
  EXPECT_EQ(host->events().size(), 4u);
  core().write_state(BotState::Paused);
  line(R"(@@IPC@@{"type":"resumed"})");
  EXPECT_EQ(core().read_state(), BotState::Running);
  EXPECT_EQ(host->states().back(), "running");
}

TEST_F(OutputParser, InterruptedIsRebuiltWithItsFifteenKeys) {
  // Values that carry no information become null: block_index 0 and map_id -1 here, like the keys
  // that are absent. The unknown key "extra" is dropped, and the deadline 5 is sent as the
  // floating-point 5.0.
  line(R"(@@IPC@@{"type":"interrupted","reason":"full","block_index":0,"deadline_at":5,"map_id":-1,"pods":3,)"
       R"("chests":[1],"extra":true,"session_id":"s"})");
  const auto sent = host->events_named("bot:interrupted");
  ASSERT_EQ(sent.size(), 1u);
  // Comparing the dumped text pins the key order and the number format too, which comparing parsed
  // values might not.
  EXPECT_EQ(sent[0].payload.dump(),
            R"({"reason":"full","blockIndex":null,"blockName":null,"sessionId":"s","memoryTotal":null,)"
            R"("memoryAvailable":null,"dungeonId":null,"mapId":null,"defeats":null,"deadlineAt":5.0,"onSilence":null,)"
            R"("pods":3,"podsMax":null,"harvestedSinceDeposit":null,"chests":[1]})");
  // A newer interruption takes the place of the kept one, so the replay holds one entry. Its
  // block_index 2 survives, unlike the 0 above, and the replayed copy is marked as such.
  line(R"(@@IPC@@{"type":"interrupted","reason":"second","block_index":2})");
  auto entries = core().replay.snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].payload["reason"], "second");
  EXPECT_EQ(entries[0].payload["blockIndex"], 2);
  EXPECT_EQ(entries[0].payload["replayed"], true);
  core().write_state(BotState::Starting);
  line(R"(@@IPC@@{"type":"resumed"})");
  EXPECT_EQ(core().replay.size(), 0u) << "resumed drops the interruption even when the state cannot move";
}

TEST_F(OutputParser, CloseGameDoneEndsTheDeferral) {
  core().game_closing_since = core().clock().now();
  // Sent as generation 1 while the run is 3: the answer about closing the game is accepted from an
  // earlier run, so the deferral does not outlast it.
  line(R"(@@IPC@@{"type":"close_game_done","ok":true})", 1);
  EXPECT_FALSE(core().game_closing_since.has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"bot:close_game_done"}));
}

TEST_F(OutputParser, ReportsOfAnOlderRunHaveNoAccount) {
  // Generation 2 has no launch record to match, so the snapshot must not be stored under the
  // current run's "u1". The event itself is still forwarded.
  line(R"(@@IPC@@{"type":"character_snapshot","character":{"characterId":1}})", 2);
  // Work left on the core's queue has to be done before the events are compared.
  core().queue->drain();
  EXPECT_EQ(names(), (std::vector<std::string>{"bot:character_snapshot", "characters:changed"}));
  EXPECT_EQ(host->events_named("characters:changed")[0].payload, Value::parse(R"({"stored":false,"reason":"no_account"})"));
}

TEST(LineReader, SplitsAtNewlinesAndSkipsInvalidUtf8) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  proc::Fd read_end(fds[0]);
  {
    // The inner scope closes the write end, which gives the reader its end of file; left open, the
    // read below would wait for more. Writing everything first works because these roughly 10,000
    // bytes fit in a Linux pipe's default buffer.
    proc::Fd write_end(fds[1]);
    const std::string bytes = "a\r\n\xff\xfe\nb\r\r\n\n" + std::string(10000, 'x') + "\nlast";
    proc::write_all(write_end, bytes);
  }
  std::vector<std::string> lines;
  for_each_line(read_end, [&](std::string_view l) { lines.emplace_back(l); });
  // One "\r" goes with the newline, so "b\r\r\n" leaves "b\r". The line of invalid bytes is
  // skipped, the empty line is kept, and "last" is delivered without a newline.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\r", "", std::string(10000, 'x'), "last"}));
}

TEST(LineReader, ACarriageReturnGoesOnlyWithANewlineAndOverlongLinesAreDropped) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;  // the byte count of each dropped line
  };
  const std::string big(20000, 'y');  // spans several reads
  // The bound is 8 bytes. "1234567\r\n" passes because 7 plus the "\r" makes 8. An overlong line
  // is reported with its full length, and reading resumes at the next line: "cd" comes through
  // between two lines of 20000. The bound also holds for a last line without a newline.
  const Case cases[] = {
      {"tail\r", {"tail\r"}, {}},
      {"\r", {"\r"}, {}},
      {"a\r\nb\r", {"a", "b\r"}, {}},
      {"12345678\n", {"12345678"}, {}},                       // exactly the bound
      {"123456789\nok\n", {"ok"}, {9}},                        // one past it
      {"1234567\r\n", {"1234567"}, {}},                       // the "\r" counts, the "\n" not
      {"ab\n" + big + "\ncd\n" + big, {"ab", "cd"}, {20000, 20000}},
      {"123456789", {}, {9}},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    proc::Fd read_end(fds[0]);
    // The thread owns the write end, which closes when it finishes and so ends the read. Writing
    // beside the reader means that no case depends on how much the pipe can hold.
    std::thread writer([&, w = proc::Fd(fds[1])]() mutable { proc::write_all(w, c.bytes); });
    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;
    for_each_line(
        read_end, [&](std::string_view l) { lines.emplace_back(l); }, [&](std::size_t n) { dropped.push_back(n); }, 8);
    // Joined after reading, since a writer blocked on a full pipe needs the reader to go on; c
    // must also stay alive until the thread is done with it.
    writer.join();
    EXPECT_EQ(lines, c.lines) << c.bytes.substr(0, 20);
    EXPECT_EQ(dropped, c.dropped) << c.bytes.substr(0, 20);
  }
}

TEST(StderrRing, KeptLinesAreCutAndTheRingBoundedInBytes) {
  LiveRun live;
  const SteadyTime t{};
  std::string euros;
  for (int i = 0; i < 30000; ++i) euros += "€";  // 90,000 bytes, the cut must not split a character
  for (int i = 0; i < 40; ++i) keep_stderr_line(live, t, euros);
  std::size_t total = 0;
  for (const auto& l : live.recent_stderr) {
    EXPECT_TRUE(l.text.ends_with(kCutLineMark));
    EXPECT_LE(l.text.size(), kRecentStderrLineBytes + kCutLineMark.size());
    EXPECT_TRUE(text::is_valid_utf8(l.text));
    total += l.text.size();
  }
  EXPECT_LE(total, kRecentStderrBytes);
  // The lower bound shows that the ring drops no more than it must: the room left is at most one
  // cut line with its mark.
  EXPECT_GE(total, kRecentStderrBytes - kRecentStderrLineBytes - kCutLineMark.size());
  keep_stderr_line(live, t, "KeyError: 'x'");
  EXPECT_EQ(live.recent_stderr.back().text, "KeyError: 'x'") << "a short line is kept as it is";

  // Releasing also closes the ring for good in this run, so a late line from the reader cannot
  // fill it again.
  release_recent_stderr(live);
  keep_stderr_line(live, t, "late");
  EXPECT_TRUE(live.recent_stderr.empty()) << "nothing is kept once the run's lines are released";
}

}  // namespace
}  // namespace pm::bot
