// Peak memory of a crash report whose source does not compress: our encryption stops once the
// xz stream passes the payload limit; the baseline is bare liblzma compressing the same stream
// into memory up to the same size. "peak_MiB" is the process's peak resident size during the
// run (reset before each), "source_MiB" how much of the source was read.
#include <lzma.h>

#include <fstream>
#include <string>

#include "pairs.hpp"
#include "support/noise_source.hpp"
#include "system/report_crypto.hpp"

namespace pm::bench {
namespace {

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The built-in public keys do the wrapping (no private half is needed here).
const system::ReportKeys& bench_keys() { return system::built_in_report_keys(); }

void ours(benchmark::State& state) {
  const auto keys = bench_keys();
  for (auto _ : state) {
    reset_peak();
    test::NoiseSource noise;
    auto r = system::encrypt_report_payload(keys, noise);
    benchmark::DoNotOptimize(r);
    state.counters["peak_MiB"] = peak_mib();
    state.counters["source_MiB"] = static_cast<double>(noise.taken) / (1 << 20);
  }
}

void baseline(benchmark::State& state) {
  for (auto _ : state) {
    reset_peak();
    test::NoiseSource noise;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC64) != LZMA_OK) state.SkipWithError("xz encoder");
    std::string out;
    char in[8192];
    char chunk[65536];
    const std::uint64_t limit = system::kMaxEncryptedPayload - system::kGcmTagSize;
    while (out.size() <= limit) {
      (void)noise.read(in, sizeof in);
      s.next_in = reinterpret_cast<const uint8_t*>(in);
      s.avail_in = sizeof in;
      while (s.avail_in > 0) {
        s.next_out = reinterpret_cast<uint8_t*>(chunk);
        s.avail_out = sizeof chunk;
        if (lzma_code(&s, LZMA_RUN) != LZMA_OK) {
          state.SkipWithError("xz encoder");
          lzma_end(&s);
          return;
        }
        out.append(chunk, sizeof chunk - s.avail_out);
      }
    }
    lzma_end(&s);
    benchmark::DoNotOptimize(out);
    state.counters["peak_MiB"] = peak_mib();
    state.counters["source_MiB"] = static_cast<double>(noise.taken) / (1 << 20);
  }
}

[[maybe_unused]] const bool registered = [] {
  // One pass each: a pass compresses about 95 MiB.
  benchmark::RegisterBenchmark("report:incompressible_past_limit/ours", ours)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("report:incompressible_past_limit/baseline", baseline)->Iterations(1)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace pm::bench
