// The run history: the account's runs newest first, with their counters, kamas, time
// breakdown, end cause and experience, on sessions tables of every generation.
#include <algorithm>
#include <cmath>

#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kWhat = "sessions";

// A probed select item: the item when the probe prepares, else its fallback.
struct Optional {
  // Each probe ends in LIMIT 0, so it returns no row and only tells whether the statement
  // prepares, that is, whether the table or column it names exists in this database.
  std::string_view probe;
  std::string_view item;
  // Item and fallback must give the same number of columns and kinds the same reader accepts,
  // because write_row reads the result by fixed position.
  std::string_view fallback;
};

// The 0 fallback and the COALESCE serve the same end: write_row reads this position with
// integer(), so neither a missing column nor a stored NULL may reach it as NULL.
constexpr Optional kKamasSpent{"SELECT kamas_spent FROM sessions LIMIT 0", "COALESCE(kamas_spent, 0)", "0"};
constexpr Optional kKamasValue{"SELECT kamas_value FROM sessions LIMIT 0", "COALESCE(kamas_value, 0)", "0"};
// Absence stays visible here: the NULL fallback is read with an opt_ reader, so the answer does
// not pass off an unknown value as a real one.
constexpr Optional kPriceObservedAt{"SELECT price_observed_at FROM sessions LIMIT 0", "price_observed_at", "NULL"};
constexpr Optional kSessionLimit{"SELECT session_limit_s FROM sessions LIMIT 0", "session_limit_s", "NULL"};
// Played time is the duration less the run's pauses, never below zero: 600 s with pauses of 45 and
// 15 gives 540, and pauses adding up to 700 give 0. A run without a duration stays NULL, and one
// without pauses keeps its whole duration, since the inner COALESCE turns the empty sum into 0.0.
constexpr Optional kPlayed{"SELECT 1 FROM session_events LIMIT 0",
                           "CASE WHEN duration_s IS NULL THEN NULL ELSE MAX(0.0, duration_s - COALESCE("
                           "(SELECT SUM(e.duration_s) FROM session_events e "
                           "WHERE e.session_id = sessions.id AND e.event_type = 'pause'), 0.0)) END",
                           "duration_s"};
// One probe covers five columns, so they are read together or replaced together. The fallback
// holds five NULLs to keep the positions after it unchanged.
constexpr Optional kTimes{"SELECT time_harvest_s, time_combat_s, time_travel_s, time_pause_s, time_depot_s FROM "
                          "sessions LIMIT 0",
                          "time_harvest_s, time_combat_s, time_travel_s, time_pause_s, time_depot_s",
                          "NULL, NULL, NULL, NULL, NULL"};
// SUM over no rows is NULL in SQL, so the COALESCE is what gives 0 for a run that used no
// consumables.
constexpr Optional kConsumables{"SELECT 1 FROM session_consumables LIMIT 0",
                                "COALESCE((SELECT SUM(v.value) FROM session_consumables v WHERE v.session_id = "
                                "sessions.id), 0)",
                                "0"};
constexpr Optional kSaleFees{"SELECT 1 FROM session_sales LIMIT 0",
                             "COALESCE((SELECT SUM(f.fee) FROM session_sales f WHERE f.session_id = sessions.id), 0)",
                             "0"};
constexpr Optional kHavresac{"SELECT time_havresac_s FROM sessions LIMIT 0", "time_havresac_s", "NULL"};
constexpr Optional kSale{"SELECT time_sale_s FROM sessions LIMIT 0", "time_sale_s", "NULL"};
constexpr Optional kPrivateMessages{"SELECT private_message_count FROM sessions LIMIT 0", "private_message_count",
                                    "NULL"};
// The CASE has no ELSE, so a run with any status but 'aborted' gives NULL even when an end cause
// is stored.
constexpr Optional kEndCause{"SELECT end_cause FROM sessions LIMIT 0",
                             "CASE WHEN status = 'aborted' THEN end_cause END", "NULL"};

// These three items depend on the combat tables and are picked from the result of
// combat_tables_available, not through an Optional. The loot sums join session_combats because a
// loot row is tied to its run only through its combat.
constexpr std::string_view kCombatKamas =
    "COALESCE((SELECT SUM(c.kamas_gained) FROM session_combats c WHERE c.session_id = sessions.id), 0)";
constexpr std::string_view kLootQuantity =
    "COALESCE((SELECT SUM(l.quantity) FROM session_combat_loot l "
    "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id = sessions.id), 0)";
