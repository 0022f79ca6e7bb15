/*
 * Gives the route store tests one fixture and a way to compare results as text. A test fills the
 * file at path, calls the code through connections from open(), then reads back with column() or
 * dump(). The clock stands still until a test advances it, so ids and time stamps can be written
 * out exactly.
 */
#pragma once
// A topology.db in a temporary folder, connections as the commands open them, a hand-driven
// clock and the dump that proves a failed write changed nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json/write.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "data/topology_db.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::route_store::test_support {

using namespace std::chrono;

// 2024-05-02T09:30:00 UTC.
inline time::WallTime may_second() { return time::WallTime{sys_days{year{2024} / 5 / 2}.time_since_epoch() + 9h + 30min}; }

class RouteDb : public testing::Test {
 protected:
  pm::test::TempDir dir;
  std::filesystem::path path = dir / "topology.db";
  time::ManualClock clock{may_second()};

  sql::Database open(milliseconds busy = milliseconds{5000}) {
    time::Timings t;
    t.topology_busy_timeout = busy;
    auto db = data::open_topology_db(path, t);
    if (!db) ADD_FAILURE() << db.error();
    return std::move(*db);
  }
  std::string dump() {
    // A separate read-only connection sees only committed data, so another connection's open
    // transaction does not show here.
    auto db = sql::Database::open(path, {sql::OpenMode::ReadOnly});
    return pm::test::schema_and_rows(db);
  }
  std::vector<std::string> column(const std::string& sql) { return pm::test::first_column(path, sql); }
};

template <class T>
std::string text_of(const Result<T>& r) {
  // Errors get a prefix, so a failure cannot pass for the answer "ok".
  if (!r) return "error " + r.error();
  if constexpr (std::is_same_v<T, json::Value>) return json::to_compact(*r);
  else return "ok";
}

inline std::string text_of(const Result<void>& r) { return r ? "ok" : "error " + r.error(); }

}  // namespace pm::route_store::test_support
