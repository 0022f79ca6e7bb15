#pragma once
// Every figure is measured twice in the same run: our code ("<figure>/ours") and the bare
// library doing the same work ("<figure>/baseline"). scripts/bench.sh pairs them by name and
// prints the ratio, which is the result; absolute times on a shared machine say little.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace pm::bench {

template <class Ours, class Baseline>
void register_pair(const std::string& figure, Ours ours, Baseline baseline, bool real_time = false) {
  auto* a = benchmark::RegisterBenchmark((figure + "/ours").c_str(), std::move(ours));
  auto* b = benchmark::RegisterBenchmark((figure + "/baseline").c_str(), std::move(baseline));
  if (real_time) {
    a->UseRealTime();
    b->UseRealTime();
  }
}

}  // namespace pm::bench
