// The transport worker against the fake worker, started through the real child command and
// containment, with scaled timings.
#include "bot/transport_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unistd.h>

#include "helper_test_support.hpp"

namespace pm::bot {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HelperRoot;

// Limits that no ordinary test should reach are long, such as ten minutes of idleness, and the
// polls are short so that changes are seen quickly. A test about one limit lowers that field
// itself.
time::Timings worker_timings() {
  time::Timings t;
  t.transport_worker_poll = 20ms;
  t.transport_worker_ready = 10'000ms;
  t.transport_worker_idle = 600'000ms;
  t.transport_worker_stop_kill = 10'000ms;
  t.transport_worker_stop = 2000ms;
  t.transport_worker_stop_poll = 10ms;
  t.helper_kill_wait = 2000ms;
  return t;
}

// Ties one fake worker's scenario, its captured log lines and its manager together. Members are
// destroyed in reverse order, so the manager goes before the log capture and the root it was built
// on.
struct Worker {
  HelperRoot root;
  HelperStderrCapture stderr_lines;
  // Changes to these values belong before make(), which passes them on to the supervision when it
  // creates the manager.
  time::Timings timings = worker_timings();
  std::shared_ptr<TransportWorkerManager> manager;

  // The scenario is written before the manager exists, so that the first worker started finds it.
  // No worker starts here: that takes an explicit spawn or the first request.
  TransportWorkerManager& make(const json::Value& scenario) {
    root.scenario(json::Value{{"transport_worker", scenario}});
    manager = new_transport_worker_manager(root.supervision(timings));
    return *manager;
  }
  // Readiness is seen only through the log line, so this polls for it. A test needs it when its
  // first request must be written at once instead of waiting in the queue.
  bool wait_ready() {
    return eventually([&] { return stderr_lines.contains("[transport-worker] prêt (empreinte 01234567)"); });
  }
  // What the worker received on its standard input, cancel and stop lines included. A request
  // replaced while still queued leaves no trace here.
  std::vector<std::string> lines() const { return root.stdin_lines("transport-worker"); }
  // For requests that must be accepted. Tests that expect a refusal call transport_worker_request
  // directly and look at its error.
  WorkerReceiver request(std::string_view kind, json::Value body = json::Value::object()) {
    auto r = transport_worker_request(*manager, nullptr, kind, std::move(body));
    if (!r) ADD_FAILURE() << r.error();
    return std::move(*r);
  }
  // The body runs before any member is destroyed, so the shutdown still has its root and log
  // capture. The manager is null until make() has run.
  ~Worker() {
    if (manager) shutdown_transport_worker(*manager);
  }
};

// Turns the alternatives of an outcome into one string, so a test compares a reply, an error, a
// timeout or a lost worker with a single EXPECT_EQ. A value is printed as compact JSON without
// prefix; whatever is none of the first three reads "disconnected".
std::string outcome_text(const WorkerOutcome& o) {
  if (auto* v = std::get_if<json::Value>(&o)) return json::to_compact(*v);
  if (auto* s = std::get_if<std::string>(&o)) return "error: " + *s;
  if (std::holds_alternative<WorkerTimedOut>(o)) return "timed out";
  return "disconnected";
}

TEST(TransportWorkerLines, ParseReplies) {
  struct Case {
    std::string line;
    TransportWorkerReply::Kind kind;
    std::optional<std::uint64_t> id;
    std::optional<std::string> error;
  };
  using K = TransportWorkerReply::Kind;
  // A bare member without outer braces, to be spliced into a line after other members.
  const std::string connection = R"("connection":{"from":[0,0],"to":[1,1],"steps":[],"total_kamas":0,"total_time_s":1.5})";
  // "ready" counts only as the boolean true and then wins over "done". The mere presence of "done"
  // makes a reply final, even with false. An id must be a non-negative integer: -1 and 2.0 leave
  // it empty, yet the line stays final. Leading blanks are skipped, a no-break space included, but
  // any other text before the brace or a cut-off object makes the line ignored.
  const std::vector<Case> cases{
      {R"({"ready":true})", K::Ready, {}, {}},
      {R"({"ready":1})", K::Ignored, {}, {}},
      {R"({"ready":"true"})", K::Ignored, {}, {}},
      {R"({"id":3,"done":false})", K::Final, 3, {}},
      {R"({"id":3,"done":true,"error":"boom","cancelled":true})", K::Final, 3, "boom"},
      {R"({"id":-1,"done":true})", K::Final, {}, {}},
      {R"({"id":2.0,"done":true})", K::Final, {}, {}},
      {R"({"ready":true,"done":true,"id":4})", K::Ready, {}, {}},
      {"   \u00A0{\"id\":5,\"done\":true}", K::Final, 5, {}},
      {"Traceback {\"id\":5,\"done\":true}", K::Ignored, {}, {}},
      {R"({"id":5,"done":)", K::Ignored, {}, {}},
      {R"({"id":6,"pair":"x",)" + connection + "}", K::Pair, 6, {}},
      // An unreadable leg stays a pair of its request, marked, so the batch cannot answer complete.
      {R"({"id":6,"pair":2,"connection":{"from":[0,0],"to":[1,1]}})", K::Pair, 6, {}},
      {"", K::Ignored, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::uint64_t, std::string>> reported;
    // The callback receives legs that could not be read, with their pair number; collecting them
    // shows that no other line reports anything.
    auto r = parse_worker_reply(c.line, [&](std::uint64_t pair, std::string_view e) { reported.emplace_back(pair, e); });
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.id, c.id) << c.line;
    EXPECT_EQ(r.error, c.error) << c.line;
    // Singles out the one case with an incomplete connection. The other pair line carries "x" as
    // its pair and does not match.
    if (c.line.find("\"pair\":2") != std::string::npos) {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0].first, 2u);
      EXPECT_TRUE(r.unreadable);
      EXPECT_EQ(r.pair, 2u);
    } else {
      EXPECT_TRUE(reported.empty()) << c.line;
      EXPECT_FALSE(r.unreadable) << c.line;
    }
  }
  EXPECT_EQ(parse_worker_reply(R"({"ready":true,"empreinte":"abc"})").fingerprint, "abc");
  EXPECT_EQ(parse_worker_reply(R"({"id":1,"done":1,"positions":7})").positions, 7u);
  // A pair that is no number falls back to 0 and is not reported as unreadable, since its
  // connection is complete.
  EXPECT_EQ(parse_worker_reply(R"({"id":6,"pair":"x",)" + connection + "}").pair, 0u);
  EXPECT_EQ(worker_cancel_line(12), R"({"op":"cancel","id":12})");
}

