// Name lookup and the synchronous route of the command dispatcher.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/command_table.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"

namespace {

void BM_LookupHit(benchmark::State& state) {
  const auto& table = pm::app::command_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.find("components_target"));
}
BENCHMARK(BM_LookupHit);

void BM_LookupMissSameLength(benchmark::State& state) {
  const auto& table = pm::app::command_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.find("components_targex"));
}
BENCHMARK(BM_LookupMissSameLength);

void BM_SyncRoundTrip(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "pellmora-bench-root";
  auto app = pm::app::build_headless_app({.data_root = root});
  const pm::json::Value payload = pm::json::Value::parse(R"({"shape":"arrow"})");
  for (auto _ : state) {
    bool answered = false;
    pm::app::invoke_handler({"keep_cursor_visible", payload,
                             pm::shell::Responder([&](pm::shell::Answer) { answered = true; }), app});
    benchmark::DoNotOptimize(answered);
  }
}
BENCHMARK(BM_SyncRoundTrip);

}  // namespace
