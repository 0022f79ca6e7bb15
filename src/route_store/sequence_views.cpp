/*
 * Answers read-only questions about stored sequences as JSON for a map and an editor. Each query
 * method opens a ReadTransaction first, and those given one sequence id turn it into a row id that
 * the later queries bind. The footprint and builder methods share one path: step_fragments
 * supplies SQL text, read_placement turns each row into a StepPlacement, and
 * resolve_step_positions walks the list in step order to give each step a cell or none. Resources
 * and monsters skip placement and work from map ids alone. An error from any stage ends the call
 * and is passed up unchanged.
 */
#include "route_store/sequence_views.hpp"

#include <set>
#include <string>
#include <unordered_set>

#include "core/log/log.hpp"
#include "data/probes.hpp"
#include "route_store/summaries.hpp"
#include "world/monsters.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::route_store {

namespace {

constexpr std::string_view kDataLogTarget = "app_lib::commands::data";

struct CoordsHash {
  std::size_t operator()(const Coords& c) const {
    // Packs the pair into 64 bits, first in the high half and second in the low half. The unsigned
    // cast matters for negative values: (1, -2) gives high word 1 and low word 0xFFFFFFFE, whereas
    // a sign-extended -2 would flip all the high bits too.
    return std::hash<std::int64_t>()((static_cast<std::int64_t>(c.first) << 32) ^ static_cast<std::uint32_t>(c.second));
  }
};

json::Value coords_json(const Coords& c) { return json::Value::array({c.first, c.second}); }

// The three placement fragments of a step query on `ss.map_id` joined to `game_maps stp`.
struct StepFragments {
  // Raw SQL text spliced into a SELECT list, so a query using it must alias sequence_steps as `ss`
  // and game_maps as `stp`.
  std::string has_reference, real_position, level;
};

Result<StepFragments> step_fragments(sql::Database& db) {
  // Each expression is built against the open database and can fail, so the first error stops the
  // chain before any SQL is put together.
  auto has_reference = world::has_reference_map_expr(db);
  if (!has_reference) return fail(has_reference.error());
  auto real = world::real_position_expr(db, "ss.map_id");
  if (!real) return fail(real.error());
  auto level = world::map_level_expr(db);
  if (!level) return fail(level.error());
  return StepFragments{*has_reference, *real, *level};
}

// The step row from column `at`: direction, actions, pos_x, pos_y, has reference; then
// `real_at` and `level_at`.
world::StepPlacement read_placement(const sql::Statement& st, int at, int real_at, int level_at) {
  // The five columns from `at` must stand side by side in the SELECT in exactly this order. The
  // other two have their own indexes because the footprint query puts map_id between them and the
  // first five.
  auto direction = st.get_optional_text(at);
  auto actions = st.get_optional_text(at + 1);
  auto x = optional_int32_column(st, at + 2);
  auto y = optional_int32_column(st, at + 3);
  const bool has_reference = st.get_int64(at + 4) != 0;
  const bool real = st.get_int64(real_at) != 0;
  auto level = st.get_optional_int64(level_at);
  return world::sequence_step_placement(std::move(direction), actions, x, y, has_reference, real, level);
}

Coords moved(Coords c, const std::optional<std::string>& direction) {
  // With no direction the next step lands on the same cell, and so it does for a text other than
  // the four below.
  if (!direction) return c;
  // The second coordinate grows downwards: "top" from (3, 5) gives (3, 4), "bottom" gives (3, 6).
  if (*direction == "top") --c.second;
  else if (*direction == "bottom") ++c.second;
  else if (*direction == "left") --c.first;
  else if (*direction == "right") ++c.first;
  return c;
}

json::Value resource_count(std::string type, std::int64_t count) {
  json::Value out = json::Value::object();
  out["resource_type"] = std::move(type);
  out["count"] = count;
  return out;
}

}  // namespace