constexpr std::string_view kLootValue =
    "COALESCE((SELECT SUM(l.kamas) FROM session_combat_loot l "
    "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id = sessions.id), 0)";

// The run's experience. SQLite turns an integer sum past the 64-bit range into a REAL: such a
// run is still listed, with null experience and "experience_overflow": true, as the summary
// counts it; a REAL within the range is a value of the wrong class and leaves the row out.
void write_experience(const Row& r, int i, json::TextWriter& w) {
  w.key("experience_gained");
  try {
    w.value(r.opt_integer(i));
  } catch (const sql::ColumnError&) {
    const auto value = r.opt_number(i);  // throws again for a TEXT or a BLOB
    // As a double the bound is 2^63, just past the largest 64-bit integer. A sum of 1e19 is
    // therefore written as null with the overflow flag, while 12.5 rethrows the column error
    // caught above.
    if (!value || std::abs(*value) < 9.223372036854775807e18) throw;
    w.null();
    w.key("experience_overflow").boolean(true);
  }
}

// Positions 0 to 13 are the columns named in the SELECT; 14 to 33 are the items in the order
// session_history appends them. The keys are not written in position order (loot_value is 21,
// played_s is 20), so adding or moving an item means renumbering every position after it here.
void write_row(const Row& r, json::TextWriter& w) {
  w.begin_object();
  w.key("id").string(r.text_view(0));
  w.key("type").string(r.text_view(1));
  w.key("name").string(r.text_view(2));
  w.key("source_file").value(r.opt_text_view(3));
  w.key("started_at").string(r.text_view(4));
  w.key("ended_at").value(r.opt_text_view(5));
  w.key("duration_s").value(r.opt_number(6));
  w.key("status").string(r.text_view(7));
  w.key("loop_count").integer(r.integer(8));
  w.key("combat_count").integer(r.integer(9));
  w.key("deposit_count").integer(r.integer(10));
  w.key("harvest_count").integer(r.integer(11));
  w.key("maps_visited").integer(r.integer(12));
  w.key("error_count").integer(r.integer(13));
  w.key("kamas_spent").integer(r.integer(14));
  w.key("kamas_value").integer(r.integer(15));
  w.key("price_observed_at").value(r.opt_text_view(16));
  w.key("session_limit_s").value(r.opt_number(17));
  w.key("combat_kamas_won").integer(r.integer(18));
  w.key("loot_quantity").integer(r.integer(19));
  w.key("loot_value").integer(r.integer(21));
  w.key("played_s").value(r.opt_number(20));
  w.key("time_harvest_s").value(r.opt_number(22));
  w.key("time_combat_s").value(r.opt_number(23));
  w.key("time_travel_s").value(r.opt_number(24));
  w.key("time_pause_s").value(r.opt_number(25));
  w.key("time_depot_s").value(r.opt_number(26));
  w.key("time_havresac_s").value(r.opt_number(29));
  w.key("time_sale_s").value(r.opt_number(30));
  w.key("consumables_value").integer(r.integer(27));
  w.key("sale_fees").integer(r.integer(28));
  w.key("private_message_count").value(r.opt_integer(31));
  // Unlike the other optional fields, this key is left out when there is no cause, not written as
  // null.
  if (auto cause = r.opt_text_view(32)) w.key("end_cause").string(*cause);
  write_experience(r, 33, w);
  w.end_object();
}

}  // namespace