TEST(TransportWorkerLines, RequestLineStaysOneLineWhateverItsTexts) {
  // Members of those names are replaced in place; others added at the end, "op" first.
  EXPECT_EQ(worker_request_line(json::Value{{"id", "x"}, {"a", 1}}, "transport", 4), R"({"id":4,"a":1,"op":"transport"})");
  EXPECT_EQ(worker_request_line(json::Value{{"a", 1}}, "edit", 9), R"({"a":1,"op":"edit","id":9})");
  // A body that is no object contributes nothing: the line consists of the two added members.
  EXPECT_EQ(worker_request_line(json::Value::array(), "edit", 1), R"({"op":"edit","id":1})");
  // A raw line break in this text would end the request early and leave a second line that reads
  // as a stop command. The quotes, the line separator U+2028 and the closing brace test the
  // escaping around it.
  const std::string nasty = "q\"uote\nnew\u2028line\"}\n{\"op\":\"stop\"}";
  const std::string line = worker_request_line(json::Value{{"text", nasty}}, "edit", 2);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(line)["text"], nasty);

  // And the worker reads it as one request: it is answered, and the worker does not stop.
  Worker w;
  w.make(json::Value{{"ops", {{"edit", {{"final", {{"ok", true}}}}}}}});
  auto rx = w.request("edit", json::Value{{"text", nasty}});
  EXPECT_EQ(outcome_text(await_worker_reply(rx, 5s)), R"({"ok":true,"id":1,"done":true})");
  // Exactly one line arrived, so the text was not split. The check also guards the index below.
  ASSERT_EQ(w.lines().size(), 1u);
  EXPECT_EQ(json::parse(w.lines()[0])["text"], nasty);
}

