/*
 * Supplies the lookups and the error handling that the route lists are built from. Start positions
 * are optional extras, so their failures read as absent, whereas the monster lists and the row id
 * report failures as a Result. Both bulk position lookups go through shown_positions, and
 * monster_ids_by_sequence only gathers sub-areas before monster_ids_of_subareas does the rest. A
 * ReadTransaction has to begin before the reads it is meant to cover and outlive them.
 */
#include "route_store/summaries.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/placement.hpp"

namespace pm::route_store {

// The range is checked before the cast, so 2147483648 throws rather than turning into a negative
// number. NULL is a valid answer here and comes back empty.
std::optional<std::int32_t> optional_int32_column(const sql::Statement& st, int index) {
  auto v = st.get_optional_int64(index);
  if (!v) return std::nullopt;
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    throw sql::ColumnError("integer out of range");
  return static_cast<std::int32_t>(*v);
}

// For columns that must have a value: NULL throws the same ColumnError as a bad number, so callers
// that skip unreadable rows skip both alike.
std::int32_t int32_column(const sql::Statement& st, int index) {
  auto v = optional_int32_column(st, index);
  if (!v) throw sql::ColumnError("NULL value");
  return *v;
}

// The statement is built on the first call and reused. The inner query picks the first step before
// the join, so a first map without a shown position gives no start, and the second step is not
// tried in its place.
std::optional<StartPosition> StartPositionLookup::operator()(std::int64_t row_id) {
  if (unavailable_) return std::nullopt;
  try {
    if (!statement_) {
      auto shown = world::shown_position_view(*db_);
      if (!shown) {
        unavailable_ = true;
        return std::nullopt;
      }
      statement_.emplace(db_->prepare(
          "SELECT cm.shown_world, cm.shown_x, cm.shown_y FROM (SELECT map_id FROM sequence_steps WHERE sequence_id = "
          "?1 ORDER BY step_order ASC LIMIT 1) f JOIN " +
          *shown + " cm ON cm.map_id = f.map_id WHERE cm.shown_world IS NOT NULL"));
    }
    auto& st = *statement_;
    st.reset();
    st.bind(1, row_id);
    if (!st.step()) return std::nullopt;
    return StartPosition{st.get_int64(0), int32_column(st, 1), int32_column(st, 2)};
  } catch (const std::exception&) {
    // Only a failure to build the statement turns the lookup off for good. If the statement
    // exists, the failure belongs to this row id and the next one is still asked.
    if (!statement_) unavailable_ = true;
    return std::nullopt;
  }
}

// Builds a fresh lookup, and so prepares the statement again, on each call; a loop over many
// sequences should hold one StartPositionLookup instead.
std::optional<StartPosition> sequence_start_position(sql::Database& db, std::int64_t row_id) {
  return StartPositionLookup(db)(row_id);
}

namespace {

// The positions of `SELECT <key>, shown world, x, y FROM <source> f JOIN <shown view> cm ON
// cm.map_id = f.<map>` (with `text` bound as ?1 where given): the first readable row of each key.
// Every failure reads as "no position" for the keys it touches.
std::unordered_map<std::int64_t, StartPosition> shown_positions(sql::Database& db, std::string_view key,
                                                                std::string_view source, std::string_view map,
                                                                const std::optional<std::string>& text) {
  // `key`, `source` and `map` are spliced into the SQL as they are, so they must be fixed text
  // from the code; only `text` is bound.
  std::unordered_map<std::int64_t, StartPosition> out;
  try {
    auto shown = world::shown_position_view(db);
    if (!shown) return out;
    auto st = db.prepare("SELECT f." + std::string(key) + ", cm.shown_world, cm.shown_x, cm.shown_y FROM " +
                         std::string(source) + " f JOIN " + *shown + " cm ON cm.map_id = f." + std::string(map) +
                         " WHERE cm.shown_world IS NOT NULL");
    if (text) st.bind(1, *text);
    while (st.step()) {
      try {
        // The columns are read before anything is inserted, so an unreadable row leaves its key
        // free for a later row. Once a key is filled, try_emplace ignores further rows for it.
        out.try_emplace(st.get_int64(0), StartPosition{st.get_int64(1), int32_column(st, 2), int32_column(st, 3)});
      } catch (const sql::ColumnError&) {
      }
    }
  } catch (const std::exception&) {
    // What was read stands; the rest has no position.
  }
  return out;
}

}  // namespace

std::unordered_map<std::int64_t, StartPosition> start_positions_by_sequence(sql::Database& db) {
  return shown_positions(db, "sequence_id", kFirstSteps, "map_id", std::nullopt);
}

std::unordered_map<std::int64_t, StartPosition> shown_positions_of_maps(sql::Database& db,
                                                                        std::vector<std::int64_t> maps) {
  // Sorting and removing repeats asks for each map once: 7, 3, 7 is bound as "[3,7]". The SQL text
  // stays the same however many maps there are.
  if (maps.empty()) return {};
  std::sort(maps.begin(), maps.end());
  maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
  // The maps go in as one bound JSON array of integers.
  std::string listed = "[";
  for (auto map : maps) {
    if (listed.size() > 1) listed += ',';
    listed += std::to_string(map);
  }
  listed += ']';
  return shown_positions(db, "value", "json_each(?1)", "value", listed);
}

namespace {
constexpr std::string_view kMonstersPrepare = "❌ Erreur requête monstres des séquences: ";
constexpr std::string_view kMonstersRead = "❌ Erreur lecture monstres des séquences: ";
}  // namespace

// The query covers the steps of every sequence and the asked ids are picked out while reading. A
// row that does not read fails the whole answer, even when it belongs to a sequence that was not
// asked for.
Result<MonstersBySequence> monster_ids_by_sequence(sql::Database& db, const std::vector<std::int64_t>& row_ids) {
  if (row_ids.empty()) return MonstersBySequence{};
  auto maps = data::probe_table_exists(db, "game_maps");
  if (!maps) return fail(maps.error());
  SubareasBySequence subareas_of;
  // Indexing creates an empty entry, so a sequence without any sub-area still gets a key in the
  // answer. Repeated ids fall together here.
  for (auto row_id : row_ids) subareas_of[row_id];
  // Without game_maps the sub-area lists stay empty and the call below answers each id with an
  // empty list.
  if (*maps) {
    auto areas = prepare_as(db,
                            "SELECT DISTINCT ss.sequence_id, gm.subarea_id FROM sequence_steps ss JOIN game_maps gm ON "
                            "gm.map_id = ss.map_id WHERE gm.subarea_id IS NOT NULL",
                            kMonstersPrepare);
    if (!areas) return fail(areas.error());
    auto listed = run_rows(
        *areas, kMonstersRead, BadRowText{kMonstersRead}, [](sql::Statement&) {},
        [&](sql::Statement& s) {
          const auto row_id = s.get_int64(0);
          const auto subarea = s.get_int64(1);
          if (auto it = subareas_of.find(row_id); it != subareas_of.end()) it->second.push_back(subarea);
        });
    if (!listed) return fail(listed.error());
  }
  return monster_ids_of_subareas(db, subareas_of);
}

Result<MonstersBySequence> monster_ids_of_subareas(sql::Database& db, const SubareasBySequence& subareas_of) {
  MonstersBySequence out;
  // Filled before any early return, so a missing table still answers each key with an empty list.
  for (const auto& [row_id, subareas] : subareas_of) out[row_id];
  if (subareas_of.empty()) return out;
  // The ordinary fauna of the sub-areas of every sequence's maps (the same rows as asking map by
  // map, as the map query does), merged here without a row per step and monster.
  for (std::string_view table : {"combat_monster_subareas", "game_maps"}) {
    auto present = data::probe_table_exists(db, table);
    if (!present) return fail(present.error());
    if (!*present) return out;
  }
  auto fauna = world::fauna_filter_sql(db, true, false);
  if (!fauna) return fail(fauna.error());
  auto fauna_st = prepare_as(db,
                             "SELECT cms.subarea_id, cms.monster_id FROM combat_monster_subareas cms WHERE "
                             "cms.subarea_id IS NOT NULL AND " +
                                 *fauna,
                             kMonstersPrepare);
  if (!fauna_st) return fail(fauna_st.error());
  // The fauna is read once per sub-area and shared by the sequences that cross it.
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> fauna_of;
  auto lived = run_rows(
      *fauna_st, kMonstersRead, BadRowText{kMonstersRead}, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto subarea = s.get_int64(0);
        fauna_of[subarea].push_back(s.get_int64(1));
      });
  if (!lived) return fail(lived.error());
  for (const auto& [row_id, subareas] : subareas_of) {
    auto& monsters = out[row_id];
    for (auto subarea : subareas)
      if (auto it = fauna_of.find(subarea); it != fauna_of.end())
        monsters.insert(monsters.end(), it->second.begin(), it->second.end());
    // Sub-areas can share monsters and can be listed twice, so the merged list is sorted and then
    // reduced: 12, 30 from one and 5, 12 from another become 5, 12, 30. unique removes only
    // adjacent repeats, so the sort must come first.
    std::sort(monsters.begin(), monsters.end());
    monsters.erase(std::unique(monsters.begin(), monsters.end()), monsters.end());
  }
  return out;
}

