// A one-shot computation's capture: run_bot_computation on a child that prints 16 MiB of log
// lines and then its answer, beside proc::read_to_end of the same child's pipe; and
// last_json_line on that output. Compare the first pair's time per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bot/computation.hpp"
#include "bot/json_lines.hpp"
#include "core/proc/proc.hpp"

namespace {

// All three benchmarks work on the same text, 16,384 lines of 1,024 bytes followed by one JSON
// line. The two that start python3 share the script that bot_folder writes on first use, so both
// times include the interpreter's start. The third builds the text in memory beforehand and times
// only the search for the JSON line.
constexpr const char* kScript =
    "import sys\n"
    "line = 'x' * 1023 + '\\n'\n"
    "sys.stdout.write(line * 16384)\n"
    "sys.stdout.write('{\"ok\": true}\\n')\n";

// <tmp>/pellmora-bench-XXXXXX/bot/main.py
const std::string& bot_folder() {
  static const std::string folder = [] {
    std::string base = (std::filesystem::temp_directory_path() / "pellmora-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside base itself, so the paths below use the real name. On
    // failure the folder is an empty string.
    if (!::mkdtemp(base.data())) return std::string();
    const auto bot = std::filesystem::path(base) / "bot";
    std::filesystem::create_directories(bot);
    std::ofstream(bot / "main.py") << kScript;
    return bot.string();
  }();
  return folder;
}

void BM_RunBotComputation16MiB(benchmark::State& state) {
  const pm::bot::BotChild child{bot_folder(), "python3", std::filesystem::path(bot_folder()).parent_path()};
  for (auto _ : state) {
    auto r = pm::bot::run_bot_computation(child, {"--compute-dungeon-readiness"}, "dungeon readiness",
                                          pm::bot::OneShotLimits::defaults());
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // 16 << 20 is 16,777,216 bytes, exactly 16,384 x 1,024; the 13 bytes of the answer line are left
  // out.
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_RunBotComputation16MiB)->Unit(benchmark::kMillisecond);

void BM_ReadToEndSameChild(benchmark::State& state) {
  for (auto _ : state) {
    pm::proc::Command c("python3");
    c.args({bot_folder() + "/main.py"});
    c.std_in(pm::proc::Stdio::Null).std_out(pm::proc::Stdio::Pipe).std_err(pm::proc::Stdio::Null);
    auto child = pm::proc::spawn(c);
    // The pipe is drained before wait(): a child with more output than the pipe holds would block
    // in its write and never exit.
    benchmark::DoNotOptimize(pm::proc::read_to_end(child.stdout_pipe()));
    child.wait();
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_ReadToEndSameChild)->Unit(benchmark::kMillisecond);

void BM_LastJsonLine16MiB(benchmark::State& state) {
  std::string out;
  for (int i = 0; i < 16384; ++i) out += std::string(1023, 'x') + "\n";
  out += "{\"ok\": true}\n";
  for (auto _ : state) benchmark::DoNotOptimize(pm::bot::last_json_line(out));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_LastJsonLine16MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