TEST(TransportWorker, SameKindReplacesTheRequestInFlight) {
  Worker w;
  w.make(json::Value{{"ops", {{"edit", {{"delay", 0.4}, {"final", {{"n", 1}}}}}}}});
  // The worker must be ready before the first request, so that this request is written and in
  // flight when the second arrives. Still in the queue, it would be replaced without any cancel
  // line.
  spawn_transport_worker(*w.manager, nullptr);
  ASSERT_TRUE(w.wait_ready());
  auto first = w.request("edit", json::Value{{"step", 1}});
  auto second = w.request("edit", json::Value{{"step", 2}});
  // The replaced request is answered by the manager itself, without waiting for the worker to
  // acknowledge the cancel.
  EXPECT_EQ(outcome_text(await_worker_reply(first, 5s)), "error: demande remplacée");
  EXPECT_EQ(outcome_text(await_worker_reply(second, 5s)), R"({"n":1,"id":2,"done":true})");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{R"({"step":1,"op":"edit","id":1})", R"({"op":"cancel","id":1})",
                                                 R"({"step":2,"op":"edit","id":2})"}));
  // The late reply for id 1 came and was dropped: a third request still gets its own answer.
  std::this_thread::sleep_for(100ms);
  auto third = w.request("edit");
  EXPECT_EQ(outcome_text(await_worker_reply(third, 5s)), R"({"n":1,"id":3,"done":true})");
}

TEST(TransportWorker, QueuedKindsRunInArrivalOrderAndTheNewestOfAKindWins) {
  Worker w;
  // The delayed announcement keeps all three requests in the queue, so the replacement happens
  // before anything is written.
  w.make(json::Value{{"ready_delay", 0.3},
                     {"ops", {{"a", {{"delay", 0.1}, {"final", {{"k", "a"}}}}}, {"b", {{"final", {{"k", "b"}}}}}}}});
  auto a1 = w.request("a");
  auto b = w.request("b");
  auto a2 = w.request("a");
  EXPECT_EQ(outcome_text(await_worker_reply(a1, 5s)), "error: demande remplacée");
  EXPECT_EQ(outcome_text(await_worker_reply(b, 5s)), R"({"k":"b","id":2,"done":true})");
  // Numbers are given on arrival, not on writing: the first "a" took 1 and never reached the
  // worker, so the lines start with 2. The newer "a" joins the end of the queue and does not
  // inherit the earlier place.
  EXPECT_EQ(outcome_text(await_worker_reply(a2, 5s)), R"({"k":"a","id":3,"done":true})");
  // b came first in arrival order among those left, then the newest "a".
  EXPECT_EQ(w.lines(), (std::vector<std::string>{R"({"op":"b","id":2})", R"({"op":"a","id":3})"}));
}

TEST(TransportWorker, ErrorTextWinsOverCancelledAndPairsAreDiscarded) {
  Worker w;
  const json::Value pair{{"pair", 0}, {"connection", {{"from", {0, 0}}, {"to", {1, 1}}, {"steps", json::Value::array()},
                                                      {"total_kamas", 0}, {"total_time_s", 1.0}}}};
  // Two readable pairs precede the final line, which carries both an error and the cancelled mark.
  // The outcome must be the error text, with neither pair taken for the answer.
  w.make(json::Value{{"ops", {{"t", {{"pairs", {pair, pair}}, {"final", {{"error", "pas de chemin"}, {"cancelled", true}}}}}}}});
  auto rx = w.request("t");
  EXPECT_EQ(outcome_text(await_worker_reply(rx, 5s)), "error: pas de chemin");
}

