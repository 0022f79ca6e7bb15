/*
 * Builds the JSON lists of the circuits and sequences an account may see. Both follow one path:
 * the visible rows are read inside a read transaction, then steps, harvest cells and monsters are
 * read in bulk and joined to them in memory by sequence row id. The step read covers all sequences
 * whoever owns them, so visibility rests on the row ids taken from the first queries. Fields that
 * do not read mark their row, while a statement that fails ends the list with its error text.
 */
#include "route_store/route_lists.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "data/migrations.hpp"
#include "data/probes.hpp"
#include "route_store/circuits.hpp"
#include "route_store/harvest_categories.hpp"
#include "route_store/harvest_summaries.hpp"
#include "route_store/start_door.hpp"
#include "route_store/summaries.hpp"
#include "world/placement.hpp"
#include "world/readers.hpp"

namespace pm::route_store {

namespace {

json::Value strings_json(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

json::Value ids_json(const std::vector<std::int64_t>& items) {
  json::Value out = json::Value::array();
  for (auto v : items) out.push_back(v);
  return out;
}

// The members of circuits, over sequences the account may see (?1).
const std::string& member_joins() {
  // The visibility rule sits in the join, so a member whose sequence is hidden from the account
  // yields no row. The join is on the text id, so a member yields one row for each visible
  // sequence carrying that id.
  static const std::string joins = "FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id AND " +
                                   visibility_clause("s.is_default", 1, "s.user_id");
  return joins;
}

// Runs `sql` with the account as ?1 and hands every readable row to take(st).
template <class F>
Result<void> account_rows(sql::Database& db, const std::string& sql, std::string_view prepare_text,
                          std::string_view start_text, const Account& account, F&& take) {
  // A column error thrown by take() drops the row under kLeaveOut. Callbacks therefore read the
  // columns they cannot do without directly, and guard the others themselves so that one bad field
  // does not cost the row.
  auto st = prepare_as(db, sql, prepare_text);
  if (!st) return fail(st.error());
  return run_rows(
      *st, start_text, kLeaveOut, [&](sql::Statement& s) { s.bind(1, account); }, std::forward<F>(take));
}

json::Value text_or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// The circuit's own columns are filled by the first query; categories, types and monsters are
// gathered later from its members. `world_map` keeps 1 when no start position is found.
struct CircuitSummary {
  std::optional<std::string> id, name;
  bool unreadable = false;
  std::int64_t sequence_count = 0;
  std::optional<std::int64_t> created_at;
  std::vector<std::int64_t> dungeon_ids;
  std::vector<std::string> categories, resource_types;
  std::vector<std::int64_t> monster_ids;
  std::int64_t world_map = 1;
};

}  // namespace

namespace {

// A step order as SQLite orders the column: NULL first, then numbers by value, then text, then
// blobs by their bytes.
struct StepOrder {
  int rank = 0;  // 0 NULL, 1 number, 2 text, 3 blob
  // True when `integer` holds the exact value; `number` is filled for both kinds of number so that
  // mixed pairs can be compared.
  bool integral = true;
  std::int64_t integer = 0;
  long double number = 0;
  std::string bytes;