// A single forward pass in which each step may lean on the one before it, so `steps` must already
// be in step order. Example: a real cell (4, 7) going "right", then two steps without a real cell,
// the first of them going "bottom", gives (4, 7), (5, 7), (5, 8).
PlacedSteps resolve_step_positions(const std::vector<world::StepPlacement>& steps, bool use_start,
                                   std::optional<Coords> start) {
  PlacedSteps out;
  out.positions.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    // One unresolved step marks the whole sequence, even if that step still gets a position below.
    if (step.unresolved) out.underground = true;
    std::optional<Coords> position;
    // A real cell comes first at any index, so it also ends a run of derived positions and any
    // drift in them.
    if (step.real_cell) {
      position = *step.real_cell;
    } else if (i > 0) {
      // The direction belongs to the step being left, not the one being placed. If the previous
      // step has no position this one gets none either, and the gap runs on until the next real
      // cell.
      if (const auto& previous = out.positions[i - 1]) position = moved(*previous, steps[i - 1].direction);
    } else if (use_start) {
      // Reached for the first step only. With use_start set, an empty `start` leaves the step
      // unplaced and its unreal_cell is not tried.
      position = start;
    } else if (step.unreal_cell) {
      position = *step.unreal_cell;
    }
    // Pushed even when empty, so that positions[i] always belongs to steps[i]; callers index both
    // with the same i.
    out.positions.push_back(position);
  }
  return out;
}

Result<json::Value> get_sequence_coords(sql::Database& db, const Account& account, std::string_view sequence_id) {
  ReadTransaction read(db);  // the row id and its steps from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  auto row_id = sequence_row_id(db, sequence_id, account);
  if (!row_id) return fail(row_id.error());
  // The inner join drops steps whose map has no game_maps row. DISTINCT works on the coordinate
  // pair, so two maps sharing a cell give one entry.
  auto st = prepare_as(db,
                       "SELECT DISTINCT g.pos_x, g.pos_y FROM game_maps g JOIN sequence_steps ss ON ss.map_id = "
                       "g.map_id WHERE ss.sequence_id = ?1",
                       "❌ Erreur requête coords: ");
  if (!st) return fail(st.error());
  json::Value out = json::Value::array();
  auto done = run_rows(
      *st, "❌ Erreur lecture coords: ", kLeaveOut, [&](sql::Statement& s) { s.bind(1, *row_id); },
      [&](sql::Statement& s) { out.push_back(coords_json({int32_column(s, 0), int32_column(s, 1)})); });
  if (!done) return fail(done.error());
  return out;
}

