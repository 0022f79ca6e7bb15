// The circuit transport batch through the real dispatcher: the worker path with its channel
// messages, the fallback process, the unreadable-pair log.
#include <gtest/gtest.h>

#include "../bot/helper_test_support.hpp"
#include "app/dispatcher.hpp"
#include "bot/process.hpp"
#include "bot/transport_worker.hpp"
#include "commands/ligne_calcul.hpp"
#include "commands/transport_batch.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "data/data_paths.hpp"
#include "support/fixtures/invoke.hpp"

namespace pm::commands {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;

// Folds success and failure into one string, so a single comparison covers both and a failed call
// shows its error text in the test output.
std::string answer_text(const shell::Answer& a) { return a.ok ? a.json : "error: " + a.error_text(); }

const json::Value kConnection =
    json::parse(R"({"from":[0,0],"to":[1,1],"steps":[],"total_kamas":0,"total_time_s":1.5})");

// All pairs share one connection, so the number alone tells them apart. The same value serves as a
// scripted pair of the worker and, written compactly, as an output line of the fallback process.
json::Value pair_line(int i) { return json::Value{{"pair", i}, {"connection", kConnection}}; }

// Legs that follow on from one another: chains(2) goes from map 0 to 1, then from 1 to 2. The text
// must stay compact, because the fallback test compares it byte for byte with a command-line
// argument.
std::string chains(int legs) {
  json::Value list = json::Value::array();
  for (int i = 0; i < legs; ++i) list.push_back(json::Value{{"from", {{"map", i}}}, {"to", {{"map", i + 1}}}});
  return json::to_compact(list);
}

// One scripted helper folder, one recording app and one worker manager per test. Commands go in by
// name through the app's handler, and what they send on the channel is read back from the recorded
// events.
struct Batch {
  bot::testing::HelperRoot root;
  bot::HelperStderrCapture stderr_lines;
  bot::testing::RecordingApp events;
  std::shared_ptr<bot::TransportWorkerManager> manager;

  explicit Batch(const json::Value& scenario) {
    root.scenario(scenario);
    time::Timings t;
    t.transport_worker_poll = 20ms;
    t.transport_batch_deadline = 5000ms;
    manager = bot::new_transport_worker_manager(root.supervision(t));
    auto& app = events.app;
    app->states().manage(manager);
    app->states().manage(bot::new_bot_process(root.bot().bot_folder()));
    app->states().manage(std::make_shared<data::DataPaths>(data::DataPaths{root.root()}));
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }
  // The body runs before the members are destroyed, so the worker is shut down while its folder
  // and the app still exist.
  ~Batch() { bot::shutdown_transport_worker(*manager); }
  // The strategy is pasted into the JSON text without escaping, so it must hold no quote or
  // backslash. The channel is passed as "__CHANNEL__:3" and its messages are recorded under the
  // lower-case name "__channel__:3".
  std::string run(int legs, const std::string& strategy = "fast") {
    const auto request = json::parse(R"({"chains":)" + chains(legs) + R"(,"transportStrategy":")" + strategy + "\"}");
    return answer_text(test::invoke(events.app, "compute_circuit_transport_batch",
                                    {{"request", request}, {"onPair", "__CHANNEL__:3"}}));
  }
  // The pair numbers sent on the channel, in index order, and whether it was ended.
  std::vector<int> pairs_sent() const {
    std::vector<int> out;
    // Payloads without a "message" member, such as the closing {"index":5,"end":true}, carry no
    // pair and are passed over.
    for (const auto& p : events.payloads("__channel__:3"))
      if (p.contains("message")) out.push_back(p["message"]["pair"].get<int>());
    return out;
  }
};