// Built once, on first use, and the reference stays valid afterwards. The text has no WHERE of its
// own, and the caller binds the sequence id as ?1 and the account as ?2.
const std::string& visible_sequence_by_id() {
  static const std::string text = "sequence_id = ?1 AND " + visibility_clause("is_default", 2, "user_id") + " " +
                                  lookup_order("is_default", "user_id", "id") + " LIMIT 1";
  return text;
}

std::string sequence_not_found(std::string_view sequence_id, std::string_view reason) {
  return "❌ Séquence '" + std::string(sequence_id) + "' non trouvée: " + std::string(reason);
}

// A sequence that is absent or not visible and a database failure share the same opening text;
// only the reason after it differs.
Result<std::int64_t> sequence_row_id(sql::Database& db, std::string_view sequence_id, const Account& account) {
  try {
    auto st = db.prepare("SELECT id FROM sequences WHERE " + visible_sequence_by_id());
    st.bind(1, sequence_id).bind(2, account);
    if (!st.step()) return fail(sequence_not_found(sequence_id, kNoRows));
    return st.get_int64(0);
  } catch (const std::exception& e) {
    return fail(sequence_not_found(sequence_id, e.what()));
  }
}

Result<void> ReadTransaction::begin() {
  try {
    db_->exec("BEGIN DEFERRED");
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur ouverture transaction: ") + e.what());
  }
  // Set only after BEGIN succeeded. SQLite refuses a BEGIN inside an open transaction, and the
  // destructor must then leave that outer transaction alone.
  begun_ = true;
  return {};
}

ReadTransaction::~ReadTransaction() {
  if (!begun_) return;
  try {
    // SQLite can end a transaction by itself after some errors, and a ROLLBACK without one would
    // fail, hence the check. The catch is needed because an exception leaving a destructor
    // terminates the program.
    if (db_->in_transaction()) db_->exec("ROLLBACK");
  } catch (const std::exception&) {
    // The connection closes right after; nothing was written.
  }
}

void mark_unreadable(json::Value& row, bool unreadable) {
  if (unreadable) row["unreadable"] = true;
}

// Turns the exception of a failed prepare into a Result, so callers can pass the error on with
// their own opening text.
Result<sql::Statement> prepare_as(sql::Database& db, std::string_view sql, std::string_view prepare_text) {
  try {
    return db.prepare(sql);
  } catch (const std::exception& e) {
    return fail(std::string(prepare_text) + e.what());
  }
}

}  // namespace pm::route_store