TEST(TransportWorker, AQueuedRequestIsTimedFromItsWriteOnly) {
  Worker w;
  w.make(json::Value{{"ops", {{"slow", {{"delay", 1.5}, {"final", json::Value::object()}}}, {"fast", {{"final", json::Value::object()}}}}}});
  spawn_transport_worker(*w.manager, nullptr);
  ASSERT_TRUE(w.wait_ready());
  auto slow = w.request("slow");
  auto fast = w.request("fast");  // queued behind "slow" for about 1.5 s
  // "slow" holds the worker for 1.5 s while this wait allows 1 s. Counted from the request it
  // would time out; counted from the write, "fast" has the full second for itself.
  EXPECT_EQ(outcome_text(await_worker_reply(fast, 1000ms)), R"({"id":2,"done":true})");
  // This reply came before the one awaited above and was kept in its receiver until asked for.
  EXPECT_EQ(outcome_text(await_worker_reply(slow, 5s)), R"({"id":1,"done":true})");
}

TEST(TransportWorker, DeadlineKillOnlyHitsTheRequestInFlight) {
  Worker w;
  w.make(json::Value{{"ops", {{"quick", {{"final", json::Value::object()}}}, {"hang", {{"silent", true}}}}}});
  auto done = w.request("quick");
  EXPECT_EQ(outcome_text(await_worker_reply(done, 5s)), R"({"id":1,"done":true})");
  // A deadline may fire just after the reply has arrived. The id no longer matches the request in
  // flight, so the worker lives on, which the single start below confirms.
  kill_worker_after_deadline(*w.manager, done.id, 60);  // finished: nothing is killed
  auto again = w.request("quick");
  EXPECT_EQ(outcome_text(await_worker_reply(again, 5s)), R"({"id":2,"done":true})");
  EXPECT_EQ(w.root.starts("transport-worker"), 1);

  auto hang = w.request("hang");
  // Timing out does not use up the receiver: the same one is awaited again after the kill and then
  // reports the lost worker.
  EXPECT_EQ(outcome_text(await_worker_reply(hang, 200ms)), "timed out");
  // The 60 shows up in the log line as the exceeded deadline; the wait in this test was only 200
  // ms.
  kill_worker_after_deadline(*w.manager, hang.id, 60);
  EXPECT_EQ(outcome_text(await_worker_reply(hang, 200ms)), "disconnected");
  EXPECT_TRUE(w.stderr_lines.contains("[transport-worker] échéance de 60 s dépassée — ouvrier tué"));
  // The next request starts a fresh worker.
  auto fresh = w.request("quick");
  // Numbering goes on across workers: two quick requests and the hanging one used 1 to 3, so the
  // new worker's first request is 4.
  EXPECT_EQ(outcome_text(await_worker_reply(fresh, 5s)), R"({"id":4,"done":true})");
  EXPECT_EQ(w.root.starts("transport-worker"), 2);
}