Result<json::Value> get_sequences_footprints(sql::Database& db, const Account& account) {
  ReadTransaction read(db);
  if (auto r = read.begin(); !r) return fail(r.error());
  auto fragments = step_fragments(db);
  if (!fragments) return fail(fragments.error());

  // `steps` and `maps` run in parallel: maps[i] is the map id of steps[i]. An entry is created
  // together with its first step, so `steps` is never empty.
  struct Sequence {
    std::string id;
    std::int64_t row_id = 0;
    std::vector<world::StepPlacement> steps;
    std::vector<std::int64_t> maps;
  };
  std::vector<Sequence> sequences;
  // The join on sequence_steps leaves out sequences without steps, while the LEFT JOIN keeps steps
  // whose map is not in game_maps. The ORDER BY is needed twice over: rows of one sequence must be
  // adjacent for the grouping, and steps in order for the placement.
  auto st = prepare_as(db,
                       "SELECT s.sequence_id, s.id, ss.step_order, ss.direction, ss.actions, stp.pos_x, stp.pos_y, " +
                           fragments->has_reference + ", ss.map_id, " + fragments->real_position + ", " +
                           fragments->level +
                           " FROM sequences s JOIN sequence_steps ss ON ss.sequence_id = s.id LEFT JOIN game_maps stp "
                           "ON stp.map_id = ss.map_id WHERE " +
                           visibility_clause("s.is_default", 1, "s.user_id") +
                           " ORDER BY s.sequence_id, ss.step_order",
                       "❌ Erreur requête empreintes séquences: ");
  if (!st) return fail(st.error());
  auto rows = run_rows(
      *st, "❌ Erreur lecture empreintes séquences: ", BadRowText{"❌ Erreur row empreinte séquence: "},
      [&](sql::Statement& s) { s.bind(1, account); },
      [&](sql::Statement& s) {
        // All columns are read before `sequences` is changed, so a read that throws halfway can't
        // leave `steps` and `maps` with different lengths.
        auto id = s.get_text(0);
        const auto row_id = s.get_int64(1);
        (void)int32_column(s, 2);
        // Columns 3 to 7 are direction to has_reference, 8 is the map id, 9 the real position flag
        // and 10 the level. Adding a column to the SELECT means shifting these numbers.
        auto placement = read_placement(s, 3, 9, 10);
        const auto map_id = s.get_int64(8);
        // Comparing with the last entry is enough to group, because the rows come sorted by
        // sequence id.
        if (sequences.empty() || sequences.back().id != id) sequences.push_back({std::move(id), row_id, {}, {}});
        sequences.back().steps.push_back(std::move(placement));
        sequences.back().maps.push_back(map_id);
      });
  if (!rows) return fail(rows.error());

  // Loaded once as a set, so the loop below tests each step's map without another query.
  std::unordered_set<std::int64_t> harvest_maps;
  auto harvest = prepare_as(db, "SELECT DISTINCT map_id FROM harvest_resources", "❌ Erreur requête ressources récoltables: ");
  if (!harvest) return fail(harvest.error());
  auto harvested = run_rows(
      *harvest, "❌ Erreur lecture ressources récoltables: ", kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) { harvest_maps.insert(s.get_int64(0)); });
  if (!harvested) return fail(harvested.error());

  // Keyed by the numeric row id, not by the text id shown to the client.
  const auto starts = start_positions_by_sequence(db);
  json::Value out = json::Value::array();
  for (const auto& sequence : sequences) {
    const auto found = starts.find(sequence.row_id);
    const auto start = found == starts.end() ? std::nullopt : std::optional<StartPosition>(found->second);
    const bool use_start = start && !sequence.steps.front().real_cell;
    const auto placed = resolve_step_positions(sequence.steps, use_start,
                                               start ? std::optional<Coords>(Coords{start->x, start->y}) : std::nullopt);
    json::Value cells = json::Value::array(), step_cells = json::Value::array();
    // Two sets, because the lists drop duplicates independently: a cell first crossed by a step
    // that doesn't harvest goes into stepCells at once and can still enter cells on a later visit.
    std::unordered_set<Coords, CoordsHash> seen_cells, seen_steps;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const auto& position = placed.positions[i];
      if (!position) continue;
      const auto& step = sequence.steps[i];
      // The insert has to stay last in the chain. Put earlier, it would mark a cell as seen on a
      // visit that fails another test, and a later harvesting visit would be lost.
      if (step.harvest && step.level == 0 && harvest_maps.count(sequence.maps[i]) && seen_cells.insert(*position).second)
        cells.push_back(coords_json(*position));
      if (seen_steps.insert(*position).second) step_cells.push_back(coords_json(*position));
    }
    json::Value row = json::Value::object();
    row["sequenceId"] = sequence.id;
    row["cells"] = std::move(cells);
    row["stepCells"] = std::move(step_cells);
    row["underground"] = placed.underground;
    // The start's world is used even when the first step has a real cell and the start's
    // coordinates play no part; without a start the value is 1.
    row["world_map"] = start ? start->world : std::int64_t{1};
    out.push_back(std::move(row));
  }
  return out;
}

