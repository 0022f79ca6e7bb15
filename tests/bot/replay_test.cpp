// The rules of the replay buffer.
#include "bot/replay.hpp"

#include <gtest/gtest.h>

#include "bot/process.hpp"

namespace pm::bot {
namespace {

using json::Value;

// One sequence of arrivals and what the buffer holds after the last of them.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> arrivals;  // (kind, message JSON)
  std::vector<std::string> kept;                              // message JSON of what stays, in order
};

TEST(ReplayBuffer, KeepsTheLatestStickyEventsInArrivalOrder) {
  // An entry that replaces another goes to the end instead of taking the old place, so the second
  // session_stats follows launch_step. Hunt entries are keyed by hunt and step: a repeated step 1
  // moves behind step 2, and another huntId clears all hunt kinds but leaves launch_step. For
  // journals only a true "done" closes a run, and only an integer 0 as "start" opens a new one: 5
  // and then 0.0 pile up, and the following 0 drops both.
  const Case cases[] = {
      {"two session_stats leave the second; launch_step keeps its place",
       {{"session_stats", R"({"n":1})"}, {"launch_step", R"({"s":1})"}, {"session_stats", R"({"n":2})"}},
       {R"({"s":1})", R"({"n":2})"}},
      {"hunt_state steps 1, 2, 1 of one hunt",
       {{"hunt_state", R"({"huntId":1,"step":1,"v":"a"})"}, {"hunt_state", R"({"huntId":1,"step":2})"},
        {"hunt_state", R"({"huntId":1,"step":1,"v":"b"})"}},
       {R"({"huntId":1,"step":2})", R"({"huntId":1,"step":1,"v":"b"})"}},
      {"a new hunt drops every hunt entry",
       {{"hunt_state", R"({"huntId":1,"step":1})"}, {"hunt_reward", R"({"r":1})"}, {"hunt_day_done", R"({"d":1})"},
        {"hunt_walked", R"({"w":1})"}, {"launch_step", R"({"s":1})"}, {"hunt_state", R"({"huntId":2,"step":1})"}},
       {R"({"s":1})", R"({"huntId":2,"step":1})"}},
      {"no huntId after one with an id discards it",
       {{"hunt_state", R"({"huntId":1,"step":1})"}, {"hunt_state", R"({"step":2})"}}, {R"({"step":2})"}},
      {"two without huntId are one hunt",
       {{"hunt_state", R"({"step":1})"}, {"hunt_state", R"({"huntId":null,"step":2})"}},
       {R"({"step":1})", R"({"huntId":null,"step":2})"}},
      {"7 and 7.0 are different hunts",
       {{"hunt_state", R"({"huntId":7,"step":1})"}, {"hunt_state", R"({"huntId":7.0,"step":2})"}},
       {R"({"huntId":7.0,"step":2})"}},
      {"fight_journal done without entries of its run is not kept",
       {{"launch_step", R"({"s":1})"}, {"fight_journal", R"({"run":1,"generation":1,"done":true})"}}, {R"({"s":1})"}},
      {"fight_journal done: 1 counts as not done",
       {{"fight_journal", R"({"run":1,"generation":1,"done":1})"}}, {R"({"run":1,"generation":1,"done":1})"}},
      {"one fight accumulates, done removes its run and generation",
       {{"fight_journal", R"({"run":1,"generation":1,"start":0})"}, {"fight_journal", R"({"run":1,"generation":1,"start":3})"},
        {"fight_journal", R"({"run":2,"generation":1,"start":4})"}, {"fight_journal", R"({"run":1,"generation":1,"done":true})"}},
       {R"({"run":2,"generation":1,"start":4})"}},
      {"start 0 begins a new journal, 0.0 does not",
       {{"fight_journal", R"({"run":1,"start":5})"}, {"fight_journal", R"({"run":1,"start":0.0})"},
        {"fight_journal", R"({"run":1,"start":0})"}},
       {R"({"run":1,"start":0})"}},
      {"non-sticky kinds are ignored", {{"harvest", R"({"h":1})"}, {"stats", R"({"x":1})"}}, {}},
      {"a second interruption replaces the first",
       {{"interrupted", R"({"reason":"a"})"}, {"dungeon_state", R"({"d":1})"}, {"interrupted", R"({"reason":"b"})"}},
       {R"({"d":1})", R"({"reason":"b"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new buffer for each case, since entries left from the previous one would change what is
    // replaced or dropped.
    ReplayBuffer buffer;
    for (const auto& [kind, message] : c.arrivals) buffer.record(kind, Value::parse(message));
    std::vector<std::string> kept;
    for (const auto& e : buffer.snapshot()) kept.push_back(e.payload.dump());
    std::vector<std::string> expected;
    // The expected text is parsed and dumped like the payloads, so both sides have the library's
    // formatting and spacing in the table does not matter. A 7.0 still stays apart from 7.
    for (const auto& k : c.kept) expected.push_back(Value::parse(k).dump());
    EXPECT_EQ(kept, expected);
  }
}

TEST(ReplayBuffer, ResumedDropsTheInterruption) {
  ReplayBuffer buffer;
  // The extra "replayed" member has no influence on the removal, which goes by the kind of the
  // entry.
  buffer.record("interrupted", Value::parse(R"({"reason":"a","replayed":true})"));
  buffer.record("launch_step", Value::parse(R"({"s":1})"));
  buffer.drop_interrupted();
  // Stops the test if the count is off, because the next line reads the first element.
  ASSERT_EQ(buffer.size(), 1u);
  EXPECT_EQ(buffer.snapshot()[0].name, "launch_step");
}

// This comparison is what decides whether two messages belong to the same hunt or run, so a looser
// rule here would merge entries that the buffer keeps apart.
TEST(ReplayEquality, NumbersCompareWithinTheirClass) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // An integer never equals a floating-point number, even for 1 and 1.0. A null member equals a
  // missing one, which is why a message with a null huntId and one without any count as the same
  // hunt. Member order is irrelevant in objects, while element order counts in arrays.
  const Case cases[] = {{"1", "1", true},          {"1", "1.0", false},        {"-1", "-1", true},
                        {"-1", "1", false},        {"1.5", "1.5", true},       {R"("a")", R"("a")", true},
                        {R"({"x":1,"y":2})", R"({"y":2,"x":1})", true},       {R"({"x":null})", "{}", true},
                        {"[1,2]", "[2,1]", false}, {"null", "false", false}};
  for (const Case& c : cases)
    EXPECT_EQ(replay_equal(Value::parse(c.a), Value::parse(c.b)), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace pm::bot
