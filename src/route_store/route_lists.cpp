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
#include "route_store/start_door.hpp"
#include "route_store/summaries.hpp"
#include "world/placement.hpp"
#include "world/readers.hpp"

namespace pm::route_store {

namespace {

// A list where adding a name already present does nothing.
void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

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
  static const std::string joins = "FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id AND " +
                                   visibility_clause("s.is_default", 1, "s.user_id");
  return joins;
}

// Runs `sql` with the account as ?1 and hands every readable row to take(st).
template <class F>
Result<void> account_rows(sql::Database& db, const std::string& sql, std::string_view prepare_text,
                          std::string_view start_text, const Account& account, F&& take) {
  auto st = prepare_as(db, sql, prepare_text);
  if (!st) return fail(st.error());
  return run_rows(
      *st, start_text, kLeaveOut, [&](sql::Statement& s) { s.bind(1, account); }, std::forward<F>(take));
}

json::Value text_or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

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

// What the harvest rows of a sequence's maps give its summary: the miner resource types with
// their number of cells (most first), every harvestable type (ascending), and
// the harvest categories of the professions met, in the order the steps were stored and, within
// a map, as its rows come.
struct HarvestSummary {
  bool ore = false;  // a miner's cell of any type
  std::vector<std::pair<std::string, std::int64_t>> miners;
  std::vector<std::string> types;
  std::vector<std::string> categories;
};

// The steps of every sequence in one read, without a sort in SQL: what the start-door rule
// reads (first map, its level, the steps in order), the zone (that of the first step whose map,
// or reference map, has a sub-area, as the zone statement asks row by row) and the maps in the
// order the steps were stored.
struct PlacedSteps {
  SequenceSteps steps;
  std::optional<std::int64_t> zone_name_id;
};
struct SteppedSequences {
  std::unordered_map<std::int64_t, PlacedSteps> placed;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> maps;
  SubareasBySequence subareas;  // of the maps that have a row
};

Result<SteppedSequences> read_sequence_steps(sql::Database& db, bool with_levels) {
  auto reference = world::reference_map_expr(db, "ss.map_id");
  if (!reference) return fail(reference.error());
  auto st = prepare_as(db,
                       "SELECT ss.sequence_id, ss.rowid, ss.step_order, ss.map_id, " +
                           std::string(with_levels ? "l.level" : "NULL") +
                           ", g.pos_x, g.pos_y, sa.subarea_id IS NOT NULL, sa.name_id, g.subarea_id FROM sequence_steps ss" +
                           (with_levels ? " LEFT JOIN game_map_levels l ON l.map_id = ss.map_id" : "") +
                           " LEFT JOIN game_maps g ON g.map_id = ss.map_id LEFT JOIN game_maps gz ON gz.map_id = "
                           "COALESCE(" +
                           *reference + ", ss.map_id) LEFT JOIN subareas sa ON sa.subarea_id = gz.subarea_id",
                       "❌ Erreur requête cartes des séquences: ");
  if (!st) return fail(st.error());
  struct Row {
    std::int64_t rowid = 0;
    std::optional<std::int64_t> order, map, first_level;
    std::optional<StepLevel> step;
    bool map_read = false, in_zone = false;
    std::optional<std::int64_t> zone;
  };
  std::unordered_map<std::int64_t, std::vector<Row>> rows;
  SteppedSequences out;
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
        r.order = optional_int(s, 2);
        try {
          r.map = s.get_optional_int64(3);
          r.map_read = true;
        } catch (const sql::ColumnError&) {
        }
        if (with_levels) {
          r.first_level = optional_int(s, 4);
          try {
            r.step = StepLevel{s.is_null(4) ? std::int64_t{-1} : s.get_int64(4), optional_int32_column(s, 5),
                               optional_int32_column(s, 6)};
          } catch (const sql::ColumnError&) {
          }
        }
        r.in_zone = optional_int(s, 7).value_or(0) != 0;
        if (r.in_zone) r.zone = optional_int(s, 8);
        try {
          if (auto subarea = s.get_optional_int64(9)) out.subareas[row_id].push_back(*subarea);
        } catch (const sql::ColumnError& e) {
          if (!unreadable_subarea) unreadable_subarea = e.what();
        }
        rows[row_id].push_back(std::move(r));
      });
  if (!read) return fail(read.error());
  // As the monster statement does: a sub-area that does not read fails the list.
  if (unreadable_subarea) return fail("❌ Erreur lecture monstres des séquences: " + *unreadable_subarea);

  for (auto& [row_id, list] : rows) {
    // Stored order for the maps, step order (then stored order) for the rest.
    std::sort(list.begin(), list.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    auto& maps = out.maps[row_id];
    for (const auto& r : list)
      if (r.map_read && r.map) maps.push_back(*r.map);
    std::stable_sort(list.begin(), list.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    auto& placed = out.placed[row_id];
    const Row& first = list.front();
    placed.steps.first_map_id = first.map;
    if (with_levels && first.map) placed.steps.first_level = first.first_level;
    bool zoned = false;
    for (const auto& r : list) {
      if (r.step) placed.steps.steps.push_back(*r.step);
      if (!zoned && r.in_zone) {
        placed.zone_name_id = r.zone;
        zoned = true;
      }
    }
  }
  return out;
}

// The harvest rows of the maps of each sequence (`maps_of`: in the order its steps were
// stored), combined here: the answers of the miner, harvestable-type and per-sequence category
// statements, without a row per step and cell.
// Each sequence's maps in the order its steps were stored.
Result<std::unordered_map<std::int64_t, std::vector<std::int64_t>>> stored_maps_of_sequences(sql::Database& db) {
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> out;
  auto st = prepare_as(db, "SELECT sequence_id, map_id FROM sequence_steps ORDER BY sequence_id, rowid",
                       "❌ Erreur requête cartes des séquences: ");
  if (!st) return fail(st.error());
  auto read = run_rows(
      *st, "❌ Erreur lecture cartes des séquences: ", kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto row_id = s.get_int64(0);
        out[row_id].push_back(s.get_int64(1));
      });
  if (!read) return fail(read.error());
  return out;
}

