// The detailed activity of chosen runs: nine flat lists read from the bot's per-run tables.
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// SQL for a combat's result. The abandoned test comes first, so abandoned = 1 with outcome
// 'victory' gives 'surrender'. A NULL in abandoned does not count as true and falls through to the
// outcome; an outcome other than the two named gives NULL, as there is no ELSE. The column names
// carry no table alias, so a query using this must have them in only one of its tables.
constexpr std::string_view kOutcome =
    "CASE WHEN abandoned != 0 THEN 'surrender' WHEN outcome IN ('victory', 'defeat') THEN outcome END";

// This order is both the order of the keys in the answer and the order in which sessions_activity
// must open its lists, because ActivityText only moves forward through it.
constexpr const char* kLists[] = {"loops", "timeBuckets", "mapPressure", "events", "harvests",
                                  "loot",  "combatTotals", "gainSamples", "sales"};

}  // namespace

namespace {

// The nine lists written in their order as each is read; a list whose table is missing stays
// empty. `next` is the list the writer is at.
class ActivityText {
 public:
  // The object opened here is closed by finish, so an instance that has had no list opened still
  // finishes as a complete object with nine empty lists.
  ActivityText() { w_.begin_object(); }
  json::TextWriter& writer() { return w_; }
  // Opens `key` after closing every list before it (left empty).
  void open(const char* key) {
    while (std::string_view(kLists[next_]) != key) empty_list();
    // Stepping past the key means each list can be opened once. For example, if the harvests table
    // is missing, `next_` is 4 after "events"; open("loot") first writes "harvests" as an empty
    // list, then opens "loot" and leaves `next_` at 6.
    w_.key(kLists[next_++]).begin_array();
  }
  void close() { w_.end_array(); }
  // Writes the lists not reached yet as empty, so the reader finds all nine keys on an early
  // return too. It moves the writer out, hence the call on an rvalue: the object is not to be used
  // afterwards.
  Result<json::Text> finish() && {
    while (next_ < std::size(kLists)) empty_list();
    w_.end_object();
    return std::move(w_).finish();
  }

 private:
  void empty_list() { w_.key(kLists[next_++]).begin_array().end_array(); }
  json::TextWriter w_;
  std::size_t next_ = 0;
};

}  // namespace

