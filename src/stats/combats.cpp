// The combats of chosen runs with their challenge, loot, monsters and replay flag.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/migrations.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kWhat = "session combats";

// The select fragment of an optional column group: the columns, or one NULL per column.
Result<std::string> combat_optional_columns(sql::Database& db, const std::vector<std::string_view>& columns) {
  std::string list, nulls;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list += (i ? ", " : "") + std::string(columns[i]);
    nulls += i ? ", NULL" : "NULL";
  }
  auto present = probe_columns(db, "SELECT " + list + " FROM session_combats LIMIT 0");
  if (!present) return fail(present.error());
  return *present ? list : nulls;
}

// The loot or monster lists of the combats, read in combat order: every element goes into one
// text, and each combat keeps the range its elements take there.
class ListsByCombat {
 public:
  // Writes one element of `combat`'s list; an element that throws is taken back out.
  template <class Write>
  void add(std::int64_t combat, const Write& write) {
    const auto mark = text_.mark();
    const bool fresh = ranges_.empty() || ranges_.back().combat != combat;
    if (fresh) text_.rewind({mark.size, false, mark.failed});  // no comma before a list's first element
    try {
      write(text_);
    } catch (...) {
      text_.rewind(mark);
      throw;
    }
    if (fresh) {
      in_order_ = in_order_ && (ranges_.empty() || ranges_.back().combat < combat);
      ranges_.push_back({combat, mark.size, text_.size()});
    } else
      ranges_.back().end = text_.size();
  }
  // The combat's list as a value of `w`, [] when it has none.
  void write_to(json::TextWriter& w, std::int64_t combat) const {
    w.begin_array();
    if (in_order_) {
      auto it = std::lower_bound(ranges_.begin(), ranges_.end(), combat,
                                 [](const Range& r, std::int64_t id) { return r.combat < id; });
      if (it != ranges_.end() && it->combat == combat) w.raw(elements(*it));
    } else {  // ids that do not read in order (mixed storage): every range of the combat
      for (const Range& r : ranges_)
        if (r.combat == combat) w.raw(elements(r));
    }
    w.end_array();
  }
  // The text's own failure (a string that is not UTF-8), as the value writer answers it.
  Result<void> check() && {
    auto done = std::move(text_).finish();
    if (!done) return fail(done.error());
    return {};
  }

 private:
  struct Range {
    std::int64_t combat;
    std::size_t begin, end;
  };
  std::string_view elements(const Range& r) const { return text_.text().substr(r.begin, r.end - r.begin); }

  std::vector<Range> ranges_;  // in combat order, as the statements read them
  bool in_order_ = true;
  json::TextWriter text_;
};

}  // namespace