struct FailureTexts {
  std::string_view prepare, read;
};

Result<std::unordered_map<std::int64_t, HarvestSummary>> harvest_by_sequence(
    sql::Database& db, const std::vector<std::int64_t>& row_ids,
    const std::unordered_map<std::int64_t, std::vector<std::int64_t>>& all_maps, FailureTexts texts) {
  const auto kPrepare = texts.prepare;
  const auto kRead = texts.read;
  std::unordered_map<std::int64_t, HarvestSummary> out;
  std::unordered_map<std::int64_t, const std::vector<std::int64_t>*> maps_of;
  static const std::vector<std::int64_t> kNoMaps;
  for (auto id : row_ids) {
    out[id];
    auto it = all_maps.find(id);
    maps_of[id] = it == all_maps.end() ? &kNoMaps : &it->second;
  }
  // Types and professions are few: each distinct text is kept once and cells refer to it.
  struct Profession {
    std::optional<std::string_view> category;
    bool miner = false;
  };
  std::vector<std::string> type_names;
  std::vector<Profession> professions;
  std::map<std::string, int, std::less<>> type_index, profession_index;
  // Types are folded to lower case as SQLite's lower() does (ASCII letters only), once per text.
  std::map<std::string, int, std::less<>> lowered_index;
  const auto type_of = [&](std::string_view text) {
    auto it = type_index.find(text);
    if (it != type_index.end()) return it->second;
    std::string lowered(text);
    for (auto& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto [at, added] = lowered_index.try_emplace(lowered, static_cast<int>(type_names.size()));
    if (added) type_names.push_back(std::move(lowered));
    return type_index.emplace(text, at->second).first->second;
  };
  const auto profession_of = [&](std::string_view text) {
    auto it = profession_index.find(text);
    if (it != profession_index.end()) return it->second;
    professions.push_back({harvest_category_of_profession(text), text == "Mineur"});
    return profession_index.emplace(text, static_cast<int>(professions.size() - 1)).first->second;
  };
  struct Cell {
    int type = -1, profession = -1;  // -1: none
  };
  std::unordered_map<std::int64_t, std::vector<Cell>> cells_of;
  // Text is folded here; other storage classes take lower()'s own conversion to text.
  auto cells = prepare_as(db,
                          "SELECT map_id, CASE WHEN typeof(resource_type) = 'text' THEN resource_type ELSE "
                          "LOWER(resource_type) END, profession FROM harvest_resources",
                          kPrepare);
  if (!cells) return fail(cells.error());
  auto read = run_rows(
      *cells, kRead, kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto map = s.get_int64(0);
        Cell c;
        if (!s.is_null(1)) c.type = type_of(s.get_text_view(1));
        if (!s.is_null(2)) c.profession = profession_of(s.get_text_view(2));
        cells_of[map].push_back(c);
      });
  if (!read) return fail(read.error());

  std::vector<std::int64_t> mined(type_names.size());
  std::vector<char> typed(type_names.size());
  std::vector<int> types, mined_types;
  for (const auto& [row_id, listed_maps] : maps_of) {
    const auto& maps = *listed_maps;
    auto& summary = out[row_id];
    types.clear();
    mined_types.clear();
    std::unordered_set<std::int64_t> seen;
    for (auto map : maps) {
      auto it = cells_of.find(map);
      if (it == cells_of.end()) continue;
      const bool first_visit = seen.insert(map).second;
      for (const auto& c : it->second) {
        const Profession* p = c.profession < 0 ? nullptr : &professions[static_cast<std::size_t>(c.profession)];
        if (p) {
          if (p->category) add_once(summary.categories, *p->category);
          summary.ore = summary.ore || p->miner;
        }
        if (!first_visit || c.type < 0) continue;
        const auto t = static_cast<std::size_t>(c.type);
        if (!typed[t]) typed[t] = 1, types.push_back(c.type);
        if (p && p->miner && mined[t]++ == 0) mined_types.push_back(c.type);
      }
    }
    const auto by_name = [&](int a, int b) {
      return type_names[static_cast<std::size_t>(a)] < type_names[static_cast<std::size_t>(b)];
    };
    std::sort(types.begin(), types.end(), by_name);
    for (int t : types) {
      summary.types.push_back(type_names[static_cast<std::size_t>(t)]);
      typed[static_cast<std::size_t>(t)] = 0;
    }
    for (int t : mined_types) {
      summary.miners.emplace_back(type_names[static_cast<std::size_t>(t)], mined[static_cast<std::size_t>(t)]);
      mined[static_cast<std::size_t>(t)] = 0;
    }
    // Most cells first; between equal counts the later type first, as SQLite's sorter leaves
    // rows of equal keys (in the reverse of the order they came in, by type).
    std::sort(summary.miners.begin(), summary.miners.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
  }
  return out;
}

}  // namespace

