// The transport worker's reply reader: parse_worker_reply on pair lines beside a bare
// json::parse of the same lines, and the line reader fed by a child over a pipe beside a plain
// read of the same bytes. Compare each pair's time per iteration.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bot/helper_process.hpp"
#include "bot/transport_worker.hpp"
#include "core/json/parse.hpp"
#include "core/proc/proc.hpp"

namespace {

constexpr int kLines = 100'000;

std::string pair_line(int i) {
  return fmt::format(R"({{"id":7,"pair":{},"connection":{{"from":[{},-3],"to":[4,{}],"steps":[{{"from":[1,2],"to":[3,4],"type":"walk","cost_kamas":12,"cost_time_s":1.5}}],"total_kamas":{},"total_time_s":12.5}}}})",
                     i, i % 40, i % 17, i * 3);
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kLines; ++i) v.push_back(pair_line(i));
    return v;
  }();
  return all;
}

void BM_ParseWorkerReply(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& l : lines()) benchmark::DoNotOptimize(pm::bot::parse_worker_reply(l));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseWorkerReply)->Unit(benchmark::kMillisecond);

void BM_BareJsonParse(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& l : lines()) benchmark::DoNotOptimize(pm::json::parse(l));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);

// A child that writes the pair lines, as the fake worker would.
pm::proc::Child writer() {
  pm::proc::Command c("python3");
  c.args({"-c", "import sys\nline = sys.argv[1] + '\\n'\nsys.stdout.write(line * " + std::to_string(kLines) + ")",
          pair_line(1)});
  c.std_in(pm::proc::Stdio::Null).std_out(pm::proc::Stdio::Pipe).std_err(pm::proc::Stdio::Null);
  return pm::proc::spawn(c);
}

void BM_WorkerReaderOverPipe(benchmark::State& state) {
  for (auto _ : state) {
    auto child = writer();
    std::size_t n = 0;
    pm::bot::read_bounded_lines(
        child.stdout_pipe(), pm::bot::kMaxWorkerReplyLine,
        [&](std::string_view l) {
          n += pm::bot::parse_worker_reply(l).kind == pm::bot::TransportWorkerReply::Kind::Pair;
          return pm::bot::LineVerdict::Continue;
        },
        [] { return pm::bot::LineVerdict::Stop; });
    child.wait();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WorkerReaderOverPipe)->Unit(benchmark::kMillisecond);

void BM_PlainReadOverPipe(benchmark::State& state) {
  for (auto _ : state) {
    auto child = writer();
    benchmark::DoNotOptimize(pm::proc::read_to_end(child.stdout_pipe()));
    child.wait();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainReadOverPipe)->Unit(benchmark::kMillisecond);

}  // namespace
