// The merge of a generated realistic snapshot (500,000 maps, 2,500,000 edges, the whole combat
// catalog of the generator, the six snapshot-only tables and default sequences) into a
// topology.db of the same size with user tables, next to a bare ATTACH with one DELETE and one
// INSERT … SELECT * per reference table in one transaction on the same files. Each iteration
// starts from a fresh copy of the local file. The row prints both times and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "refdata/schema_fingerprint.hpp"
#include "refdata/snapshot_merge.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "support/fixtures/route_tables.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = pm::test::fixtures;
using Clock = std::chrono::steady_clock;

struct Files {
  fs::path dir, snapshot, local, work;
};

const Files& files() {
  static const Files f = [] {
    Files out;
    out.dir = fs::temp_directory_path() / ("pellmora-merge-bench-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.snapshot = out.dir / "snapshot.db";
    out.local = out.dir / "local.db";
    out.work = out.dir / "topology.db";
    fx::generated_topology(out.snapshot, {.maps = 500'000, .edges = 2'500'000, .seed = 7, .snapshot = true});
    fx::generated_topology(out.local, {.maps = 500'000, .edges = 2'500'000, .snapshot = true});
    auto db = pm::sql::Database::open(out.local, {pm::sql::OpenMode::ReadWrite});
    db.exec("DROP TABLE sequences; DROP TABLE sequence_steps");
    for (const auto& t : {fx::kRouteCircuits, fx::kRouteCircuitItems, fx::kRouteSequences, fx::kRouteSequenceSteps})
      db.exec(t);
    db.exec("INSERT INTO circuits (circuit_id, name) VALUES ('c1', 'Tour')");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(files().dir, ignored);
    });
    return out;
  }();
  return f;
}

void fresh_copy(const Files& f) {
  for (const char* side : {"", "-wal", "-shm"}) fs::remove(f.work.string() + side);
  fs::copy_file(f.local, f.work);
}

void bare_merge(const Files& f) {
  sqlite3* db = nullptr;
  sqlite3_open(f.work.c_str(), &db);
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error(message);
    }
  };
  exec("PRAGMA foreign_keys = OFF; ATTACH DATABASE '" + f.snapshot.string() + "' AS src; BEGIN IMMEDIATE");
  for (std::string_view t : pm::refdata::kReferenceTables) {
    const std::string name(t);
    exec("DELETE FROM main." + name + "; INSERT INTO main." + name + " SELECT * FROM src." + name);
  }
  exec("COMMIT; DETACH DATABASE src");
  sqlite3_close(db);
}

void BM_ReferenceMerge(benchmark::State& state) {
  const Files& f = files();
  double ours_s = 0, bare_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy(f);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto merged = pm::refdata::merge_reference_snapshot(f.snapshot, f.work);
    auto t1 = Clock::now();
    if (!merged) {
      state.SkipWithError(merged.error().c_str());
      break;
    }
    state.PauseTiming();
    fresh_copy(f);
    state.ResumeTiming();
    auto t2 = Clock::now();
    bare_merge(f);
    auto t3 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours_s / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  state.counters["ratio"] = ours_s / bare_s;
}
BENCHMARK(BM_ReferenceMerge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