Result<json::Value> list_circuits(sql::Database& db, const Account& account) {
  (void)ensure_circuit_columns(db);  // an older layout still lists what it has
  ReadTransaction read(db);
  if (auto r = read.begin(); !r) return fail(r.error());

  std::vector<CircuitSummary> circuits;
  std::unordered_map<std::string, std::size_t> index;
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
        c.created_at = field([&] { return st.get_optional_int64(3); }).value_or(std::nullopt);
        c.dungeon_ids = world::dungeon_ids_from_blocks(field([&] { return st.get_optional_text(4); }).value_or(std::nullopt));
        c.unreadable = field.unreadable();
        if (c.id) index.emplace(*c.id, circuits.size());
        circuits.push_back(std::move(c));
      });
  if (!listed) return fail(listed.error());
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
  std::sort(row_ids.begin(), row_ids.end());
  row_ids.erase(std::unique(row_ids.begin(), row_ids.end()), row_ids.end());
  auto maps = stored_maps_of_sequences(db);
  if (!maps) return fail(maps.error());
  auto harvest = harvest_by_sequence(db, row_ids, *maps,
                                     {"❌ Erreur requête métiers circuits: ", "❌ Erreur lecture métiers circuits: "});
  if (!harvest) return fail(harvest.error());
  auto monsters = monster_ids_by_sequence(db, row_ids);
  if (!monsters) return fail(monsters.error());

  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> first_member;  // id → (order, row id)
  std::unordered_map<std::string, std::vector<std::string>> professed, declared;
  std::unordered_map<std::string, std::set<std::string>> types;
  for (const auto& m : members) {
    if (m.order) {
      auto [it, added] = first_member.try_emplace(m.circuit_id, *m.order, m.row_id);
      if (!added && *m.order < it->second.first) it->second = {*m.order, m.row_id};
    }
    auto* c = listed_circuit(m.circuit_id);
    if (!c) continue;
    const auto& h = (*harvest)[m.row_id];
    if (h.ore) add_once(c->categories, "minerais");
    for (const auto& category : h.categories) add_once(professed[m.circuit_id], category);
    if (m.description) add_once(declared[m.circuit_id], *m.description);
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

  const auto starts = start_positions_by_sequence(db);
  json::Value out = json::Value::array();
  for (auto& c : circuits) {
    std::sort(c.monster_ids.begin(), c.monster_ids.end());
    c.monster_ids.erase(std::unique(c.monster_ids.begin(), c.monster_ids.end()), c.monster_ids.end());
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
  if (!*present) return out;
  constexpr std::string_view kRead = "❌ Erreur lecture séquences hors saison: ";
  auto st = prepare_as(db,
                       "SELECT DISTINCT ss.sequence_id FROM sequence_steps ss WHERE ss.map_id IN (SELECT map_id FROM "
                       "seasonal_closed_maps)",
                       "❌ Erreur requête séquences hors saison: ");
  if (!st) return fail(st.error());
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
  if (auto r = data::ensure_cloud_pending_column(db, "sequences"); !r) return fail(r.error());
  ReadTransaction read(db);
  if (auto r = read.begin(); !r) return fail(r.error());

  std::vector<SequenceSummary> rows;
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
        if (description && is_harvest_category(*description)) s.category = std::move(description);
        s.created_at = field([&] { return st.get_optional_int64(6); }).value_or(std::nullopt);
        s.cloud_pending = st.get_int64(7) != 0;
        s.unreadable = field.unreadable();
        rows.push_back(std::move(s));
      });
  if (!listed) return fail(listed.error());

  auto doors = StartDoorLookups::prepare(db);
  if (!doors) return fail(doors.error());
  auto stepped = read_sequence_steps(db, doors->has_levels());
  if (!stepped) return fail(stepped.error());
  const auto& steps = stepped->placed;
  const auto starts = start_positions_by_sequence(db);

  struct Placed {
    std::int64_t world_map = 1;
    std::optional<std::int64_t> first_map_id, zone_name_id;
    StartDoor door;
  };
  std::vector<Placed> placed(rows.size());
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

  std::vector<std::int64_t> row_ids;
  for (const auto& r : rows) row_ids.push_back(r.row_id);
  auto harvest = harvest_by_sequence(db, row_ids, stepped->maps,
                                     {"❌ Erreur requête catégories: ", "❌ Erreur lecture catégories: "});
  if (!harvest) return fail(harvest.error());
  std::vector<std::vector<std::string>> categories(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& list = categories[i];
    const auto& h = (*harvest)[rows[i].row_id];
    if (!h.miners.empty()) list.emplace_back("minerais");
    for (const auto& category : h.categories) add_once(list, category);
    if (rows[i].category) add_once(list, *rows[i].category);
  }

  SubareasBySequence subareas;
  for (auto id : row_ids) {
    auto it = stepped->subareas.find(id);
    subareas[id] = it == stepped->subareas.end() ? std::vector<std::int64_t>{} : std::move(it->second);
  }
  auto monsters = monster_ids_of_subareas(db, subareas);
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
