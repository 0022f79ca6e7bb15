// Cost of starting a contained child: spawn + wait, and a full capture.
#include <benchmark/benchmark.h>

#include "core/proc/proc.hpp"

namespace {

void BM_SpawnWaitTrue(benchmark::State& state) {
  pm::proc::Command command("/bin/true");
  for (auto _ : state) {
    pm::proc::Child child = pm::proc::spawn(command);
    benchmark::DoNotOptimize(child.wait());
  }
}
BENCHMARK(BM_SpawnWaitTrue)->UseRealTime();

void BM_RunCaptureEcho(benchmark::State& state) {
  pm::proc::Command command("/bin/echo");
  command.arg("hello");
  for (auto _ : state) {
    auto result = pm::proc::run_capture(command);
    benchmark::DoNotOptimize(result.out);
  }
}
BENCHMARK(BM_RunCaptureEcho)->UseRealTime();

}  // namespace