Result<json::Text> session_history(const StatsCall& call, const HistoryQuery& query) {
  json::TextWriter rows;
  rows.begin_array();
  // Closes the array and moves the text out of the writer, so it may run only once, as the value
  // being returned.
  auto answer = [&rows]() { return std::move(rows.end_array()).finish(); };
  // With unlimited set, the limit is ignored altogether, so it is not checked either.
  if (query.limit && !query.unlimited)
    if (auto r = check_run_count(*query.limit); !r) return fail(r.error());
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return answer();
  sql::Database& db = **opened;

  Params params;
  std::vector<std::string> conditions;
  // The placeholder number is the size of params just after the push, which ties each condition to
  // its value whichever filters are set. With only a status and a cursor: status is ?1, the
  // account ?2, the cursor ?3 and ?4, and the page limit ?5.
  auto add = [&](std::string_view column, const std::optional<std::string>& value) {
    if (!value) return;
    params.emplace_back(*value);
    conditions.push_back(std::string(column) + " = ?" + std::to_string(params.size()));
  };
  add("source_file", query.source_file);
  add("type", query.session_type);
  add("status", query.status);
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  params.push_back(account_param(call.user_id));
  // This condition is added on every call, so the WHERE clause built below has at least one term.
  conditions.push_back(account_filter("user_id", static_cast<int>(params.size()), owner));
  if (query.cursor) {
    params.emplace_back(query.cursor->started_at);
    params.emplace_back(query.cursor->id);
    // A row value compares started_at first and id only on a tie, matching the ORDER BY. After a
    // cursor of (10:00, "b"), the run (10:00, "a") and all runs before 10:00 follow, while (10:00,
    // "c") belongs to an earlier page.
    conditions.push_back("(started_at, id) < (?" + std::to_string(params.size() - 1) + ", ?" +
                         std::to_string(params.size()) + ")");
  }
  std::string where;
  for (std::size_t i = 0; i < conditions.size(); ++i) where += (i ? " AND " : "") + conditions[i];

  std::vector<std::string> items;
  // Adds one item per call, real or fallback, so the order of the calls below sets the positions
  // write_row reads.
  auto optional = [&](const Optional& o) -> Result<void> {
    auto present = probe_columns(db, o.probe);
    if (!present) return query_error(kWhat, present.error());
    items.emplace_back(*present ? o.item : o.fallback);
    return {};
  };
  for (const Optional* o : {&kKamasSpent, &kKamasValue, &kPriceObservedAt, &kSessionLimit})
    if (auto r = optional(*o); !r) return fail(r.error());
  PM_STATS_PROBE(tables, combat_tables_available(db), kWhat);
  items.emplace_back(tables.combats ? kCombatKamas : "0");
  items.emplace_back(tables.loot ? kLootQuantity : "0");
  // Played time sits between the two loot items: it takes position 20 and the loot value 21.
  if (auto r = optional(kPlayed); !r) return fail(r.error());
  items.emplace_back(tables.loot ? kLootValue : "0");
  for (const Optional* o : {&kTimes, &kConsumables, &kSaleFees, &kHavresac, &kSale, &kPrivateMessages, &kEndCause})
    if (auto r = optional(*o); !r) return fail(r.error());
  if (tables.combats) {
    PM_STATS_PROBE(experience, session_experience_expr(db, true), kWhat);
    // One combat with unknown experience makes the run's total NULL, so that a partial sum is not
    // shown as the whole.
    items.push_back(
        "(CASE WHEN EXISTS (SELECT 1 FROM session_combats c WHERE c.session_id = sessions.id AND c.experience_gained "
        "IS NULL) THEN NULL ELSE " +
        experience + " END)");
  } else {
    items.emplace_back("NULL");
  }

  std::string sql =
      "SELECT id, type, name, source_file, started_at, ended_at, duration_s, status,\n"
      "loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count";
  for (const auto& item : items) sql += ", " + item;
  sql += "\nFROM sessions WHERE " + where;
  // id orders runs of one start time, so that a page ends at one place and the next one starts there.
  sql += " ORDER BY started_at DESC, id DESC";
  // The unlimited form reads one run past the largest page, to know when it does not fit.
  const Params filter_params = params;
  params.emplace_back(query.unlimited ? static_cast<std::int64_t>(kMaxRunsPerCall) + 1
                                      : static_cast<std::int64_t>(query.limit.value_or(kDefaultHistoryPage)));
  sql += " LIMIT ?" + std::to_string(params.size());

  std::size_t scanned = 0;
  auto read = write_rows(db, sql, params, kWhat, rows, [&](const Row& r, json::TextWriter& w) {
    // The count goes up before the row is written, so a run left out for a bad value still counts
    // towards the limit. In the unlimited form the extra run is counted but not written.
    if (++scanned <= kMaxRunsPerCall || !query.unlimited) write_row(r, w);
  });
  if (!read) return fail(read.error());
  if (scanned > kMaxRunsPerCall && query.unlimited) {
    // Counts with the same conditions, cursor included. filter_params was copied before the LIMIT
    // value was added, because this statement has no placeholder for it.
    auto count = read_single_integer(db, "SELECT COUNT(*) FROM sessions WHERE " + where, filter_params,
                                     "❌ Erreur lecture sessions: ");
    if (!count) return fail(count.error());
    // The count is a second statement, and runs may have been deleted since the first. Raising it
    // to at least one past the maximum keeps check_run_count failing, so there is an error to
    // return.
    return fail(check_run_count(static_cast<std::size_t>(std::max<std::int64_t>(*count, kMaxRunsPerCall + 1))).error());
  }
  return answer();
}

}  // namespace pm::stats