Result<json::Value> get_sequence_builder_steps(sql::Database& db, const Account& account, std::string_view sequence_id) {
  ReadTransaction read(db);  // the row id and its steps from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  auto row_id = sequence_row_id(db, sequence_id, account);
  if (!row_id) return fail(row_id.error());
  auto fragments = step_fragments(db);
  if (!fragments) return fail(fragments.error());
  auto st = prepare_as(db,
                       "SELECT ss.map_id, ss.direction, ss.actions, stp.pos_x, stp.pos_y, " + fragments->has_reference +
                           ", " + fragments->real_position + ", " + fragments->level +
                           " FROM sequence_steps ss LEFT JOIN game_maps stp ON stp.map_id = ss.map_id WHERE "
                           "ss.sequence_id = ?1 ORDER BY ss.step_order",
                       "❌ Erreur requête builder steps: ");
  if (!st) return fail(st.error());
  std::vector<world::StepPlacement> steps;
  std::vector<std::int64_t> maps;
  auto rows = run_rows(
      *st, "❌ Erreur lecture builder steps: ", BadRowText{"❌ Erreur row builder step: "},
      [&](sql::Statement& s) { s.bind(1, *row_id); },
      [&](sql::Statement& s) {
        const auto map_id = s.get_int64(0);
        // Here direction to has_reference fill columns 1 to 5, followed by the real position flag
        // and the level.
        steps.push_back(read_placement(s, 1, 6, 7));
        maps.push_back(map_id);
      });
  if (!rows) return fail(rows.error());

  std::optional<StartPosition> start;
  // The start is looked up only when the first step has no real cell. The empty check must come
  // first, since front() on an empty vector is undefined; a sequence without steps ends as an
  // empty array.
  if (!steps.empty() && !steps.front().real_cell) start = sequence_start_position(db, *row_id);
  const auto placed =
      resolve_step_positions(steps, start.has_value(), start ? std::optional<Coords>(Coords{start->x, start->y}) : std::nullopt);
  json::Value out = json::Value::array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& position = placed.positions[i];
    // A step without a position is logged and left out, so the answer can be shorter than the
    // sequence and its indexes need not match the step order.
    if (!position) {
      log::debug(kDataLogTarget, "Step non plaçable (map_id={} sans position résoluble) pour '{}'", maps[i],
                 sequence_id);
      continue;
    }
    json::Value row = json::Value::object();
    row["mapId"] = maps[i];
    row["posX"] = position->first;
    row["posY"] = position->second;
    row["direction"] = steps[i].direction ? json::Value(*steps[i].direction) : json::Value(nullptr);
    row["harvest"] = steps[i].harvest;
    row["level"] = steps[i].level;
    out.push_back(std::move(row));
  }
  return out;
}

