// Dungeon attempts of chosen runs, and the rooms every attempt of one dungeon recorded.
#include "core/json/parse.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// The bot's JSON texts: one value, standard JSON.
std::optional<json::Value> parse_json_text(const std::string& text) { return json::try_parse(text); }

}  // namespace

// Gives one object per attempt, ordered by run and then by attempt id. The ids asked for are first
// narrowed by account_session_ids, and the query uses only those it returns.
Result<json::Value> sessions_dungeons(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  json::Value attempts = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return attempts;
  sql::Database& db = **opened;

  PM_STATS_PROBE(has_table, probe_columns(db, "SELECT 1 FROM session_dungeons LIMIT 0"), "session donjons");
  if (!has_table) return attempts;
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return attempts;
  PM_STATS_PROBE(known, probe_columns(db, "SELECT experience_known FROM session_dungeons LIMIT 0"), "session donjons");
  // An attempt flagged experience_known = 0 answers null, so an unknown amount isn't taken for a
  // real one. A table without that flag gives the stored figure as it is.
  const std::string sql =
      "SELECT session_id, dungeon_id, block_index, started_at, ended_at, outcome, rooms, last_fight,\n"
      "kamas_gained, kamas_spent, " +
      std::string(known ? "CASE WHEN experience_known = 0 THEN NULL ELSE experience END" : "experience") +
      ", fights, fights_won\nFROM session_dungeons WHERE session_id IN (" + placeholders(kept->size()) +
      ") ORDER BY session_id, id";
  auto read = read_rows(db, sql, text_params(*kept), "session donjons", [&](const Row& r) {
    json::Value o = json::Value::object();
    o["sessionId"] = r.text(0);
    o["dungeonId"] = r.integer(1);
    o["blockIndex"] = to_json(r.opt_integer(2));
    o["startedAt"] = r.text(3);
    o["endedAt"] = to_json(r.opt_text(4));
    o["outcome"] = to_json(r.opt_text(5));
    auto rooms = parse_json_text(r.text(6));
    // Text that doesn't parse becomes an empty list, so one bad value doesn't cost the whole
    // attempt. Any JSON that parses passes through unchanged, whatever its type.
    o["rooms"] = rooms ? std::move(*rooms) : json::Value::array();
    auto last = r.opt_text(7);
    // A NULL column and an unparsable text both end up as null.
    auto last_fight = last ? parse_json_text(*last) : std::nullopt;
    o["lastFight"] = last_fight ? std::move(*last_fight) : json::Value(nullptr);
    o["kamasGained"] = r.integer(8);
    o["kamasSpent"] = r.integer(9);
    o["experience"] = to_json(r.opt_integer(10));
    o["fights"] = r.integer(11);
    o["fightsWon"] = r.integer(12);
    attempts.push_back(std::move(o));
  });
  if (!read) return fail(read.error());
  return attempts;
}

// Each element is the whole rooms value of one attempt, in id order and not merged: attempts
// holding [1,2] and [3] give [[1,2],[3]]. A call without a user id gets an empty list before any
// query runs.
Result<json::Value> dungeon_rooms_seen(const StatsCall& call, std::int64_t dungeon_id) {
  json::Value rooms = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || !call.user_id) return rooms;
  sql::Database& db = **opened;

  constexpr std::string_view kWhat = "salles d'un donjon";
  PM_STATS_PROBE(has_table, probe_columns(db, "SELECT 1 FROM session_dungeons LIMIT 0"), kWhat);
  if (!has_table) return rooms;
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  const std::string sql =
      "SELECT rooms FROM session_dungeons WHERE dungeon_id = ?1\nAND session_id IN (SELECT id FROM sessions WHERE " +
      account_filter("user_id", 2, owner) + ") ORDER BY id";
  // The binding order follows the SQL: the dungeon is parameter 1 and the account parameter 2,
  // unlike the queries where the account comes first.
  auto read = read_rows(db, sql, {dungeon_id, account_param(call.user_id)}, kWhat, [&](const Row& r) {
    // An attempt whose text doesn't parse is skipped, so positions in the result don't line up
    // with attempts.
    if (auto value = parse_json_text(r.text(0))) rooms.push_back(std::move(*value));
  });
  if (!read) return fail(read.error());
  return rooms;
}

}  // namespace pm::stats