Result<json::Text> sessions_combats(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  const json::Text none{"[]"};
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return none;
  sql::Database& db = **opened;

  PM_STATS_PROBE(has_combats, probe_columns(db, "SELECT 1 FROM session_combats LIMIT 0"), kWhat);
  if (!has_combats) return none;
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return none;
  const std::string in = " IN (" + placeholders(kept->size()) + ")";
  const Params params = text_params(*kept);

  PM_STATS_PROBE(group_a,
                 combat_optional_columns(db, {"challenge_id", "challenge_bonus", "challenge_kind", "challenge_success"}),
                 kWhat);
  PM_STATS_PROBE(group_b, combat_optional_columns(db, {"challenge_played", "character_wisdom"}), kWhat);
  auto replays = data::probe_table_exists(db, "session_combat_replays");
  if (!replays) return fail(replays.error());
  const std::string flag =
      *replays ? fmt::format("EXISTS (SELECT 1 FROM session_combat_replays r WHERE r.combat_id = session_combats.id "
                             "AND r.format <= {})",
                             kMaxReplayFormat)
               : "0";

  const std::string sql =
      "SELECT id, session_id, started_at, duration_s, map_id, map_coords, outcome, initiated_by,\n"
      "abandoned, turns, life_start, life_end, damage_done, damage_taken, kamas_gained,\n"
      "experience_gained, " + group_a + ", " + group_b + ", " + flag +
      "\nFROM session_combats WHERE session_id" + in + " ORDER BY session_id, id";
  // The loot and monster lists first, so that each combat is written once, with its lists.
  ListsByCombat loot, monsters;
  auto read = read_rows(db,
                   "SELECT l.combat_id, l.item_id, l.quantity, l.resource_type, l.kamas\nFROM session_combat_loot l\n"
                   "JOIN session_combats c ON c.id = l.combat_id\nWHERE c.session_id" + in +
                       "\nORDER BY l.combat_id, l.rowid",
                   params, "butin de combat", [&](const Row& r) {
                     const std::int64_t combat = r.integer(0);
                     loot.add(combat, [&](json::TextWriter& w) {
                       w.begin_object();
                       w.key("itemId").integer(r.integer(1));
                       w.key("quantity").integer(r.integer(2));
                       w.key("resourceType").value(r.opt_text_view(3));
                       w.key("kamas").value(r.opt_integer(4));
                       w.end_object();
                     });
                   });
  if (!read) return fail(read.error());
  read = read_rows(db,
                   "SELECT m.combat_id, m.monster_id, m.grade, m.killed\nFROM session_combat_monsters m\n"
                   "JOIN session_combats c ON c.id = m.combat_id\nWHERE c.session_id" + in +
                       "\nORDER BY m.combat_id, m.rowid",
                   params, "monstres de combat", [&](const Row& r) {
                     const std::int64_t combat = r.integer(0);
                     monsters.add(combat, [&](json::TextWriter& w) {
                       w.begin_object();
                       w.key("monsterId").integer(r.integer(1));
                       w.key("grade").value(r.opt_integer(2));
                       w.key("killed").boolean(r.flag(3));
                       w.end_object();
                     });
                   });
  if (!read) return fail(read.error());

  // The combats, each with its lists.
  json::TextWriter combats;
  combats.begin_array();
  read = write_rows(db, sql, params, kWhat, combats, [&](const Row& r, json::TextWriter& w) {
    w.begin_object();
    const std::int64_t id = r.integer(0);
    w.key("combatId").integer(id);
    w.key("sessionId").string(r.text_view(1));
    w.key("startedAt").value(r.opt_text_view(2));
    w.key("durationS").value(r.opt_number(3));
    w.key("mapId").value(r.opt_integer(4));
    w.key("mapCoords").value(r.opt_text_view(5));
    w.key("outcome").value(r.opt_text_view(6));
    w.key("initiatedBy").value(r.opt_text_view(7));
    w.key("abandoned").boolean(r.flag(8));
    w.key("turns").value(r.opt_integer(9));
    w.key("lifeStart").value(r.opt_integer(10));
    w.key("lifeEnd").value(r.opt_integer(11));
    w.key("damageDone").value(r.opt_integer(12));
    w.key("damageTaken").value(r.opt_integer(13));
    w.key("kamasGained").value(r.opt_integer(14));
    w.key("experienceGained").value(r.opt_integer(15));
    w.key("challenge");
    if (auto challenge = r.opt_integer(16)) {
      w.begin_object();
      w.key("challengeId").integer(*challenge);
      w.key("bonus").value(r.opt_integer(17));
      w.key("kind").value(r.opt_text_view(18));
      w.key("success").value(r.opt_flag(19));
      w.key("played").value(r.opt_flag(20));
      w.end_object();
    } else {
      w.null();
    }
    w.key("characterWisdom").value(r.opt_integer(21));
    loot.write_to(w.key("loot"), id);
    monsters.write_to(w.key("monsters"), id);
    w.key("hasReplay").boolean(r.flag(22));
    w.end_object();
  });
  if (!read) return fail(read.error());
  combats.end_array();

  if (auto ok = std::move(loot).check(); !ok) return fail(ok.error());
  if (auto ok = std::move(monsters).check(); !ok) return fail(ok.error());
  return std::move(combats).finish();
}

}  // namespace pm::stats