Result<json::Value> get_sequence_resources(sql::Database& db, const Account& account, std::string_view sequence_id) {
  ReadTransaction read(db);  // the row id and its steps from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  auto row_id = sequence_row_id(db, sequence_id, account);
  if (!row_id) return fail(row_id.error());
  // The SQL below is joined with operator+, which needs a std::string rather than a string_view.
  const std::string view(kHarvestResourceView);
  const auto bind_row = [&](sql::Statement& s) { s.bind(1, *row_id); };

  json::Value by_step = json::Value::object();
  // Counts per step, so a map visited by two steps is counted under both.
  auto per_step = prepare_as(db,
                             "SELECT ss.step_order AS step_order, v.resource_type AS resource_type, COUNT(*) AS count "
                             "FROM sequence_steps ss JOIN " +
                                 view +
                                 " v ON v.map_id = ss.map_id WHERE ss.sequence_id = ?1 GROUP BY ss.step_order, "
                                 "v.resource_type ORDER BY ss.step_order, v.resource_type",
                             "❌ Erreur requête ressources: ");
  if (!per_step) return fail(per_step.error());
  auto steps = run_rows(*per_step, "❌ Erreur lecture ressources: ", kLeaveOut, bind_row, [&](sql::Statement& s) {
    const auto order = s.get_int64(0);
    auto type = s.get_text(1);
    const auto count = s.get_int64(2);
    auto& list = by_step[world::decimal(order)];
    // The first resource of a step finds a null under its key, which has to become an array before
    // the push_back.
    if (list.is_null()) list = json::Value::array();
    list.push_back(resource_count(std::move(type), count));
  });
  if (!steps) return fail(steps.error());

  json::Value aggregated = json::Value::array();
  // Maps are made distinct before the join, so repeated visits don't add up. A map with 3 rows of
  // one type, visited at steps 0 and 4, shows 3 under each step in by_step but 3 in aggregated,
  // not 6.
  auto whole = prepare_as(db,
                          "SELECT v.resource_type, COUNT(*) AS count FROM (SELECT DISTINCT ss.map_id FROM "
                          "sequence_steps ss WHERE ss.sequence_id = ?1) dm JOIN " +
                              view + " v ON v.map_id = dm.map_id GROUP BY v.resource_type ORDER BY count DESC, "
                                     "resource_type",
                          "❌ Erreur requête agrégation: ");
  if (!whole) return fail(whole.error());
  auto totals = run_rows(*whole, "❌ Erreur lecture agrégation: ", kLeaveOut, bind_row, [&](sql::Statement& s) {
    auto type = s.get_text(0);
    aggregated.push_back(resource_count(std::move(type), s.get_int64(1)));
  });
  if (!totals) return fail(totals.error());

  json::Value out = json::Value::object();
  out["by_step"] = std::move(by_step);
  out["aggregated"] = std::move(aggregated);
  return out;
}

Result<json::Value> get_sequence_monsters(sql::Database& db, const Account& account, std::string_view sequence_id) {
  ReadTransaction read(db);  // the row id and its steps from one committed state
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  auto row_id = sequence_row_id(db, sequence_id, account);
  if (!row_id) return fail(row_id.error());
  json::Value out = json::Value::object();
  // Both keys are filled before the table check, so the early return has the same shape as a full
  // answer.
  out["by_map"] = json::Value::object();
  out["aggregated"] = json::Value::array();
  auto present = data::probe_table_exists(db, "combat_monster_subareas");
  if (!present) return fail(present.error());
  // A missing table means an empty answer and not an error. The sequence was looked up before
  // this, so an unknown id still fails.
  if (!*present) return out;

  constexpr std::string_view kRead = "❌ Erreur lecture cartes de la séquence: ";
  auto st = prepare_as(db, "SELECT DISTINCT map_id FROM sequence_steps WHERE sequence_id = ?1 ORDER BY map_id",
                       "❌ Erreur requête cartes de la séquence: ");
  if (!st) return fail(st.error());
  std::vector<std::int64_t> maps;
  auto rows = run_rows(
      *st, kRead, BadRowText{kRead}, [&](sql::Statement& s) { s.bind(1, *row_id); },
      [&](sql::Statement& s) { maps.push_back(s.get_int64(0)); });
  if (!rows) return fail(rows.error());
  auto monsters = world::query_map_monster_ids(db, maps);
  if (!monsters) return fail(monsters.error());

  // The set drops repeats and sorts ascending: maps holding {5, 2} and {5, 9} give [2, 5, 9].
  std::set<std::int64_t> all;
  for (auto map_id : maps) {  // ascending map order keeps the answer stable
    // The result is keyed by the map id as decimal text. Maps without an entry are left out of
    // by_map instead of getting an empty list.
    auto it = monsters->find(world::decimal(map_id));
    if (it == monsters->end()) continue;
    out["by_map"][it->first] = it->second;
    all.insert(it->second.begin(), it->second.end());
  }
  out["aggregated"] = std::vector<std::int64_t>(all.begin(), all.end());
  return out;
}

}  // namespace pm::route_store
