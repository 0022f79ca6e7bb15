// The sequence editor's requests and the worker warm-up through the real dispatcher, against
// the fake worker started by the real child command.
#include <gtest/gtest.h>

#include "../bot/helper_test_support.hpp"
#include "app/dispatcher.hpp"
#include "bot/process.hpp"
#include "bot/transport_worker.hpp"
#include "commands/sequence_editor.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/fixtures/invoke.hpp"

namespace pm::commands {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;

// Folds success and failure into one string, so a single comparison checks both the outcome and
// its text; a failure is told apart by the "error: " prefix.
std::string answer_text(const shell::Answer& a) { return a.ok ? a.json : "error: " + a.error_text(); }

struct Editor {
  // Declared first and so destroyed last: the destructor body stops the worker while the root, the
  // stderr capture and the app still exist.
  bot::testing::HelperRoot root;
  bot::HelperStderrCapture stderr_lines;
  shell::AppHandle app = std::make_shared<shell::App>();
  // The same manager is handed to the app's states, so a test can queue work or shut the worker
  // down behind the commands' back.
  std::shared_ptr<bot::TransportWorkerManager> manager;

  explicit Editor(const json::Value& scenario) {
    root.scenario(json::Value{{"transport_worker", scenario}});
    time::Timings t;
    t.transport_worker_poll = 20ms;
    // The scenarios' delays are chosen around this value: 0.3 s ends inside the 400 ms, 0.8 s
    // overruns it. Change one and the others must follow.
    t.sequence_editor_deadline = 400ms;
    manager = bot::new_transport_worker_manager(root.supervision(t));
    app->states().manage(manager);
    app->states().manage(bot::new_bot_process(root.bot().bot_folder()));
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }
  ~Editor() { bot::shutdown_transport_worker(*manager); }
  // Returns only once the answer is there, so a test that needs two requests in flight has to call
  // it from a second thread.
  std::string ask(const json::Value& request) {
    return answer_text(test::invoke(app, "sequence_editor_request", {{"request", request}}));
  }
};

TEST(SequenceEditor, WorkerRequestMovesTheLastMemberIntoTheOpPlace) {
  auto with_place = json::read<records::SequenceEditorRequest>(json::parse(R"({"op":"editor_graph","world":1,"place":7})"));
  auto [kind, object] = sequence_editor_worker_request(with_place);
  EXPECT_EQ(kind, "editor_graph");
  // Taking "op" out moves the last member into its slot instead of shifting the rest: [op, world,
  // place] becomes [place, world]. The text is compared, not the parsed value, because the order
  // is what is tested.
  EXPECT_EQ(json::to_compact(object), R"({"place":7,"world":1})");
}

TEST(SequenceEditor, RequestsGoToTheWorkerAndAnswerItsFinalReply) {
  Editor e(json::parse(R"({"ops":{"editor_graph":{"final":{"graph":{"n":1}}},
                                  "judge_chain":{"delay":0.3,"final":{"verdict":"ok"}}}})"));
  const std::string graph = e.ask(json::parse(R"({"op":"editor_graph","world":1,"place":7})"));
  const auto reply = json::parse(graph);
  EXPECT_EQ(reply["graph"], json::parse(R"({"n":1})")) << graph;
  EXPECT_EQ(reply["done"], true);
  const auto lines = e.root.stdin_lines("transport-worker");
  ASSERT_EQ(lines.size(), 1u);
  // The worker's line is the reordered object with "op" and "id" appended. The id is not known
  // beforehand, so it is taken from the reply, which also proves that the reply carries the
  // request's own id.
  EXPECT_EQ(lines[0], R"({"place":7,"world":1,"op":"editor_graph","id":)" + reply["id"].dump() + "}");

  // Two judgements in a row: the first is replaced by the second.
  std::string first, second;
  const auto judge = json::parse(R"({"op":"judge_chain","steps":[],"closed":false})");
  std::thread a([&] { first = e.ask(judge); });
  // Two lines are the graph request plus the first judgement. Waiting for them makes sure the
  // first judgement has been sent, and its 0.3 s delay keeps it pending while the second arrives.
  const bool sent = eventually([&] { return e.root.stdin_lines("transport-worker").size() == 2; });
  if (sent) second = e.ask(judge);
  // Joined before the ASSERT below, which returns from the test on failure; destroying a thread
  // that is still joinable would end the whole process.
  a.join();
  ASSERT_TRUE(sent) << first;
  EXPECT_EQ(first, "error: demande remplacée");
  EXPECT_EQ(json::parse(second)["verdict"], "ok") << second;
  EXPECT_TRUE(e.stderr_lines.contains("[sequence-editor] judge_chain : demande remplacée"));
}

TEST(SequenceEditor, ASilentWorkerIsOutlivedAndKilled) {
  Editor e(json::parse(R"({"ops":{"editor_graph":{"silent":true}}})"));
  EXPECT_EQ(e.ask(json::parse(R"({"op":"editor_graph","world":1})")), "error: échéance dépassée");
  // Polled because the log line may be captured after the answer. Only its beginning is compared,
  // since the elapsed time that follows varies.
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : e.stderr_lines.lines())
      if (l.rfind("[sequence-editor] editor_graph : échéance dépassée après ", 0) == 0) return true;
    return false;
  }));
  // The next request starts a fresh worker.
  EXPECT_EQ(e.ask(json::parse(R"({"op":"editor_graph","world":1})")), "error: échéance dépassée");
  // Two starts for two requests: the first worker did not survive its timeout.
  EXPECT_EQ(e.root.starts("transport-worker"), 2);
}

TEST(SequenceEditor, ARequestQueuedBehindASlowBatchIsTimedFromItsDispatch) {
  // The batch takes longer than the editor's deadline; the editor's request waits behind it.
  Editor e(json::parse(R"({"ops":{"transport":{"delay":0.8,"final":{"positions":1}},
                                  "editor_graph":{"final":{"graph":{}}}}})"));
  auto batch = bot::transport_worker_request(*e.manager, e.app, "transport", json::Value::object());
  ASSERT_TRUE(batch);
  // The batch must already be on the worker's stdin, otherwise the editor's request could go first
  // and wait for nothing.
  ASSERT_TRUE(eventually([&] { return e.root.stdin_lines("transport-worker").size() == 1; }));
  const auto reply = json::parse(e.ask(json::parse(R"({"op":"editor_graph","world":2})")));
  // The request waits for most of the batch's 0.8 s, twice the 400 ms deadline. Counted from the
  // call it would have expired; a final reply shows that the clock starts at dispatch.
  EXPECT_EQ(reply["done"], true);
  EXPECT_EQ(e.root.stdin_lines("transport-worker").size(), 2u);
}

TEST(SequenceEditor, WarmUpStartsOneWorkerAndNoneAfterShutdown) {
  Editor e(json::Value::object());
  EXPECT_EQ(answer_text(test::invoke(e.app, "warm_transport_worker")), "null");
  // The command's answer does not prove that the process has started, so the start is awaited.
  ASSERT_TRUE(eventually([&] { return e.root.starts("transport-worker") == 1; }));
  EXPECT_EQ(answer_text(test::invoke(e.app, "warm_transport_worker")), "null");
  bot::shutdown_transport_worker(*e.manager);
  EXPECT_EQ(answer_text(test::invoke(e.app, "warm_transport_worker")), "null");
  // An absence cannot be awaited, so a wrongly started worker gets a fixed time to show up before
  // the count is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(e.root.starts("transport-worker"), 1);
}

}  // namespace
}  // namespace pm::commands
