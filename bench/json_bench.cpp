// Parsing JSON text and reading a record from it, and the way back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"

namespace {

// Times reading a Route from JSON text and writing it back, for 1, 100 and 10,000 steps.
// route_text builds the input, and the RecordOf specialisations tie JSON names to the fields of
// Step and Route. They must stay above the benchmarks, since a specialisation has to be declared
// before its first use.
struct Step {
  std::int32_t x = 0, y = 0;
};
struct Route {
  std::string name;
  std::uint32_t loops = 1;
  std::optional<bool> fast;
  std::vector<std::string> tags;
  std::vector<Step> steps;
};

// Two steps end in "steps":[{"x":0,"y":-1},{"x":1,"y":-1}]. The member "unused" has no entry in
// Route's table, so reading also has to deal with a name it doesn't know.
std::string route_text(int steps) {
  std::string s = R"({"name":"route","loops":3,"fast":true,"tags":["a","b","c"],"unused":{"x":[1,2]},"steps":[)";
  for (int i = 0; i < steps; ++i) s += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(i) + R"(,"y":-1})";
  return s + "]}";
}

}  // namespace

template <>
struct pm::json::RecordOf<Step> {
  static const auto& table() {
    // Built on the first call and kept, so the loops don't pay for building it again.
    static const auto t = Record<Step>("Step").required("x", &Step::x).required("y", &Step::y);
    return t;
  }
};
template <>
struct pm::json::RecordOf<Route> {
  static const auto& table() {
    static const auto t = Record<Route>("Route")
                              .required("name", &Route::name)
                              .with_default("loops", &Route::loops, 1)
                              .optional("fast", &Route::fast)
                              .required("tags", &Route::tags)
                              .required("steps", &Route::steps);
    return t;
  }
};

static void BM_ParseAndReadRecord(benchmark::State& state) {
  const std::string text = route_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto route = pm::json::read<Route>(pm::json::parse(text, {.duplicates = pm::json::Duplicates::Keep}));
    benchmark::DoNotOptimize(route);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadRecord)->Arg(1)->Arg(100)->Arg(10000);

static void BM_WriteRecordCompact(benchmark::State& state) {
  // Read once before the loop, so only writing is timed.
  const Route route = pm::json::read<Route>(pm::json::parse(route_text(static_cast<int>(state.range(0)))));
  for (auto _ : state) {
    auto text = pm::json::to_compact(pm::json::write(route));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteRecordCompact)->Arg(1)->Arg(100)->Arg(10000);
