// The treasure hunts of chosen runs, with their clues, steps, walked path, bonus and reward.
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "records/session.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// The text is read into the clue records and written back as JSON. Any exception from either step
// is caught here, so bad clues do not cost the hunt its row.
json::Value clues_of(const std::string& text) {
  try {
    return json::write(records::read_session_hunt_clues(text));
  } catch (const std::exception&) {
    return json::Value::array();  // one unreadable clue empties the list
  }
}

// Missing text and text that is not valid JSON both give the fallback, so one damaged column does
// not hide the rest of the hunt.
json::Value parsed_or(const std::optional<std::string>& text, json::Value fallback) {
  if (!text) return fallback;
  auto v = json::try_parse(*text);
  return v ? std::move(*v) : std::move(fallback);
}

}  // namespace

Result<json::Value> sessions_hunts(const StatsCall& call, const std::vector<std::string>& session_ids) {
  // The size is checked before the database is opened, so a list that is too long is an error even
  // where there is no database to read.
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  json::Value hunts = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return hunts;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "session chasses";

  PM_STATS_PROBE(has_table, probe_columns(db, "SELECT 1 FROM session_hunts LIMIT 0"), kWhat);
  if (!has_table) return hunts;
  // Only the ids kept for this account go into the query below; the requested list is not used
  // again.
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return hunts;
  // steps and walked share one probe, so they are read or replaced as a pair.
  PM_STATS_PROBE(has_steps, probe_columns(db, "SELECT steps, walked FROM session_hunts LIMIT 0"), kWhat);
  PM_STATS_PROBE(has_bonus, probe_columns(db, "SELECT bonus_experience FROM session_hunts LIMIT 0"), kWhat);
  PM_STATS_PROBE(has_reward, probe_columns(db, "SELECT reward FROM session_hunts LIMIT 0"), kWhat);
  // Each missing column is replaced by a constant in the same place, so positions 10 to 13 mean
  // the same on every table: '[]' parses to an empty array, 0 is no bonus, and NULL becomes a null
  // reward. Hunts come out grouped by run id, not in the order the ids were asked for.
  const std::string sql =
      std::string("SELECT session_id, started_at, ended_at, won, step, step_count, retries, chest_item_id, "
                  "chest_opened, clues, ") +
      (has_steps ? "steps, walked" : "'[]', '[]'") + ", " + (has_bonus ? "bonus_experience" : "0") + ", " +
      (has_reward ? "reward" : "NULL") + "\n  FROM session_hunts WHERE session_id IN (" + placeholders(kept->size()) +
      ") ORDER BY session_id, id";
  auto read = read_rows(db, sql, text_params(*kept), kWhat, [&](const Row& r) {
    json::Value o = json::Value::object();
    o["sessionId"] = r.text(0);
    o["startedAt"] = r.text(1);
    o["endedAt"] = to_json(r.opt_text(2));
    o["won"] = r.flag(3);
    o["step"] = r.integer(4);
    o["stepCount"] = r.integer(5);
    o["retries"] = r.integer(6);
    o["chestItemId"] = to_json(r.opt_integer(7));
    o["chestOpened"] = r.flag(8);
    o["clues"] = clues_of(r.text(9));
    o["steps"] = parsed_or(r.text(10), json::Value::array());
    o["walked"] = parsed_or(r.text(11), json::Value::array());
    o["bonusExperience"] = r.integer(12);
    o["reward"] = parsed_or(r.opt_text(13), nullptr);
    hunts.push_back(std::move(o));
  });
  if (!read) return fail(read.error());
  return hunts;
}

}  // namespace pm::stats
