// The Worker route: arguments read on a worker, the body run as a blocking job that answers, so
// blocked jobs never hold up the workers; a job that throws is answered.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>

#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "core/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

// The function-local static is built on the first call and then shared by both tests, so the
// folder outlives each application built on it.
const test::TempDir& data_root() {
  static const test::TempDir dir;
  return dir;
}

// The promise sits in a shared_ptr because the responder's callback holds it after this function
// has returned. EXPECT_TRUE only records a refused dispatch, and the future is handed back either
// way.
std::future<shell::Answer> start(const CommandTable& table, const shell::AppHandle& app, const std::string& name,
                                 json::Value payload = json::Value::object()) {
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(invoke_handler({name, std::move(payload),
                              shell::Responder([promise](shell::Answer a) { promise->set_value(std::move(a)); }), app},
                             table));
  return future;
}

TEST(WorkerRoute, BlockedJobsLeaveTheWorkersFree) {
  auto app = build_headless_app({.data_root = data_root().path()});
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into every job, so one set_value later releases them all
  // together.
  std::shared_future<void> released = release->get_future().share();
  auto started = std::make_shared<std::atomic<int>>(0);
  CommandTable table;
  table.worker("blocked_job", [released, started](Call& c) {
    const auto id = c.arg<std::int64_t>("id");
    return job([released, started, id] {
      started->fetch_add(1);
      released.wait();
      return id;
    });
  });
  table.async("quick", [](Call&) { return 7; });
  // One blocked job per worker is just enough: if the bodies ran on the workers, none would be
  // left to answer "quick".
  const std::size_t workers = runtime::runtime().worker_count();
  std::vector<std::future<shell::Answer>> blocked;
  for (std::size_t i = 0; i < workers; ++i)
    blocked.push_back(start(table, app, "blocked_job", {{"id", static_cast<std::int64_t>(i)}}));
  // Every worker would be taken if the jobs ran there; an async command is still answered.
  auto quick = start(table, app, "quick");
  // The bounded wait turns starvation into a failure instead of a hang. If the assertion returns
  // early, destroying the promise makes the shared future ready, so the waiting jobs still end.
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(quick.get().json, "7");
  release->set_value();
  // Each job returns its own id, so with 4 workers the answers are "0" to "3", which ties every
  // answer to its call.
  for (std::size_t i = 0; i < workers; ++i) EXPECT_EQ(blocked[i].get().json, std::to_string(i));
  EXPECT_EQ(started->load(), static_cast<int>(workers));
}

TEST(WorkerRoute, ArgumentErrorsAndFailuresOfTheJob) {
  auto app = build_headless_app({.data_root = data_root().path()});
  auto ran = std::make_shared<std::atomic<bool>>(false);
  CommandTable table;
  table.worker("throwing_job", [](Call&) { return job([]() -> int { throw std::runtime_error("boom"); }); });
  // This command can fail at three points: reading an argument, refusing before a job exists, and
  // inside the job. `ran` tells the last from the first two.
  table.worker("refusing_stage", [ran](Call& c) -> Result<Job> {
    (void)c.arg<std::int64_t>("n");
    // "n" is read first, so the 1.5 case reports `n` although "fail" is missing from its payload.
    if (c.arg<bool>("fail")) return fail("❌ Erreur connexion topology.db: unable to open database file");
    return job([ran] {
      ran->store(true);
      return Result<int>(fail("❌ du corps"));
    });
  });
  EXPECT_EQ(start(table, app, "throwing_job").get().error_text(), "❌ throwing_job a échoué : boom");
  EXPECT_EQ(start(table, app, "refusing_stage", {{"n", 1.5}}).get().error_text(),
            "invalid args `n` for command `refusing_stage`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(start(table, app, "refusing_stage", {{"n", 1}, {"fail", true}}).get().error_text(),
            "❌ Erreur connexion topology.db: unable to open database file");
  // This check has to come before the next call, whose job sets the flag.
  EXPECT_FALSE(ran->load());
  EXPECT_EQ(start(table, app, "refusing_stage", {{"n", 1}, {"fail", false}}).get().error_text(), "❌ du corps");
  EXPECT_TRUE(ran->load());
}

}  // namespace
}  // namespace pm::app