TEST(TransportWorker, NeverReadyIsKilledAndThreeKillsDisableIt) {
  Worker w;
  w.timings.transport_worker_ready = 1000ms;
  w.make(json::Value{{"ready", false}, {"stderr", {"chargement..."}}});
  // Each round starts a worker that never announces itself, is killed after one second and takes
  // its waiting request down with it. The third kill reaches the limit.
  for (int i = 0; i < 3; ++i) {
    auto rx = w.request("t");
    EXPECT_EQ(outcome_text(await_worker_reply(rx, 10s)), "disconnected") << i;
  }
  auto refused = transport_worker_request(*w.manager, nullptr, "t", json::Value::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ouvrier de tracés indisponible");
  // Still three: the refused request did not start a fourth worker.
  EXPECT_EQ(w.root.starts("transport-worker"), 3);
  const auto lines = w.stderr_lines.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[transport-worker] pas de ready sous 1 s — tué"), 3);
  // The stderr tail is logged as one entry with its line breaks, once for each kill, so the whole
  // text is matched exactly.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[transport-worker] fin de stderr Python :\nchargement...\n"), 3);
}

TEST(TransportWorker, AReadyAnnouncementResetsTheFailureCount) {
  Worker w;
  w.timings.transport_worker_ready = 1000ms;
  w.timings.transport_worker_idle = 200ms;
  const json::Value never{{"ready", false}};
  // "runs" describes the starts one by one: two silent, one working, two silent. The sixth start
  // lies past the list and answers as well.
  w.make(json::Value{{"ops", {{"t", {{"final", json::Value::object()}}}}},
                     {"runs", {never, never, json::Value::object(), never, never}}});
  auto expect = [&](const char* outcome) {
    auto rx = w.request("t");
    EXPECT_EQ(outcome_text(await_worker_reply(rx, 10s)), outcome);
  };
  expect("disconnected");
  expect("disconnected");
  expect(R"({"id":3,"done":true})");  // ready: the count starts again
  // The working worker has to be gone before the next request, or that request would reach it
  // instead of starting run four. The short idle limit brings this stop about, and as a requested
  // one it is not a failure.
  ASSERT_TRUE(eventually([&] { return w.stderr_lines.contains("[transport-worker] sortie exit code: 0 (arrêt demandé: true)"); }));
  // Without the reset this would be the third failure in all, and the requests after it would be
  // refused.
  expect("disconnected");
  expect("disconnected");
  expect(R"({"id":6,"done":true})");  // two in a row only: still available
}

TEST(TransportWorker, UnexpectedExitsAreReportedAndCounted) {
  Worker w;
  w.make(json::Value{{"stderr", {"boom"}}, {"exit_at_start", 3}});
  for (int i = 0; i < 3; ++i) {
    auto rx = w.request("t");
    EXPECT_EQ(outcome_text(await_worker_reply(rx, 10s)), "disconnected");
    // Each exit produces two log entries, the status and the stderr tail. Waiting for both makes
    // sure that the exit has been handled before the next request asks for a worker.
    ASSERT_TRUE(eventually([&] { return w.stderr_lines.lines().size() >= static_cast<std::size_t>(2 * (i + 1)); }));
  }
  ASSERT_TRUE(eventually([&] {
    return w.stderr_lines.contains("[transport-worker] indisponible pour la session après 3 sorties inattendues");
  }));
  const auto lines = w.stderr_lines.lines();
  // The status comes before the stderr tail, and "false" marks an exit that nobody had asked for.
  EXPECT_EQ(lines[0], "[transport-worker] sortie exit code: 3 (arrêt demandé: false)");
  EXPECT_EQ(lines[1], "[transport-worker] fin de stderr Python :\nboom\n");
  EXPECT_EQ(transport_worker_request(*w.manager, nullptr, "t", json::Value::object()).error(),
            "ouvrier de tracés indisponible");
}

TEST(TransportWorker, IdleStopAndShutdown) {
  Worker w;
  w.timings.transport_worker_idle = 300ms;
  w.make(json::Value{{"ops", {{"t", {{"final", json::Value::object()}}}}}});
  auto rx = w.request("t");
  EXPECT_EQ(outcome_text(await_worker_reply(rx, 5s)), R"({"id":1,"done":true})");
  ASSERT_TRUE(eventually([&] { return w.stderr_lines.contains("[transport-worker] sortie exit code: 0 (arrêt demandé: true)"); }));
  // 300 ms is printed in seconds with its fraction, unlike whole values, which appear as "1 s".
  EXPECT_TRUE(w.stderr_lines.contains("[transport-worker] inactif depuis 0.3 s — arrêt"));
  EXPECT_EQ(w.lines().back(), R"({"op":"stop"})");
  // The next request starts a new worker.
  auto again = w.request("t");
  EXPECT_EQ(outcome_text(await_worker_reply(again, 5s)), R"({"id":2,"done":true})");
  EXPECT_EQ(w.root.starts("transport-worker"), 2);

  // Shut down explicitly while the second worker may still run. The fixture's destructor does it
  // once more, so a repeated shutdown has to be harmless.
  shutdown_transport_worker(*w.manager);
  EXPECT_EQ(w.lines().back(), R"({"op":"stop"})");
  EXPECT_EQ(transport_worker_request(*w.manager, nullptr, "t", json::Value::object()).error(),
            "ouvrier de tracés indisponible");
  // Refusal after shutdown must come before any start, so the number stays at two.
  EXPECT_EQ(w.root.starts("transport-worker"), 2);
}

TEST(TransportWorker, AWorkerIgnoringItsStopIsKilledUncounted) {
  Worker w;
  w.timings.transport_worker_idle = 200ms;
  w.timings.transport_worker_stop_kill = 200ms;
  // The worker answers requests but takes no notice of its stop line, so only the 200 ms limit
  // after the stop can end it.
  w.make(json::Value{{"ignore_stop", true}, {"ops", {{"t", {{"final", json::Value::object()}}}}}});
  auto rx = w.request("t");
  EXPECT_EQ(outcome_text(await_worker_reply(rx, 5s)), R"({"id":1,"done":true})");
  ASSERT_TRUE(eventually([&] { return w.stderr_lines.contains("[transport-worker] pas de sortie 0.2 s après stop — tué"); }));
  auto again = w.request("t");  // not disabled, not counted
  EXPECT_EQ(outcome_text(await_worker_reply(again, 5s)), R"({"id":2,"done":true})");
}

TEST(TransportWorker, AnOverlongReplyTearsTheWorkerDown) {
  Worker w;
  // One byte beyond the limit is enough. Such a line cannot be matched to a request, so the whole
  // worker is given up and the waiting request ends as disconnected.
  w.make(json::Value{{"ops", {{"big", {{"big_line", kMaxWorkerReplyLine + 1}}}}}});
  auto rx = w.request("big");
  EXPECT_EQ(outcome_text(await_worker_reply(rx, 20s)), "disconnected");
  EXPECT_TRUE(w.stderr_lines.contains("[transport-worker] réponse de plus de 64 Mio — ouvrier tué"));
}

TEST(HelperLines, OverlongLinesAreDroppedOrStopTheReading) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  proc::Fd read_end(fds[0]), write_end(fds[1]);
  // Written in full before anyone reads, on a single thread. That works because the text is far
  // smaller than a pipe's buffer; a much longer one would block here.
  proc::write_all(write_end, "short\r\n" + std::string(50, 'x') + "\nafter\ntail");
  // Closing the writing end gives the reader its end of file. Without it the reading would wait
  // forever after "tail", which has no line break of its own.
  write_end.reset();
  std::vector<std::string> lines;
  int oversize = 0;
  // With a limit of 10, "short" arrives without its carriage return, the run of 50 characters is
  // reported once and dropped, and Continue resumes at "after". The unterminated "tail" is still
  // delivered at the end.
  read_bounded_lines(
      read_end, 10,
      [&](std::string_view l) {
        lines.emplace_back(l);
        return LineVerdict::Continue;
      },
      [&] {
        ++oversize;
        return LineVerdict::Continue;
      });
  EXPECT_EQ(lines, (std::vector<std::string>{"short", "after", "tail"}));
  EXPECT_EQ(oversize, 1);
  EXPECT_EQ(exit_status_text(proc::ExitStatus::by_signal(9)), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text(proc::ExitStatus::exit_code(3)), "exit code: 3");
}

}  // namespace
}  // namespace pm::bot