  static StepOrder of(const sql::Statement& s, int index) {
    StepOrder o;
    switch (s.column_type(index)) {
      case sql::ColumnType::Null: break;
      case sql::ColumnType::Integer:
        o.rank = 1;
        o.integer = s.get_int64(index);
        o.number = static_cast<long double>(o.integer);
        break;
      case sql::ColumnType::Real:
        o.rank = 1;
        o.integral = false;
        o.number = s.get_double(index);
        break;
      case sql::ColumnType::Text:
      case sql::ColumnType::Blob: {
        o.rank = s.column_type(index) == sql::ColumnType::Text ? 2 : 3;
        const auto blob = s.get_blob(index);
        o.bytes.assign(blob.begin(), blob.end());
        break;
      }
    }
    return o;
  }
  bool operator<(const StepOrder& other) const {
    if (rank != other.rank) return rank < other.rank;
    // Two integers are compared as integers because a long double may be too narrow for 64-bit
    // values on some platforms. A mixed pair goes through `number`, so 2 comes before 2.5. Two
    // NULLs fall through to empty bytes and count as equal.
    if (rank == 1) return integral && other.integral ? integer < other.integer : number < other.number;
    return bytes < other.bytes;
  }
};

// The steps of every sequence in one read, without a sort in SQL: what the start-door rule
// reads (first map, its level, the steps in order), the zone (that of the first step whose map,
// or reference map, has a sub-area, as the zone statement asks row by row), the maps in the
// order the steps were stored and the sub-areas of the maps that have a row. The first step is
// the one of lowest step order, then the earliest row.
struct PlacedSteps {
  SequenceSteps steps;
  std::optional<std::int64_t> zone_name_id;
};
struct SteppedSequences {
  std::unordered_map<std::int64_t, PlacedSteps> placed;
  MapsOf maps;
  SubareasBySequence subareas;  // of the maps that have a row
};
struct StepReading {
  bool levels = false;  // the levels and positions of every step (only where the file has levels)
  bool zones = false;
};

// Tables that are absent or not wanted are replaced by NULL columns, so indexes 4 to 7 mean the
// same in every layout and the row reader needs no variants. `levels` may be set only when
// game_map_levels exists, since its join is then written without a probe.
Result<SteppedSequences> read_sequence_steps(sql::Database& db, StepReading what) {
  auto mapped = data::probe_table_exists(db, "game_maps");
  if (!mapped) return fail(mapped.error());
  const bool maps_table = *mapped;
  auto st = prepare_as(db,
                       "SELECT ss.sequence_id, ss.rowid, ss.step_order, ss.map_id, " +
                           std::string(what.levels ? "l.level" : "NULL") + ", " +
                           std::string(maps_table ? "g.pos_x, g.pos_y, g.subarea_id" : "NULL, NULL, NULL") +
                           " FROM sequence_steps ss" +
                           (what.levels ? " LEFT JOIN game_map_levels l ON l.map_id = ss.map_id" : "") +
                           (maps_table ? " LEFT JOIN game_maps g ON g.map_id = ss.map_id" : ""),
                       "❌ Erreur requête cartes des séquences: ");
  if (!st) return fail(st.error());
  struct Row {
    std::int64_t rowid = 0;
    StepOrder order;
    std::optional<std::int64_t> map, first_level;
    std::optional<StepLevel> step;
    bool map_read = false;
  };
  std::unordered_map<std::int64_t, std::vector<Row>> rows;
  SteppedSequences out;
  // Kept until the read is over: an error thrown from the row callback would only drop that row,
  // whereas this one has to fail the whole list.
  std::optional<std::string> unreadable_subarea;
  const auto optional_int = [](sql::Statement& s, int i) -> std::optional<std::int64_t> {
    try {
      return s.get_optional_int64(i);
    } catch (const sql::ColumnError&) {
      return std::nullopt;
    }
  };
  auto read = run_rows(
      *st, "❌ Erreur lecture cartes des séquences: ", kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto row_id = s.get_int64(0);
        Row r;
        r.rowid = s.get_int64(1);
        r.order = StepOrder::of(s, 2);
        try {
          r.map = s.get_optional_int64(3);
          r.map_read = true;
        } catch (const sql::ColumnError&) {
        }
        if (what.levels) {
          r.first_level = optional_int(s, 4);
          try {
            // A missing level becomes -1, so the step still counts. When a column error is thrown
            // here, `step` stays unset and the step is left out of the start-door list, but the
            // row itself remains for the map list and for choosing the first step.
            r.step = StepLevel{s.is_null(4) ? std::int64_t{-1} : s.get_int64(4), optional_int32_column(s, 5),
                               optional_int32_column(s, 6)};
          } catch (const sql::ColumnError&) {
          }
        }
        try {
          // A map without a row in game_maps gives NULL and adds nothing. Two steps on maps of one
          // sub-area add it twice; nothing is deduplicated here.
          if (auto subarea = s.get_optional_int64(7)) out.subareas[row_id].push_back(*subarea);
        } catch (const sql::ColumnError& e) {
          if (!unreadable_subarea) unreadable_subarea = e.what();
        }
        rows[row_id].push_back(std::move(r));
      });
  if (!read) return fail(read.error());
  // As the monster statement does: a sub-area that does not read fails the list.
  if (unreadable_subarea) return fail("❌ Erreur lecture monstres des séquences: " + *unreadable_subarea);

