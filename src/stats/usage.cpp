// How many of the account's runs each route source file had, most used first.
#include "stats/queries.hpp"

namespace pm::stats {

// With no database to open, the answer is an empty array, not an error.
Result<json::Value> sequence_usage_counts(const StatsCall& call) {
  json::Value counts = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return counts;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "usage séquences";
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  // Runs without a source file are left out. Files with equal counts come in no defined order.
  const std::string sql = "SELECT source_file, COUNT(*) as run_count\nFROM sessions\nWHERE source_file IS NOT NULL AND " +
                          account_filter("user_id", 1, owner) + "\nGROUP BY source_file\nORDER BY run_count DESC";
  // Rows are appended as they are read, so the array keeps the query's order; a failed read
  // discards the partial array.
  auto read = read_rows(db, sql, {account_param(call.user_id)}, kWhat, [&](const Row& r) {
    json::Value o = json::Value::object();
    o["source_file"] = r.text(0);
    o["run_count"] = r.integer(1);
    counts.push_back(std::move(o));
  });
  if (!read) return fail(read.error());
  return counts;
}

}  // namespace pm::stats
