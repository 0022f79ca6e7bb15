// The worker route: arguments read on a worker, the body run on the blocking pool.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "core/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

shell::Answer call(const CommandTable& table, const std::string& name, json::Value payload, const shell::AppHandle& app) {
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(invoke_handler({name, std::move(payload), shell::Responder([promise](shell::Answer a) { promise->set_value(std::move(a)); }), app},
                             table));
  return future.get();
}

TEST(WorkerRoute, AnswersArgumentErrorsFailuresAndKeepsWorkersFree) {
  test::TempDir root;
  auto app = build_headless_app({.data_root = root.path()});
  const std::size_t workers = runtime::runtime().worker_count();
  std::latch release(1);
  std::atomic<int> started{0}, bodies{0};
  CommandTable table;
  table.worker("double_it", [&](Call& c) {
    auto v = c.arg<std::int64_t>("v");
    return [v, &bodies] {
      ++bodies;
      return v * 2;
    };
  });
  table.worker("throws", [](Call&) { return []() -> std::int64_t { throw std::runtime_error("boom"); }; });
  table.worker("blocks", [&](Call&) {
    return [&] {
      ++started;
      release.wait();
      return 0;
    };
  });
  table.async("quick", [](Call&) { return 1; });

  EXPECT_EQ(call(table, "double_it", {{"v", 21}}, app).json, "42");
  const auto refused = call(table, "double_it", {{"v", "x"}}, app);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.error_text().starts_with("invalid args `v` for command `double_it`")) << refused.error_text();
  EXPECT_EQ(bodies.load(), 1);
  EXPECT_EQ(call(table, "throws", json::Value::object(), app).error_text(), "❌ throws a échoué : boom");

  // As many blocked bodies as there are workers: an asynchronous command is still answered.
  std::vector<std::future<shell::Answer>> blocked;
  for (std::size_t i = 0; i < workers; ++i)
    blocked.push_back(std::async(std::launch::async, [&] { return call(table, "blocks", json::Value::object(), app); }));
  while (started.load() < static_cast<int>(workers)) std::this_thread::yield();
  EXPECT_EQ(call(table, "quick", json::Value::object(), app).json, "1");
  release.count_down();
  for (auto& f : blocked) EXPECT_EQ(f.get().json, "0");
}

}  // namespace
}  // namespace pm::app
