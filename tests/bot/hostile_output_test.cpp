// A misbehaving bot, started through the real launch path: floods, lines without end, odd line
// ends and text beyond ASCII. Memory stays bounded and the text rules hold for every character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "bot/ipc.hpp"
#include "bot/run_state.hpp"
#include "bot_test_support.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "data/characters.hpp"
#include "support/scoped_env.hpp"

namespace pm::bot {
namespace {

using namespace testing;
using json::Value;

// Drives a scripted fake bot through spawn_bot and checks what reaches the host as events, what is
// logged as a warning and what is kept in the run state. Each script is a list of steps that the
// fake carries out in order, so a marker or message after a bad line shows that reading went on.
// Most tests wait for bot:ended before looking at the output, because by then the streams have
// been read to their end; the tests that look at a live run poll instead.
Value steps(std::initializer_list<Value> list) { return Value(list); }

// AddressSanitizer keeps freed blocks in quarantine and pads every block, ThreadSanitizer keeps
// shadow memory: their builds may use this many times the memory of a normal one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kMemoryAllowance = 3;
#else
constexpr std::size_t kMemoryAllowance = 1;
#endif

// The peak resident size of this process so far, in bytes.
std::size_t peak_resident_bytes() {
  // The kernel gives the value in kB after the six characters of "VmHWM:"; stoull skips the blanks
  // before the number and stops at the unit. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Lines are grouped by stream because only the order within one stream is certain. A stream
// without output has no key, which some tests check with contains.
std::map<std::string, std::vector<std::string>> log_lines(const RecordingHost& host) {
  std::map<std::string, std::vector<std::string>> lines;  // the two streams interleave freely
  for (auto& e : host.events_named("bot:log")) lines[e.payload["stream"]].push_back(e.payload["line"]);
  return lines;
}

using test::ScopedEnv;

TEST(HostileBot, AStandardErrorFloodKeepsBoundedLinesAndTheyAreFreedAtTheEnd) {
  Harness h;
  BotProcess& bot = h.make();
  // 70 lines of 200,000 bytes of "€" (a cut at 64 KiB falls inside a character), then a traceback.
  auto script = steps({Value{{"flood", {{"stream", "err"}, {"lines", 70}, {"bytes", 600'000}, {"fill", "€"}}}},
                       Value{{"traceback", "KeyError: 'x'"}}, Value{{"mark", "flooded"}}, Value{{"wait_stdin", "end"}},
                       Value{{"exit", 1}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  // 70 flood lines and 3 traceback lines make 73. The script then waits for "end" on its input, so
  // the run is still live while the kept lines are examined.
  ASSERT_TRUE(eventually([&] { return log_lines(*h.host)["stderr"].size() == 73; }));
  {
    // The kept lines are shared with the code that reads the bot, so they are read under
    // live_mutex. The block releases it before the bot is told to finish, since the end of the run
    // empties the same list.
    RunState& run = bot.core()->run;
    std::lock_guard lock(run.live_mutex);
    const auto& ring = run.live.recent_stderr;
    ASSERT_FALSE(ring.empty());
    EXPECT_LE(ring.size(), kRecentStderrLines);
    std::size_t total = 0;
    for (const auto& l : ring) {
      total += l.text.size();
      // The limit applies to the text before the mark is added, so a cut line may exceed it by the
      // length of the mark.
      EXPECT_LE(l.text.size(), kRecentStderrLineBytes + kCutLineMark.size());
      // "€" takes 3 bytes and 65536 = 3 × 21845 + 1, so a plain cut would leave one stray byte.
      // The cut has to move back to the start of that character.
      EXPECT_TRUE(text::is_valid_utf8(l.text));
    }
    // The total includes the marks. This limit is separate from the one on the number of lines,
    // and long lines reach it first or last depending on their size.
    EXPECT_LE(total, kRecentStderrBytes);
    EXPECT_TRUE(ring[0].text.ends_with(kCutLineMark)) << "the oldest kept lines are flood lines, cut";
    EXPECT_EQ(ring.back().text, "KeyError: 'x'");
  }
  EXPECT_EQ(log_lines(*h.host)["stderr"][0].size(), 600'000u) << "forwarded lines are whole";
  ASSERT_TRUE(send_bot_line(bot, "end\n", {BotState::Running}).ok());
  ASSERT_TRUE(h.host->wait_event("bot:ended"));
  // The last line of the traceback becomes the message of the end, so it must survive the flood
  // that came before it.
  EXPECT_EQ(h.host->events_named("bot:ended")[0].payload["message"], "KeyError: 'x'");
  RunState& run = bot.core()->run;
  std::lock_guard lock(run.live_mutex);
  EXPECT_TRUE(run.live.recent_stderr.empty()) << "the recent lines are freed when the run ends";
}

TEST(HostileBot, AnOverlongOutputLineIsDroppedWithOneWarningAndReadingGoesOn) {
  log::Capture logs;
  Harness h;
  BotProcess& bot = h.make();
  // The line is one byte over the limit: 16777216 + 1 = 16777217. The fill is 7 bytes shorter
  // because the prefix "@@IPC@@" counts towards the length.
  const std::size_t too_long = kMaxLineBytes + 1;
  auto script = steps({Value{{"out", "before"}},
                       Value{{"flood", {{"bytes", too_long - 7}, {"prefix", "@@IPC@@"}}}},
                       Value{{"out", "after"}}, Value{{"ipc", {{"type", "stats"}, {"n", 1}}}}, Value{{"exit", 0}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  ASSERT_TRUE(h.host->wait_event("bot:ended"));
  // The dropped line leaves no trace in the log events, not even a cut piece, and its neighbours
  // arrive in order.
  EXPECT_EQ(log_lines(*h.host)["stdout"], (std::vector<std::string>{"before", "after"}));
  ASSERT_EQ(h.host->events_named("bot:stats").size(), 1u);
  EXPECT_EQ(h.host->events_named("bot:stats")[0].payload["n"], 1);
  // Warnings are counted by their opening words, so a second one for the same line would be
  // noticed even if it gave another size.
  std::size_t warnings = 0;
  for (const auto& m : logs.messages(log::Level::Warn)) warnings += m.starts_with("⚠️ Ligne trop longue ignorée");
  EXPECT_EQ(warnings, 1u);
  EXPECT_TRUE(logs.contains("⚠️ Ligne trop longue ignorée sur la sortie du bot (16777217 octets, limite 16 Mio)"));
}

TEST(HostileBot, AnOversizedMessageIsDroppedWithAWarningAndTheNextOneHandled) {
  log::Capture logs;
  Harness h;
  BotProcess& bot = h.make();
  // A dense array of 1 MiB: parsed, its values would take tens of times the line's size.
  const std::size_t fill = 1u << 20;
  // The line has 32 bytes of prefix, 1048576 of fill and 3 of suffix, 1048611 in total. That is
  // far below the 16 MiB line limit, so only the smaller limit for messages can stop it.
  auto script = steps({Value{{"flood", {{"bytes", fill}, {"fill", "1,"}, {"prefix", R"(@@IPC@@{"type":"stats","items":[)"},
                                        {"suffix", "1]}"}}}},
                       Value{{"ipc", {{"type", "stats"}, {"n", 2}}}}, Value{{"exit", 0}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  ASSERT_TRUE(h.host->wait_event("bot:ended"));
  const auto stats = h.host->events_named("bot:stats");
  // Exactly one stats event, with n = 2, shows that the oversized message was not handled and that
  // the next one was.
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].payload["n"], 2);
  EXPECT_TRUE(logs.contains("⚠️ Message du bot trop long ignoré (1048611 octets, limite 1 Mio)"));
  EXPECT_FALSE(log_lines(*h.host).contains("stdout")) << "nor is it log text";
}

TEST(HostileBot, ALineThatNeverEndsDoesNotGrowMemory) {
  Harness h;
  BotProcess& bot = h.make();
  // The peak never falls, so it is taken before the run and subtracted afterwards. The fake bot is
  // a process of its own, and its memory is not counted here.
  const std::size_t before = peak_resident_bytes();
  // 96 MiB is 100663296 bytes per stream. Holding even one stream whole would pass the 48 MiB
  // allowed in a normal build.
  constexpr std::size_t kEndless = 96u << 20;  // on both streams, without a newline
  auto script = steps({Value{{"flood", {{"bytes", kEndless}, {"end", ""}}}},
                       Value{{"flood", {{"stream", "err"}, {"bytes", kEndless}, {"end", ""}}}}, Value{{"exit", 0}}});
  log::Capture logs;
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  ASSERT_TRUE(h.host->wait_event("bot:ended", 60s));
  const std::size_t growth = peak_resident_bytes() - before;
  EXPECT_LT(growth, kMemoryAllowance * (std::size_t{48} << 20)) << "peak grew by " << (growth >> 20) << " MiB";
  const auto lines = log_lines(*h.host);
  // The end of the stream does not turn an overlong unfinished line into a log event.
  EXPECT_FALSE(lines.contains("stdout") || lines.contains("stderr"));
  // The warning gives the full length, so discarded bytes must still be counted while they are
  // thrown away.
  EXPECT_TRUE(logs.contains("⚠️ Ligne trop longue ignorée sur la sortie du bot (100663296 octets, limite 16 Mio)"));
  EXPECT_TRUE(logs.contains("⚠️ Ligne trop longue ignorée sur la sortie d'erreur du bot (100663296 octets, limite 16 Mio)"));
}

TEST(HostileBot, ACarriageReturnIsRemovedOnlyBeforeANewline) {
  Harness h;
  BotProcess& bot = h.make();
  // stdout: "x\r\n" then "tail\r" without a newline; stderr: a lone "\r".
  auto script = steps({Value{{"out_hex", "780d0a" "7461696c0d"}}, Value{{"err_hex", "0d"}}, Value{{"exit", 0}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  ASSERT_TRUE(h.host->wait_event("bot:ended"));
  const auto lines = log_lines(*h.host);
  // The unfinished last line is still delivered, and it keeps its "\r" because no newline
  // followed. Trimming it would alter what the bot wrote.
  EXPECT_EQ(lines.at("stdout"), (std::vector<std::string>{"x", "tail\r"}));
  EXPECT_EQ(lines.at("stderr"), (std::vector<std::string>{"\r"}));
}

TEST(HostileBot, TheUserFolderIsMaskedWhateverItsAlphabetAndCase) {
  struct Case {
    std::string folder, error, message;
  };
  // The folder is masked only where its name ends: a dash, a no-break space or a slash ends it,
  // while a letter or a digit of another script continues it. Thus /home/Homéa and /home/山田太郎 are
  // other folders and stay as they are. Case is ignored beyond ASCII too, so HOMÉ matches Homé and
  // юЛЯ matches Юля.
  const Case cases[] = {
      {"/home/Homé", "OSError: /home/Homé—tail", "OSError: ~—tail"},
      {"/home/Homé", "OSError: /home/Homé\u00a0y", "OSError: ~\u00a0y"},
      {"/home/Homé", "OSError: /HOME/HOMÉ/x", "OSError: ~/x"},
      {"/home/Homé", "OSError: /home/Homéa /home/Homé٣", "OSError: /home/Homéa /home/Homé٣"},
      {"/home/Юля", "OSError: /HOME/юЛЯ/bot.py", "OSError: ~/bot.py"},
      {"/home/山田", "OSError: /home/山田/x /home/山田太郎", "OSError: ~/x /home/山田太郎"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The home folder is taken from this variable, so it is set before the harness and the run
    // exist.
    ScopedEnv profile("USERPROFILE", c.folder);
    Harness h;
    BotProcess& bot = h.make();
    // Heartbeats come before the error, yet the fresh traceback still decides the end, so its
    // masked text arrives as the message.
    auto script = steps({Value{{"heartbeat", {{"every", 0.05}}}}, Value{{"sleep", 0.1}}, Value{{"traceback", c.error}},
                         Value{{"exit", 1}}});
    ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
    ASSERT_TRUE(h.host->wait_event("bot:ended"));
    EXPECT_EQ(h.host->events_named("bot:ended")[0].payload["message"], c.message);
  }
}

TEST(HostileBot, ARosterAccountOfUnicodeBlanksIsRefused) {
  Harness h;
  BotProcess& bot = h.make();
  auto roster = [](const std::string& account) {
    return Value{{"ipc", {{"type", "account_roster"}, {"account", account}, {"readAt", 1}, {"servers", Value::array()}}}};
  };
  // These are an ideographic space, a no-break space followed by a plain one, and the control
  // character U+0085. A check for ASCII blanks alone would accept them as account names.
  auto script = steps({roster("\u3000"), roster("\u00a0 "), roster("\u0085"), Value{{"mark", "sent"}}});
  auto request = h.request(fake_args(h.root, script));
  // With a user id set, the refusal must come from the blank account and not from a missing user.
  request.user_id = "u1";
  ASSERT_TRUE(spawn_bot(bot, nullptr, request).ok());
  // A refusal is announced as well, so three events show that all three rosters were processed
  // before storage is examined.
  ASSERT_TRUE(eventually([&] { return h.host->events_named("account_roster:changed").size() == 3; }));
  for (const auto& e : h.host->events_named("account_roster:changed"))
    EXPECT_EQ(e.payload, Value::parse(R"({"stored":false,"reason":"unrecognized"})"));
  EXPECT_EQ(data::list_account_rosters(h.root.root(), std::string("u1")), Value::array());
  // A refused roster must not even create the file, so an empty list alone would not be enough.
  EXPECT_FALSE(std::filesystem::exists(h.root.root() / "characters.json"));
}

}  // namespace
}  // namespace pm::bot