// Five pairs make six payloads: messages 0 to 4, then the end marker, which takes the next index,
// 5. The positions come from the worker's final line, not from the pairs.
TEST(TransportBatch, TheWorkerStreamsPairsThenSumsUp) {
  json::Value pairs = json::Value::array();
  for (int i = 0; i < 5; ++i) pairs.push_back(pair_line(i));
  Batch b(json::Value{{"transport_worker", {{"ops", {{"transport", {{"pairs", pairs}, {"final", {{"positions", 12}}}}}}}}}});
  EXPECT_EQ(b.run(5), R"({"count":5,"positions":12,"complete":true})");
  EXPECT_EQ(b.pairs_sent(), (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(b.events.payloads("__channel__:3").size(), 6u);
  EXPECT_EQ(b.events.payloads("__channel__:3").back(), json::parse(R"({"index":5,"end":true})"));
  const auto lines = b.root.stdin_lines("transport-worker");
  // The whole batch travels as a single request line, however many legs it has. The assertion also
  // guards lines[0] below.
  ASSERT_EQ(lines.size(), 1u);
  const auto sent = json::parse(lines[0]);
  EXPECT_EQ(sent["strategy"], "fast");
  EXPECT_EQ(sent["op"], "transport");
  // Checks that the key is left out altogether; a null member would still count as contained.
  EXPECT_FALSE(sent.contains("scale_chains"));
}

// A cancelled batch is still a successful answer. The final line gives no positions, so they come
// out as null, and "complete" is what tells the caller that the batch stopped early.
TEST(TransportBatch, ACancelledFinalIsIncomplete) {
  Batch b(json::Value{{"transport_worker", {{"ops", {{"transport", {{"final", {{"cancelled", true}}}}}}}}}});
  EXPECT_EQ(b.run(2), R"({"count":0,"positions":null,"complete":false})");
}

// The worker sends pair 0 and exits before any final line. The batch is then run again from its
// first leg in a new process, so the channel sees pair 0 twice and a receiver must accept a
// repeated pair number.
TEST(TransportBatch, AWorkerThatDiesFallsBackToAFreshProcess) {
  // The fallback speaks in lines of JSON: one per pair, then a "done" line that carries the
  // positions.
  const std::string fallback_out = json::to_compact(pair_line(0)) + "\n" + json::to_compact(pair_line(1)) + "\n" +
                                   R"({"done":true,"positions":3})" + "\n";
  Batch b(json::Value{{"transport_worker", {{"ops", {{"transport", {{"pairs", {pair_line(0)}}, {"exit", 1}}}}}}},
           {"oneshot", {{"compute-transport", {{"stdout", fallback_out}}}}}});
  // The count is 2 although three pairs went over the channel: the one from the dead worker is not
  // added to those of the fallback.
  EXPECT_EQ(b.run(2, "slow"), R"({"count":2,"positions":3,"complete":true})");
  EXPECT_TRUE(b.stderr_lines.contains("[transport-batch] ouvrier sorti — repli sur un processus neuf"));
  const auto starts = b.root.facts("oneshot");
  ASSERT_FALSE(starts.empty());
  auto argv = starts[0]["argv"].get<std::vector<std::string>>();
  // The first element of argv is skipped and the rest must match in order. The strategy "slow"
  // reaches the command line as "0", its normalised form.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"--compute-transport=" + chains(2), "--stream-pairs", "--transport-strategy", "0"}));
  EXPECT_EQ(b.pairs_sent(), (std::vector<int>{0, 0, 1}));  // the worker's pair, then the whole batch again
}

// Neither path yields a pair: the worker exits at its start and the fallback prints a traceback.
// The caller gets the same answer as for a cancelled batch, not an error, so the printed tail is
// where the cause shows.
TEST(TransportBatch, AFallbackTracebackAnswersNothingAndPrintsItsTail) {
  Batch b(json::Value{{"transport_worker", {{"exit_at_start", 3}}},
           {"oneshot", {{"compute-transport", {{"stderr", "Traceback (most recent call last):\nValueError: boom\n"}, {"exit", 1}}}}}});
  EXPECT_EQ(b.run(2), R"({"count":0,"positions":null,"complete":false})");
  bool tail = false;
  // Both ends of the traceback must stand in the same captured line; rfind(text, 0) == 0 means
  // "starts with".
  for (const auto& l : b.stderr_lines.lines())
    tail = tail || (l.rfind("[transport-batch] 0 paire recue — fin de stderr Python: Traceback", 0) == 0 &&
                    l.find("ValueError: boom") != std::string::npos);
  EXPECT_TRUE(tail);
}

// Calls the fallback directly, without dispatcher or worker. In the form chains() writes, a leg
// here takes about 40 bytes, so 8000 legs come to more than 300,000, while Linux commonly allows
// 128 KiB for one argument.
TEST(TransportBatch, FallbackChainsTooLongForTheCommandLineStartNothing) {
  bot::testing::HelperRoot root;
  records::ComputeTransportBatchRequest request;
  request.transportStrategy = "3";
  request.chains.resize(8000);  // every end starts as a map end: only the map ids are set
  for (int i = 0; i < 8000; ++i) {
    std::get<records::LegEndMap>(request.chains[i].from).map = i;
    std::get<records::LegEndMap>(request.chains[i].to).map = i + 100000;
  }
  int sent = 0;
  auto r = run_transport_batch_process(request, [&](std::uint64_t, const records::TransportConnection&) { ++sent; },
                                       bot::BotChild{root.bot().bot_folder(), root.bot().interpreter(), root.root()});
  ASSERT_FALSE(r);
  // Compares the start of the message only, up to the bracket, so the figures after it are free to
  // change.
  EXPECT_EQ(r.error().rfind("Failed to run transport pathfinder: argument too long for the command line (", 0), 0u) << r.error();
  EXPECT_EQ(root.starts("oneshot"), 0);
}

// "3", "fast" and "balanced" pass unchanged; the other inputs here become "0". "Fast" shows that
// case matters, and the empty string that a blank strategy also has a result.
TEST(TransportBatch, StrategiesAreNormalised) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"slow", "0"}, {"3", "3"}, {"fast", "fast"}, {"Fast", "0"}, {"7", "0"}, {"balanced", "balanced"}, {"", "0"}})
    EXPECT_EQ(normalise_transport_strategy(in), out) << in;
}

TEST(TransportBatch, UnreadablePairsAreLoggedOncePerErrorAndReportedOnce) {
  log::Capture capture;
  std::vector<std::string> crash;
  UnreadablePairLog log([&](const std::string& m) { crash.push_back(m); });
  log.report(1, "bad step");
  log.report(2, "bad step");
  // With "bad step" this makes 41 different errors, yet 32 lines are expected below: repeats are
  // dropped and the log also stops at a fixed number of lines. The crash callback hears of the
  // first error alone.
  for (int i = 0; i < 40; ++i) log.report(3, "error " + std::to_string(i));
  int lines = 0;
  for (const auto& m : capture.messages(log::Level::Error))
    lines += m.find("illisible, trajet ignoré") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 32);
  EXPECT_EQ(crash, (std::vector<std::string>{"Trajet de calcul illisible : bad step"}));
}

}  // namespace
}  // namespace pm::commands
