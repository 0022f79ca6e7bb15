// The pure helpers and the tick rules of the process monitor.
#include "bot/liveness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bot/json_lines.hpp"
#include "core/time/clock.hpp"

namespace pm::bot {
namespace {

using namespace std::chrono_literals;

// Builds lines one second apart, the first at 1 s, so that each has its own instant and a test can
// tell which line an answer came from.
std::deque<StderrLine> lines_of(std::initializer_list<const char*> texts) {
  std::deque<StderrLine> out;
  SteadyTime t{};
  for (const char* s : texts) out.push_back(StderrLine{t += 1s, s});
  return out;
}

// The answer is the last line after the newest header that is not blank, trimmed, together with
// the instant of that line.
TEST(TracebackScan, AnswersTheExceptionLineOfTheNewestTraceback) {
  struct Case {
    const char* name;
    std::deque<StderrLine> lines;
    std::optional<std::string> answer;
    // Read only when an answer is expected; the 0 in the other cases has no meaning.
    int index;  // of the answered line, for its instant
  };
  // The header must start in the first column, though spaces after it are accepted. A newest
  // header with nothing after it gives no answer, rather than falling back to "ValueError: old"
  // from the traceback before, which would report a stale error.
  const Case cases[] = {
      {"plain", lines_of({"Traceback (most recent call last):", "  File main.py, line 3", "KeyError: 'x'", ""}), "KeyError: 'x'", 2},
      {"two tracebacks",
       lines_of({"Traceback (most recent call last):", "ValueError: old", "Traceback (most recent call last):  ", "  File a", "  TypeError: new  "}),
       "TypeError: new", 4},
      {"header last", lines_of({"Traceback (most recent call last):", "ValueError: old", "Traceback (most recent call last):"}), std::nullopt, 0},
      {"indented header", lines_of({"  Traceback (most recent call last):", "ValueError: x"}), std::nullopt, 0},
      {"no header", lines_of({"ValueError: x"}), std::nullopt, 0},
      {"blank lines after", lines_of({"Traceback (most recent call last):", "E: y", "   ", ""}), "E: y", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_last_traceback_line(c.lines);
    // Both must agree before found and answer are dereferenced below.
    ASSERT_EQ(found.has_value(), c.answer.has_value());
    if (found) {
      EXPECT_EQ(found->text, *c.answer);
      EXPECT_EQ(found->at, c.lines[c.index].at);
    }
  }
}

// The three forms are the path with single backslashes, with forward slashes, and with doubled
// backslashes as in escaped text. The separators after the masked part are left as they were.
TEST(MaskUserProfile, HidesTheUserFolderInItsThreeForms) {
  const std::vector<std::string> bob{"C:\\Users\\Bob"};
  struct Case {
    std::vector<std::string> profiles;
    std::string text;
    std::string masked;
  };
  // The profile must end where the name ends: "Bobby", "Bob-x" and "Bob_y" are other folders. A
  // dot is part of the name only if more of it follows, so "Bob.smith" stays while "Bob." becomes
  // "~.". A trailing backslash on the profile changes nothing, and a bare drive root is not
  // masked, as it would match nearly every path.
  const Case cases[] = {
      {bob, "open C:/users/bob/AppData/x.json", "open ~/AppData/x.json"},
      {bob, "C:\\Users\\Bobby and C:\\Users\\Bob.smith", "C:\\Users\\Bobby and C:\\Users\\Bob.smith"},
      {bob, "C:\\Users\\Bob.", "~."},
      {bob, "C:\\\\Users\\\\Bob\\\\x", "~\\\\x"},
      {bob, "C:\\Users\\Bob-x C:\\Users\\Bob_y", "C:\\Users\\Bob-x C:\\Users\\Bob_y"},
      {{"C:\\Users\\Bob\\"}, "at C:\\Users\\Bob\\f.py", "at ~\\f.py"},
      {{"/home/ann"}, "  File \"/home/ann/bot/main.py\"  ", "File \"~/bot/main.py\""},
      {{"C:\\"}, "C:\\x", "C:\\x"},
      {{}, "nothing to hide", "nothing to hide"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_user_profile(c.text, c.profiles), c.masked) << c.text;
  // The result is cut to 300 characters even when there is no profile to hide.
  EXPECT_EQ(mask_user_profile(std::string(1000, 'a'), {}).size(), 300u);
  EXPECT_EQ(mask_user_profile("\u3000 x\u00a0\u2029", {}), "x") << "Unicode white space is trimmed";
  std::string accents;
  for (int i = 0; i < 400; ++i) accents += "é";
  // "é" takes two bytes in UTF-8, so 300 characters give 600 bytes.
  EXPECT_EQ(mask_user_profile(accents, {}).size(), 600u) << "300 characters, not bytes";
}

// Matching must work on characters rather than bytes, both to fold case and to decide whether the
// name goes on after the match.
TEST(MaskUserProfile, FoldsCaseAndTellsLettersApartBeyondAscii) {
  const std::vector<std::string> home{"/home/Homé"};
  struct Case {
    std::vector<std::string> profiles;
    std::string text;
    std::string masked;
  };
  // Letters, digits and number signs such as "ⅻ" and "²" continue a name, so those paths stay; a
  // dash, an emoji or a no-break space ends it. After a dot the next character decides: ".ü"
  // continues the name, ".—" does not. The Kelvin sign takes three bytes where "k" takes one, so
  // the matched text can be longer than the profile.
  const Case cases[] = {
      {home, "at /home/Homé—tail", "at ~—tail"},                // a dash is no letter
      {home, "/home/Homé\u00a0y", "~\u00a0y"},                   // nor a no-break space
      {home, "/HOME/HOMÉ/x", "~/x"},                             // É folds to é
      {home, "/home/homé/x and /home/Homée", "~/x and /home/Homée"},
      {home, "/home/Homé٣ /home/Homéⅻ /home/Homé²", "/home/Homé٣ /home/Homéⅻ /home/Homé²"},  // digits and numbers
      {home, "/home/Homé.ü /home/Homé.—", "/home/Homé.ü ~.—"},
      {home, "/home/Homé😀", "~😀"},
      {{"/home/Юля"}, "/HOME/ЮЛЯ/bot and /home/юляя", "~/bot and /home/юляя"},
      {{"/home/Σοφία"}, "/home/ΣΟΦΊΑ/x /home/σοφία:", "~/x ~:"},
      {{"/home/山田"}, "/home/山田/x /home/山田太郎", "~/x /home/山田太郎"},
      {{"/home/kim"}, "/home/\u212aim/x", "~/x"},                  // KELVIN SIGN lower-cases to k
      {{"C:\\Users\\Zoë"}, "C:/users/ZOË/a C:\\\\USERS\\\\zoë\\\\b", "~/a ~\\\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_user_profile(c.text, c.profiles), c.masked) << c.text;
}

TEST(LocalTimeText, FormatsMicrosecondsWithoutZone) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The text is in local time, so the expected values hold only with the zone set to UTC; tzset
  // makes the C library read the changed TZ.
  EXPECT_EQ(local_time_text(0), "1970-01-01T00:00:00.000000");
  // The input is in milliseconds: 1709993107250 is 1709993107 s and 250 ms, written with six
  // digits as ".250000".
  EXPECT_EQ(local_time_text(1709993107250), "2024-03-09T14:05:07.250000");
  ::unsetenv("TZ");
  ::tzset();
}

// The dumped text is compared so that the key order counts. With no known instant the key stays,
// with null.
TEST(LivenessPayload, KeysInOrder) {
  EXPECT_EQ(liveness_payload(false, 12).dump(), R"({"responsive":false,"lastAliveAt":12})");
  EXPECT_EQ(liveness_payload(true, std::nullopt).dump(), R"({"responsive":true,"lastAliveAt":null})");
}

TEST(DescribeExit, CodesAndSignals) {
  EXPECT_EQ(describe_exit({0, std::nullopt}), "exit code: 0");
  // 3221225477 is 0xC0000005. Large codes are shown in hexadecimal, and 2147483648, which is 2^31,
  // already is; a small code such as 0 stays decimal.
  EXPECT_EQ(describe_exit({3221225477, std::nullopt}), "exit code: 0xc0000005");
  EXPECT_EQ(describe_exit({2147483648, std::nullopt}), "exit code: 0x80000000");
  EXPECT_EQ(describe_exit({std::nullopt, 11}), "signal: 11 (SIGSEGV)");
}

// One decision from one view, with no clock or process involved. A case names the fields that
// matter to it and leaves the others at their defaults.
TEST(DecideLiveness, TheHeartbeatRules) {
  const auto limit = 180s;
  struct Case {
    const char* name;
    LivenessView view;
    // For both answers, an empty optional means that nothing is to be changed or written, which
    // differs from false.
    std::optional<bool> responsive;
    std::optional<bool> active;
  };
  // Silence must exceed the limit: 180 s exactly is accepted, one nanosecond more is not. It
  // counts only after a first heartbeat, and not while paused, already unresponsive or after a
  // declared exit. A long-closed stdout counts even when paused, but not while stopping or without
  // a heartbeat. A new heartbeat restores responsiveness only if it was lost, and reports activity
  // as false when paused.
  const Case cases[] = {
      {"silent 180 s exactly", {.heartbeat_seen = true, .since_sign_of_life = 180s}, std::nullopt, std::nullopt},
      {"silent a little more", {.heartbeat_seen = true, .since_sign_of_life = 180s + 1ns}, false, std::nullopt},
      {"never a heartbeat", {.heartbeat_seen = false, .since_sign_of_life = 900s}, std::nullopt, std::nullopt},
      {"paused and silent", {.heartbeat_seen = true, .state = BotState::Paused, .since_sign_of_life = 900s}, std::nullopt, std::nullopt},
      {"already unresponsive", {.responsive = false, .heartbeat_seen = true, .since_sign_of_life = 900s}, std::nullopt, std::nullopt},
      {"exit declared", {.exit_declared = true, .heartbeat_seen = true, .since_sign_of_life = 900s}, std::nullopt, std::nullopt},
      {"stdout closed", {.heartbeat_seen = true, .state = BotState::Paused, .stdout_closed_long_ago = true}, false, std::nullopt},
      {"stdout closed while stopping", {.heartbeat_seen = true, .state = BotState::Stopping, .stdout_closed_long_ago = true}, std::nullopt, std::nullopt},
      {"stdout closed, no heartbeat", {.stdout_closed_long_ago = true}, std::nullopt, std::nullopt},
      {"heartbeat brings it back", {.new_heartbeat = true, .responsive = false, .heartbeat_seen = true}, true, true},
      {"heartbeat while paused", {.new_heartbeat = true, .heartbeat_seen = true, .state = BotState::Paused}, std::nullopt, false},
      {"heartbeat while running", {.new_heartbeat = true, .heartbeat_seen = true}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = decide_liveness(c.view, limit);
    EXPECT_EQ(d.responsive, c.responsive);
    EXPECT_EQ(d.active_since_write, c.active);
  }
}

// The measure is the time between two heartbeats with neither a pause nor a tick gap between them,
// so such a break does not pass for silence of the bot.
TEST(HeartbeatSilence, PausesAndTickGapsAreNotMeasured) {
  time::ManualClock clock;
  // One step: the clock advances first, then tick is called with the flags, and measured is what
  // that call must return.
  struct Tick {
    std::chrono::seconds advance;
    bool paused;
    bool gap;
    bool heartbeat;
    std::optional<std::chrono::seconds> measured;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
  };
  // After a break the next heartbeat only starts a new measure. In the pause case heartbeats come
  // at 1 s, 11 s and 14 s: the one at 11 s gives nothing instead of 10 s, and the one at 14 s
  // gives 3 s.
  const Case cases[] = {
      {"regular", {{1s, false, false, true, std::nullopt}, {2s, false, false, true, 2s}, {70s, false, false, true, 70s}}},
      {"a pause restarts the measure",
       {{1s, false, false, true, std::nullopt}, {5s, true, false, false, std::nullopt}, {5s, false, false, true, std::nullopt},
        {3s, false, false, true, 3s}}},
      {"a tick gap restarts the measure",
       {{1s, false, false, true, std::nullopt}, {600s, false, true, false, std::nullopt}, {1s, false, false, true, std::nullopt},
        {1s, false, false, true, 1s}}},
      {"no heartbeat, nothing measured", {{1s, false, false, false, std::nullopt}, {1s, false, false, false, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case drops the previous heartbeat. The clock runs on across cases,
    // which does no harm because only differences are measured.
    HeartbeatSilence silence;
    for (const Tick& t : c.ticks) {
      clock.advance(t.advance);
      auto m = silence.tick(t.paused, t.gap, t.heartbeat ? std::optional(clock.now()) : std::nullopt);
      EXPECT_EQ(m, t.measured ? std::optional<std::chrono::nanoseconds>(*t.measured) : std::nullopt);
    }
  }
}

// Both functions search the output from its end, so progress text and older answers are passed
// over. They differ in what they accept as an answer.
TEST(LastJsonLine, PicksTheAnswerLine) {
  struct Case {
    std::string output;
    std::optional<std::string> object;
    std::optional<std::string> or_null;
  };
  // last_json_line takes a line that starts with "{"; the other also takes "[" or a line that is
  // just null, so "{\"a\":1}\n[1,2]" gives them different lines. "nullish" is refused because null
  // must be the whole trimmed line. Only the start is looked at: "{not json" is returned, and
  // parsing it is left to the caller.
  const Case cases[] = {
      {"progress\n{\"a\":1}\ndone\n", "{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1}\n{\"b\":2}", "{\"b\":2}", "{\"b\":2}"},
      {"  {\"a\":1}  \r\n", "{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1}\n[1,2]\n", "{\"a\":1}", "[1,2]"},
      {"[1]\n", std::nullopt, "[1]"},
      {"null\n", std::nullopt, "null"},
      {"nullish\n", std::nullopt, std::nullopt},
      {"null  \n", std::nullopt, "null"},
      {"", std::nullopt, std::nullopt},
      {"{not json\n", "{not json", "{not json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto a = last_json_line(c.output);
    auto b = last_json_line_or_null(c.output);
    EXPECT_EQ(a ? std::optional<std::string>(*a) : std::nullopt, c.object);
    EXPECT_EQ(b ? std::optional<std::string>(*b) : std::nullopt, c.or_null);
  }
}

}  // namespace
}  // namespace pm::bot