  // The zone of a map: that of its reference map, else its own; asked step by step until one has
  // a zone.
  std::optional<sql::Statement> zone;
  // Prepared once and bound again for each step asked. Without a game_maps or subareas table
  // `zone` stays empty, and the loop below skips the zone search.
  if (what.zones && maps_table) {
    auto areas = data::probe_table_exists(db, "subareas");
    if (!areas) return fail(areas.error());
    auto reference = world::reference_map_expr(db, "?1");
    if (!reference) return fail(reference.error());
    if (*areas) {
      auto prepared = prepare_as(db,
                                 "SELECT sa.name_id FROM game_maps gz JOIN subareas sa ON sa.subarea_id = gz.subarea_id "
                                 "WHERE gz.map_id = COALESCE(" +
                                     *reference + ", ?1)",
                                 "❌ Erreur requête cartes des séquences: ");
      if (!prepared) return fail(prepared.error());
      zone.emplace(std::move(*prepared));
    }
  }

  for (auto& [row_id, list] : rows) {
    // Stored order for the maps, step order (then stored order) for the rest.
    std::sort(list.begin(), list.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    auto& maps = out.maps[row_id];
    maps.reserve(list.size());
    for (const auto& r : list)
      if (r.map_read && r.map) maps.push_back(*r.map);
    std::stable_sort(list.begin(), list.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    auto& placed = out.placed[row_id];
    // The list has at least one row, since a key is created only by pushing one. This row alone
    // decides the first map: when its map is NULL or does not read, the sequence has no first map
    // and the next step is not tried.
    const Row& first = list.front();
    placed.steps.first_map_id = first.map;
    if (what.levels && first.map) placed.steps.first_level = first.first_level;
    if (what.levels) {
      placed.steps.steps.reserve(list.size());
      for (const auto& r : list)
        if (r.step) placed.steps.steps.push_back(*r.step);
    }
    if (!zone) continue;
    for (const auto& r : list) {
      if (!r.map_read || !r.map) continue;
      bool zoned = false;
      auto asked = run_rows(
          *zone, "❌ Erreur lecture cartes des séquences: ", kLeaveOut, [&](sql::Statement& z) { z.bind(1, *r.map); },
          [&](sql::Statement& z) {
            // The first row found settles the zone even when its name_id is NULL or does not read,
            // and the search then stops without a zone. Only a map that gives no row at all passes
            // the question on to the next step.
            if (zoned) return;
            zoned = true;
            placed.zone_name_id = optional_int(z, 0);
          });
      if (!asked) return fail(asked.error());
      if (zoned) break;
    }
  }
  return out;
}

// The sub-areas of the maps of each listed sequence.
SubareasBySequence subareas_of(SteppedSequences& stepped, const std::vector<std::int64_t>& row_ids) {
  // Moves the lists out of `stepped`, so its sub-areas are spent after one call while its maps and
  // placed steps stay usable. The ids must be distinct: a repeated one would find its list already
  // emptied and overwrite the result with nothing.
  SubareasBySequence out;
  for (auto id : row_ids) {
    auto it = stepped.subareas.find(id);
    out[id] = it == stepped.subareas.end() ? std::vector<std::int64_t>{} : std::move(it->second);
  }
  return out;
}

// Row id → the shown position of its first step, for the given sequences.
std::unordered_map<std::int64_t, StartPosition> starts_of(sql::Database& db, const SteppedSequences& stepped,
                                                          const std::vector<std::int64_t>& row_ids) {
  // The first maps of all the sequences are looked up in a single call. A sequence with no first
  // map, or whose map has no shown position, is absent from the result, and callers then keep
  // their defaults.
  std::vector<std::pair<std::int64_t, std::int64_t>> first_maps;  // row id, map
  for (auto id : row_ids)
    if (auto it = stepped.placed.find(id); it != stepped.placed.end() && it->second.steps.first_map_id)
      first_maps.emplace_back(id, *it->second.steps.first_map_id);
  std::vector<std::int64_t> maps;
  for (const auto& [id, map] : first_maps) maps.push_back(map);
  const auto shown = shown_positions_of_maps(db, std::move(maps));
  std::unordered_map<std::int64_t, StartPosition> out;
  for (const auto& [id, map] : first_maps)
    if (auto it = shown.find(map); it != shown.end()) out.emplace(id, it->second);
  return out;
}

}  // namespace

Result<json::Value> list_circuits(sql::Database& db, const Account& account) {
  (void)ensure_circuit_columns(db);  // an older layout still lists what it has
  // Opened before the first list query so that circuits, members, steps and harvest rows all come
  // from the same state of the database, even if another connection writes meanwhile.
  ReadTransaction read(db);
  if (auto r = read.begin(); !r) return fail(r.error());

  std::vector<CircuitSummary> circuits;
  std::unordered_map<std::string, std::size_t> index;
  // The left join keeps circuits without members, with a count of 0. The count covers the stored
  // members, including those whose sequence this account cannot see, so it can exceed the number
  // of members summarised below.
  auto listed = account_rows(
      db,
      "SELECT c.circuit_id, c.name, COUNT(ci.id) as seq_count, CAST(strftime('%s', c.created_at) AS INTEGER) AS "
      "created_at, c.blocks FROM circuits c LEFT JOIN circuit_items ci ON ci.circuit_id = c.circuit_id WHERE " +
          visibility_clause("c.is_default", 1, "c.user_id") + " GROUP BY c.circuit_id ORDER BY c.circuit_id DESC",
      "❌ Erreur préparation requête circuits: ", "❌ Erreur lecture circuits: ", account, [&](sql::Statement& st) {
        CircuitSummary c;
        RowFields field;
        c.id = field([&] { return st.get_text(0); });
        c.name = field([&] { return st.get_text(1); });
        c.sequence_count = st.get_int64(2);
        // An unreadable column and a NULL both end up as none here; the difference survives only
        // in field.unreadable(), which is therefore asked after the last field.
        c.created_at = field([&] { return st.get_optional_int64(3); }).value_or(std::nullopt);
        c.dungeon_ids = world::dungeon_ids_from_blocks(field([&] { return st.get_optional_text(4); }).value_or(std::nullopt));
        c.unreadable = field.unreadable();
        // The index is taken before the push, so size() is the position the circuit is about to
        // get. A circuit whose id does not read is still listed, but no member can be attached to
        // it.
        if (c.id) index.emplace(*c.id, circuits.size());
        circuits.push_back(std::move(c));
      });
  if (!listed) return fail(listed.error());
  // Hands out pointers into `circuits`, which stay valid because the vector no longer grows from
  // here on. Null means the member belongs to a circuit that is not in this list.
  const auto listed_circuit = [&](const std::string& id) -> CircuitSummary* {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &circuits[it->second];
  };

  // The members in the order they were stored, each visible sequence of a member in row order,
  // with what the circuit takes from it: its declared category, its order in the circuit, and
  // the harvest and monster summaries of its maps.
  struct Member {
    std::string circuit_id;
    std::int64_t row_id = 0;
    std::optional<std::int64_t> order;  // none when it does not read: then never the first member
    std::optional<std::string> description;
  };
  std::vector<Member> members;
  auto member_rows = account_rows(
      db, "SELECT ci.circuit_id, s.id, ci.item_order, s.description " + member_joins() + " ORDER BY ci.rowid, s.id",
      "❌ Erreur requête membres circuits: ", "❌ Erreur lecture membres circuits: ", account,
      [&](sql::Statement& st) {
        // The circuit id and row id are read without a guard, so a member lacking either is
        // dropped; a bad order or description only leaves that field empty.
        Member m{st.get_text(0), st.get_int64(1), std::nullopt, std::nullopt};
        try {
          m.order = st.get_int64(2);
        } catch (const sql::ColumnError&) {
        }
        try {
          m.description = st.get_optional_text(3);
        } catch (const sql::ColumnError&) {
        }
        members.push_back(std::move(m));
      });
  if (!member_rows) return fail(member_rows.error());
  std::vector<std::int64_t> row_ids;
  for (const auto& m : members) row_ids.push_back(m.row_id);
  // A sequence used by several circuits, or twice in one, is summed once. subareas_of also relies
  // on the ids being distinct.
  std::sort(row_ids.begin(), row_ids.end());
  row_ids.erase(std::unique(row_ids.begin(), row_ids.end()), row_ids.end());
  auto stepped = read_sequence_steps(db, {});
  if (!stepped) return fail(stepped.error());
  auto harvest = harvest_by_sequence(db, row_ids, stepped->maps,
                                     {"❌ Erreur requête métiers circuits: ", "❌ Erreur lecture métiers circuits: "});
  if (!harvest) return fail(harvest.error());
  auto monsters = monster_ids_of_subareas(db, subareas_of(*stepped, row_ids));
  if (!monsters) return fail(monsters.error());

  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> first_member;  // id → (order, row id)
  // Held aside until all members have been seen, so that ore comes first, then the categories of
  // the professions, then the declared ones. A first member with herbs and a second with ore give
  // "minerais", "herbes", not the order in which they were met.
  std::unordered_map<std::string, std::vector<std::string>> professed, declared;
  std::unordered_map<std::string, std::set<std::string>> types;
  for (const auto& m : members) {
    if (m.order) {
      auto [it, added] = first_member.try_emplace(m.circuit_id, *m.order, m.row_id);
      // The strict comparison keeps the earliest stored member on a tie: rows 40, 41 and 42 with
      // orders 2, 1, 1 leave 41 as the first member.
      if (!added && *m.order < it->second.first) it->second = {*m.order, m.row_id};
    }
    auto* c = listed_circuit(m.circuit_id);
    if (!c) continue;
    const auto& h = (*harvest)[m.row_id];
    if (h.ore) add_once(c->categories, "minerais");
    for (const auto& category : h.categories) add_once(professed[m.circuit_id], category);
    if (m.description) add_once(declared[m.circuit_id], *m.description);
    // The set merges the types of all members without duplicates and in ascending order, which is
    // the order copied into the circuit afterwards.
    types[m.circuit_id].insert(h.types.begin(), h.types.end());
    const auto& list = (*monsters)[m.row_id];
    c->monster_ids.insert(c->monster_ids.end(), list.begin(), list.end());
  }
  for (auto& c : circuits) {
    if (!c.id) continue;
    for (const auto& category : professed[*c.id]) add_once(c.categories, category);
    for (const auto& description : declared[*c.id])
      if (is_harvest_category(description)) add_once(c.categories, description);
    const auto& t = types[*c.id];
    c.resource_types.assign(t.begin(), t.end());
  }

  std::vector<std::int64_t> first_rows;
  for (const auto& [id, member] : first_member) first_rows.push_back(member.second);
  const auto starts = starts_of(db, *stepped, first_rows);
  json::Value out = json::Value::array();
  for (auto& c : circuits) {
    // Members can share monsters, so the joined lists are sorted first; std::unique removes only
    // neighbouring duplicates.
    std::sort(c.monster_ids.begin(), c.monster_ids.end());
    c.monster_ids.erase(std::unique(c.monster_ids.begin(), c.monster_ids.end()), c.monster_ids.end());
    // Only the first member is asked for a position. If its sequence has no shown start, the
    // circuit stays in world 1 rather than trying the second member.
    if (c.id)
      if (auto it = first_member.find(*c.id); it != first_member.end())
        if (auto start = starts.find(it->second.second); start != starts.end()) c.world_map = start->second.world;
    json::Value row = json::Value::object();
    row["id"] = text_or_null(c.id);
    row["name"] = text_or_null(c.name);
    row["filename"] = c.id ? json::Value(*c.id + ".circuit") : json::Value(nullptr);
    row["sequence_count"] = c.sequence_count;
    row["categories"] = strings_json(c.categories);
    row["resource_types"] = strings_json(c.resource_types);
    row["monster_ids"] = ids_json(c.monster_ids);
    row["created_at"] = world::json_or_null(c.created_at);
    row["world_map"] = c.world_map;
    row["dungeon_ids"] = ids_json(c.dungeon_ids);
    mark_unreadable(row, c.unreadable);
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::map<std::int64_t, std::vector<std::string>>> harvestable_types_by_sequence(
    sql::Database& db, const std::vector<std::int64_t>& row_ids) {
  // An id with no harvestable type gets no key, unlike in harvest_by_sequence, so callers must
  // treat a missing id as an empty list. The statement covers all sequences and the wanted ids are
  // picked while reading; its ORDER BY makes each list ascending.
  std::map<std::int64_t, std::vector<std::string>> out;
  if (row_ids.empty()) return out;
  const std::set<std::int64_t> wanted(row_ids.begin(), row_ids.end());
  auto st = prepare_as(db,
                       "SELECT DISTINCT dm.sequence_id, v.resource_type FROM (SELECT DISTINCT ss.sequence_id, "
                       "ss.map_id FROM sequence_steps ss) dm JOIN " +
                           std::string(kHarvestResourceView) +
                           " v ON v.map_id = dm.map_id ORDER BY dm.sequence_id, v.resource_type",
                       "❌ Erreur requête types récoltables: ");
  if (!st) return fail(st.error());
  auto done = run_rows(
      *st, "❌ Erreur lecture types récoltables: ", kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto row_id = s.get_int64(0);
        auto type = s.get_text(1);
        if (wanted.count(row_id)) out[row_id].push_back(std::move(type));
      });
  if (!done) return fail(done.error());
  return out;
}

Result<std::set<std::int64_t>> out_of_season_sequence_ids(sql::Database& db) {
  std::set<std::int64_t> out;
  auto present = data::probe_table_exists(db, "seasonal_closed_maps");
  if (!present) return fail(present.error());
  // A database without the table has no closed maps, which is an empty answer and not a failure.
  if (!*present) return out;
  constexpr std::string_view kRead = "❌ Erreur lecture séquences hors saison: ";
  auto st = prepare_as(db,
                       "SELECT DISTINCT ss.sequence_id FROM sequence_steps ss WHERE ss.map_id IN (SELECT map_id FROM "
                       "seasonal_closed_maps)",
                       "❌ Erreur requête séquences hors saison: ");
  if (!st) return fail(st.error());
  // A row left out here would show a closed sequence as open, so this read passes BadRowText where
  // the other reads pass kLeaveOut. One step on a closed map is enough to list the sequence.
  auto done = run_rows(
      *st, kRead, BadRowText{kRead}, [](sql::Statement&) {}, [&](sql::Statement& s) { out.insert(s.get_int64(0)); });
  if (!done) return fail(done.error());
  return out;
}

namespace {

struct SequenceSummary {
  std::int64_t row_id = 0;
  std::optional<std::string> id, name;
  bool unreadable = false;
  std::int64_t map_count = 0;
  bool is_default = false, cloud_pending = false;
  std::optional<std::string> category;
  std::optional<std::int64_t> created_at;
};

}  // namespace

Result<json::Value> list_sequences(sql::Database& db, const Account& account) {
  // Has to come before the list query, which names s.cloud_pending outright and could not be
  // prepared without the column.
  if (auto r = data::ensure_cloud_pending_column(db, "sequences"); !r) return fail(r.error());
  ReadTransaction read(db);
  if (auto r = read.begin(); !r) return fail(r.error());

  std::vector<SequenceSummary> rows;
  // The count is of steps with a non-NULL order, so a map crossed twice counts twice and a
  // sequence without steps gives 0. Rows with is_default 0 come first, by descending text id; for
  // the others the CASE is NULL, so they tie there and fall back to the name.
  auto listed = account_rows(
      db,
      "SELECT s.id, s.sequence_id, s.name, COUNT(ss.step_order) as step_count, s.is_default, s.description, "
      "CAST(strftime('%s', s.created_at) AS INTEGER) AS created_at, CASE WHEN s.is_default = 0 AND s.user_id IS NOT "
      "NULL AND s.cloud_pending = 1 THEN 1 ELSE 0 END AS cloud_pending FROM sequences s LEFT JOIN sequence_steps ss "
      "ON ss.sequence_id = s.id WHERE " +
          visibility_clause("s.is_default", 1, "s.user_id") +
          " GROUP BY s.id ORDER BY s.is_default ASC, CASE WHEN s.is_default = 0 THEN s.sequence_id END DESC, s.name "
          "ASC",
      "❌ Erreur requête séquences: ", "❌ Erreur lecture séquences: ", account, [&](sql::Statement& st) {
        SequenceSummary s;
        RowFields field;
        s.row_id = st.get_int64(0);
        s.id = field([&] { return st.get_text(1); });
        s.name = field([&] { return st.get_text(2); });
        s.map_count = st.get_int64(3);
        s.is_default = field([&] { return st.get_int64(4); }).value_or(0) != 0;
        auto description = field([&] { return st.get_optional_text(5); }).value_or(std::nullopt);
        // The description is kept only when it is exactly a harvest category; free text is dropped
        // and `category` stays none.
        if (description && is_harvest_category(*description)) s.category = std::move(description);
        s.created_at = field([&] { return st.get_optional_int64(6); }).value_or(std::nullopt);
        s.cloud_pending = st.get_int64(7) != 0;
        s.unreadable = field.unreadable();
        rows.push_back(std::move(s));
      });
  if (!listed) return fail(listed.error());

  // Prepared before the steps are read, because has_levels() decides whether that read may join
  // the level table.
  auto doors = StartDoorLookups::prepare(db);
  if (!doors) return fail(doors.error());
  auto stepped = read_sequence_steps(db, {.levels = doors->has_levels(), .zones = true});
  if (!stepped) return fail(stepped.error());
  const auto& steps = stepped->placed;
  std::vector<std::int64_t> row_ids;
  for (const auto& r : rows) row_ids.push_back(r.row_id);
  const auto starts = starts_of(db, *stepped, row_ids);

  struct Placed {
    std::int64_t world_map = 1;
    std::optional<std::int64_t> first_map_id, zone_name_id;
    StartDoor door;
  };
  // Runs parallel to `rows`, as `categories` does below: index i is the same sequence in all
  // three, so none may be reordered or filtered alone.
  std::vector<Placed> placed(rows.size());
  // Stands in for a sequence without any step, so the start-door rule is asked in the same way for
  // every row.
  const PlacedSteps no_steps;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& p = placed[i];
    const auto row_id = rows[i].row_id;
    std::optional<Coords> start;
    if (auto it = starts.find(row_id); it != starts.end()) {
      p.world_map = it->second.world;
      start = Coords{it->second.x, it->second.y};
    }
    const auto it = steps.find(row_id);
    const auto& sequence = it == steps.end() ? no_steps : it->second;
    p.first_map_id = sequence.steps.first_map_id;
    p.door = doors->resolve_start_door(sequence.steps, start);
    p.zone_name_id = sequence.zone_name_id;
  }

  auto harvest = harvest_by_sequence(db, row_ids, stepped->maps,
                                     {"❌ Erreur requête catégories: ", "❌ Erreur lecture catégories: "});
  if (!harvest) return fail(harvest.error());
  std::vector<std::vector<std::string>> categories(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& list = categories[i];
    const auto& h = (*harvest)[rows[i].row_id];
    // Tests the typed miner cells, not `ore` as the circuit list does. With only untyped miner
    // cells "minerais" is not put first here; it still arrives through `h.categories`, at the
    // place where the profession was met.
    if (!h.miners.empty()) list.emplace_back("minerais");
    for (const auto& category : h.categories) add_once(list, category);
    if (rows[i].category) add_once(list, *rows[i].category);
  }

  auto monsters = monster_ids_of_subareas(db, subareas_of(*stepped, row_ids));
  if (!monsters) return fail(monsters.error());
  auto closed = out_of_season_sequence_ids(db);
  if (!closed) return fail(closed.error());

  json::Value out = json::Value::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto& p = placed[i];
    const auto& h = (*harvest)[r.row_id];
    const auto& mine = h.miners;
    json::Value resources = json::Value::array();
    json::Value counts = json::Value::object();
    // The array carries the order, most cells first; the object gives the count for a name.
    for (const auto& [type, count] : mine) {
      resources.push_back(type);
      counts[type] = count;
    }
    json::Value row = json::Value::object();
    row["id"] = text_or_null(r.id);
    row["name"] = text_or_null(r.name);
    row["filename"] = text_or_null(r.id);
    row["map_count"] = r.map_count;
    row["resources"] = std::move(resources);
    row["resource_counts"] = std::move(counts);
    row["start_coords"] = p.door.start_coords
                              ? json::Value::array({p.door.start_coords->first, p.door.start_coords->second})
                              : json::Value(nullptr);
    row["zone_name_id"] = world::json_or_null(p.zone_name_id);
    row["is_default"] = r.is_default;
    row["cloud_pending"] = r.cloud_pending;
    row["category"] = r.category ? json::Value(*r.category) : json::Value(nullptr);
    row["categories"] = strings_json(categories[i]);
    row["resource_types"] = strings_json(h.types);
    // A sequence with no entry is written with an empty array, so the key is present in every row.
    auto m = monsters->find(r.row_id);
    row["monster_ids"] = m == monsters->end() ? json::Value::array() : ids_json(m->second);
    row["created_at"] = world::json_or_null(r.created_at);
    row["world_map"] = p.world_map;
    row["first_map_id"] = world::json_or_null(p.first_map_id);
    row["start_door_traversed"] = p.door.traversed;
    row["seasonal_closed"] = closed->count(r.row_id) > 0;
    mark_unreadable(row, r.unreadable);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace pm::route_store