// Checks the number of runs, opens the database, narrows the ids to the account's own and then
// runs one query per list, writing rows straight into the answer. Missing tables give empty lists,
// while a failed query fails the whole call and the text written so far is dropped.
Result<json::Text> sessions_activity(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  ActivityText out;
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  // No database to read or no runs asked for is a normal case: the answer is nine empty lists, not
  // an error.
  if (!*opened || session_ids.empty()) return std::move(out).finish();
  sql::Database& db = **opened;

  // LIMIT 0 makes each probe test that the table can be queried without reading a row.
  const std::pair<std::string_view, std::string_view> required[] = {
      {"SELECT 1 FROM session_loops LIMIT 0", "session loops"},
      {"SELECT 1 FROM session_time_buckets LIMIT 0", "time buckets"},
      {"SELECT 1 FROM session_map_pressure LIMIT 0", "map pressure"}};
  for (const auto& [probe, what] : required) {
    auto present = probe_columns(db, probe);
    if (!present) return query_error(what, present.error());
    // These three tables are needed together: if one is missing, the whole answer is empty, even
    // for lists whose own tables exist. The later tables are optional one by one.
    if (!*present) return std::move(out).finish();
  }
  // From here on only the ids in `kept` are used; the requested ids must not be bound directly, or
  // the account filter would be bypassed.
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  // Returning here also keeps the IN list built below from being empty.
  if (kept->empty()) return std::move(out).finish();
  // One placeholder per kept id. Every query below contains this text exactly once and binds the
  // same `params`, so a query that used it twice would have more placeholders than values.
  const std::string in = " IN (" + placeholders(kept->size()) + ")";
  const Params params = text_params(*kept);

  // Reads one list: opens its key, wraps each row in an object whose members `write` fills in, and
  // closes the array. The array is closed before the result is looked at, so the writer is
  // balanced either way.
  auto list = [&](const char* key, const std::string& sql, std::string_view what, auto write) -> Result<void> {
    out.open(key);
    auto read = write_rows(db, sql, params, what, out.writer(), [&](const Row& r, json::TextWriter& w) {
      w.begin_object();
      write(r, w);
      w.end_object();
    });
    out.close();
    return read;
  };
// A macro because its `return` must leave sessions_activity, which the lambda cannot do. The
// preprocessor splits arguments at commas outside parentheses, and braces do not protect them, so
// a row writer passed here must not declare two variables in one statement or capture two names.
#define PM_ACTIVITY_LIST(key, sql, what, read) \
  if (auto r = list(key, sql, what, read); !r) return fail(r.error())

  // The counters are coalesced to 0 because they are read as plain integers. The column numbers in
  // the row writer follow the SELECT order, so both must change together.
  PM_ACTIVITY_LIST("loops",
                   "SELECT session_id, loop_number, started_at, ended_at, COALESCE(harvested, 0), "
                   "COALESCE(exhausted, 0), COALESCE(ignored, 0) FROM session_loops WHERE session_id" + in +
                       " ORDER BY session_id, loop_number",
                   "session loops", [](const Row& r, json::TextWriter& w) {
                     w.key("sessionId").string(r.text_view(0));
                     w.key("loopNumber").integer(r.integer(1));
                     w.key("startedAt").string(r.text_view(2));
                     // ended_at is not coalesced: a loop without an end time is answered with
                     // null.
                     w.key("endedAt").value(r.opt_text_view(3));
                     w.key("harvested").integer(r.integer(4));
                     w.key("exhausted").integer(r.integer(5));
                     w.key("ignored").integer(r.integer(6));
                   });
  PM_ACTIVITY_LIST("timeBuckets",
                   "SELECT session_id, bucket_start_ms, COALESCE(harvested, 0), COALESCE(exhausted, 0), "
                   "COALESCE(ignored, 0) FROM session_time_buckets WHERE session_id" + in +
                       " ORDER BY session_id, bucket_start_ms",
                   "time buckets", [](const Row& r, json::TextWriter& w) {
                     w.key("sessionId").string(r.text_view(0));
                     w.key("bucketStartMs").integer(r.integer(1));
                     w.key("harvested").integer(r.integer(2));
                     w.key("exhausted").integer(r.integer(3));
                     w.key("ignored").integer(r.integer(4));
                   });
  // Rows are sorted by map_key, which is not part of the answer. Map id and coordinates may each
  // be null and are passed on as null, so 0 remains a real coordinate.
  PM_ACTIVITY_LIST("mapPressure",
                   "SELECT session_id, map_id, coord_x, coord_y, COALESCE(harvested, 0), COALESCE(exhausted, 0) "
                   "FROM session_map_pressure WHERE session_id" + in + " ORDER BY session_id, map_key",
                   "map pressure", [](const Row& r, json::TextWriter& w) {
                     w.key("sessionId").string(r.text_view(0));
                     w.key("mapId").value(r.opt_integer(1));
                     w.key("coordX").value(r.opt_integer(2));
                     w.key("coordY").value(r.opt_integer(3));
                     w.key("harvested").integer(r.integer(4));
                     w.key("exhausted").integer(r.integer(5));
                   });

  PM_STATS_PROBE(has_events, probe_columns(db, "SELECT 1 FROM session_events LIMIT 0"), "session events");
  PM_STATS_PROBE(tables, combat_tables_available(db), "session events");
  // Shared by the two event queries below, which therefore must select the same seven columns in
  // the same order.
  const auto write_event = [](const Row& r, json::TextWriter& w) {
    w.key("sessionId").string(r.text_view(0));
    w.key("eventType").string(r.text_view(1));
    w.key("startedAt").string(r.text_view(2));
    w.key("durationS").value(r.opt_number(3));
    w.key("mapCoords").value(r.opt_text_view(4));
    w.key("detail").value(r.opt_text_view(5));
    w.key("outcome").value(r.opt_text_view(6));
  };
  // The left join keeps every event. Only a 'combat' event can pick up an outcome, and only from a
  // combat of the same run with exactly the same started_at; the others get null in that column.
  if (has_events && tables.combats) {
    PM_ACTIVITY_LIST("events",
                     "SELECT e.session_id, e.event_type, e.started_at, e.duration_s, e.map_coords, e.detail, " +
                         std::string(kOutcome) +
                         "\nFROM session_events e\nLEFT JOIN session_combats c\nON e.event_type = 'combat' AND "
                         "c.session_id = e.session_id AND c.started_at = e.started_at\nWHERE e.session_id" +
                         in + " ORDER BY e.session_id, e.started_at",
                     "session events", write_event);
  } else if (has_events) {
    // Without the combats table there is nothing to join, so a literal NULL fills the seventh
    // column that write_event reads.
    PM_ACTIVITY_LIST("events",
                     "SELECT session_id, event_type, started_at, duration_s, map_coords, detail, NULL FROM "
                     "session_events WHERE session_id" + in + " ORDER BY session_id, started_at",
                     "session events", write_event);
  }

  PM_STATS_PROBE(has_harvests, probe_columns(db, "SELECT 1 FROM session_harvests LIMIT 0"), "session harvests");
  // Probes the column separately from the table: when only kamas is missing, the list is still
  // read and NULL takes its place in the SELECT.
  PM_STATS_PROBE(has_kamas, probe_columns(db, "SELECT kamas FROM session_harvests LIMIT 0"), "session harvests");
  if (has_harvests) {
    // Yields SQL text that is spliced in as the sixth column. It is built on the alias `sh`, so
    // the query below must keep that alias.
    PM_STATS_PROBE(displayed, harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id"),
                   "session harvests");
    PM_ACTIVITY_LIST("harvests",
                     "SELECT sh.session_id, LOWER(sh.resource_type), sh.count, sh.quantity, " +
                         std::string(has_kamas ? "sh.kamas" : "NULL") + ", " + displayed +
                         "\nFROM session_harvests sh WHERE sh.session_id" + in +
                         " ORDER BY sh.session_id, sh.resource_type",
                     "session harvests", [](const Row& r, json::TextWriter& w) {
                       w.key("sessionId").string(r.text_view(0));
                       w.key("resourceType").string(r.text_view(1));
                       w.key("count").integer(r.integer(2));
                       // The stored quantity may be null and is sent as such, next to `displayed`,
                       // which is always a number.
                       w.key("quantity").value(r.opt_integer(3));
                       w.key("kamas").value(r.opt_integer(4));
                       w.key("displayed").integer(r.integer(5));
                     });
  }
  if (tables.loot) {
    // Adds up an item over all combats of a run: 3 pieces in one fight and 2 in another give one
    // row with quantity 5. SUM skips nulls, so kamas is null only when no row of the group has a
    // value, and 40 beside a null gives 40.
    PM_ACTIVITY_LIST("loot",
                     "SELECT c.session_id, l.item_id, SUM(l.quantity), SUM(l.kamas)\nFROM session_combat_loot l\n"
                     "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id" + in +
                         " GROUP BY c.session_id, l.item_id ORDER BY c.session_id, l.item_id",
                     "butin de combat", [](const Row& r, json::TextWriter& w) {
                       w.key("sessionId").string(r.text_view(0));
                       w.key("itemId").integer(r.integer(1));
                       w.key("quantity").integer(r.integer(2));
                       w.key("kamas").value(r.opt_integer(3));
                     });
  }
  if (tables.combats) {
    const std::string outcome(kOutcome);
    // One row per run that has combats; a run without any gets no row rather than zeros. The three
    // results need not add up to `combats`: one victory, one defeat, one abandoned fight and one
    // with no known outcome give combats 4 and won, lost and surrendered 1 each, since a NULL
    // outcome falls to ELSE 0 in all three sums.
    PM_ACTIVITY_LIST("combatTotals",
                     "SELECT session_id, COUNT(*), COALESCE(SUM(kamas_gained), 0), COALESCE(SUM(experience_gained), "
                     "0), SUM(CASE WHEN " + outcome + " = 'victory' THEN 1 ELSE 0 END), SUM(CASE WHEN " + outcome +
                         " = 'defeat' THEN 1 ELSE 0 END), SUM(CASE WHEN " + outcome +
                         " = 'surrender' THEN 1 ELSE 0 END)\nFROM session_combats WHERE session_id" + in +
                         " GROUP BY session_id ORDER BY session_id",
                     "totaux de combat", [](const Row& r, json::TextWriter& w) {
                       w.key("sessionId").string(r.text_view(0));
                       w.key("combats").integer(r.integer(1));
                       w.key("kamasGained").integer(r.integer(2));
                       w.key("experienceGained").integer(r.integer(3));
                       w.key("won").integer(r.integer(4));
                       w.key("lost").integer(r.integer(5));
                       w.key("surrendered").integer(r.integer(6));
                     });
  }
  PM_STATS_PROBE(has_samples, probe_columns(db, "SELECT 1 FROM session_gain_samples LIMIT 0"), "gain par minute");
  if (has_samples) {
    // Samples are passed on as stored, one object per row in time order, with no summing here; a
    // missing value counts as 0.
    PM_ACTIVITY_LIST("gainSamples",
                     "SELECT session_id, at_ms, COALESCE(harvest, 0), COALESCE(loot, 0), COALESCE(won, 0) FROM "
                     "session_gain_samples WHERE session_id" + in + " ORDER BY session_id, at_ms",
                     "gain par minute", [](const Row& r, json::TextWriter& w) {
                       w.key("sessionId").string(r.text_view(0));
                       w.key("atMs").integer(r.integer(1));
                       w.key("harvest").integer(r.integer(2));
                       w.key("loot").integer(r.integer(3));
                       w.key("won").integer(r.integer(4));
                     });
  }
  PM_STATS_PROBE(has_sales, probe_columns(db, "SELECT 1 FROM session_sales LIMIT 0"), "lots mis en vente");
  if (has_sales) {
    // Probed only once the table is known to exist. Without the column, the query selects NULL and
    // every sale carries a null expiresAt.
    PM_STATS_PROBE(has_expiry, probe_columns(db, "SELECT expires_at FROM session_sales LIMIT 0"), "lots mis en vente");
    PM_ACTIVITY_LIST("sales",
                     "SELECT session_id, at, kind, house_id, item_id, quantity, price, fee, lot_id, origin, " +
                         std::string(has_expiry ? "expires_at" : "NULL") + " FROM session_sales WHERE session_id" +
                         in + " ORDER BY session_id, at",
                     "lots mis en vente", [](const Row& r, json::TextWriter& w) {
                       w.key("sessionId").string(r.text_view(0));
                       w.key("at").string(r.text_view(1));
                       w.key("kind").string(r.text_view(2));
                       w.key("houseId").integer(r.integer(3));
                       w.key("itemId").integer(r.integer(4));
                       w.key("quantity").integer(r.integer(5));
                       w.key("price").integer(r.integer(6));
                       w.key("fee").integer(r.integer(7));
                       // Lot id, origin and expiry are optional for a sale; the fields above them
                       // are read as always present.
                       w.key("lotId").value(r.opt_integer(8));
                       w.key("origin").value(r.opt_text_view(9));
                       w.key("expiresAt").value(r.opt_text_view(10));
                     });
  }
#undef PM_ACTIVITY_LIST
  // Fills in the lists skipped since the last one opened: with no sales table, for instance,
  // "sales" is written here as an empty list.
  return std::move(out).finish();
}

}  // namespace pm::stats
