/*
 * Sums harvest rows per sequence in two stages. One pass over the table turns each readable row
 * into a pair of small numbers, type and profession, and lays these cells out contiguously by map.
 * Each sequence then walks its maps over that array, and names come back only when its summary is
 * written. The counters and marks are shared by all sequences, so each one must either reset what
 * it touched or stamp it with its own number.
 */
#include "route_store/harvest_summaries.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "core/text/utf8.hpp"
#include "route_store/harvest_categories.hpp"
#include "route_store/summaries.hpp"

namespace pm::route_store {

namespace {

// Together with std::equal_to<>, is_transparent lets find() take a string_view, so looking up a
// row's bytes builds no std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextIndex = std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>>;

// The column as SQLite turns any value into text (the bytes lower() folds), unchecked.
std::string_view text_bytes(const sql::Statement& st, int index) {
  // The text is asked for before the length because the call may convert the value, and
  // sqlite3_column_bytes then measures the converted form. The view dies at the next step of the
  // statement.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), index));
  return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), index))};
}

struct Profession {
  std::optional<std::string_view> category;
  bool miner = false;
};

struct Cell {
  std::int32_t type = -1, profession = -1;  // -1: none
};

// Every harvest row, grouped by map in the order the rows come. Types are folded to lower case
// as SQLite's lower() does (ASCII letters only); each distinct text is kept once.
struct HarvestCells {
  std::unordered_map<std::int64_t, std::uint32_t> slot_of_map;
  std::vector<std::uint32_t> first;  // per slot, then one past the last slot's cells
  std::vector<Cell> cells;
  std::vector<std::string> type_names;
  std::vector<std::uint32_t> type_rank;  // ascending order of the names
  std::vector<Profession> professions;
};

Result<HarvestCells> read_cells(sql::Database& db, HarvestFailureTexts texts) {
  HarvestCells out;
  TextIndex types, lowered, professions;
  // Two indexes lead to one number: `types` by the spelling as stored, `lowered` by the folded
  // text. "Fer" and "fer" have an entry each in the first and share one in the second, so checking
  // and folding run once per spelling.
  const auto type_of = [&](const sql::Statement& s) -> std::int32_t {
    if (s.is_null(1)) return -1;
    const auto bytes = text_bytes(s, 1);
    if (auto it = types.find(bytes); it != types.end()) return it->second;
    if (!text::is_valid_utf8(bytes)) throw sql::ColumnError("Invalid UTF-8 text at index: 1, name: resource_type");
    std::string folded(bytes);
    for (auto& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto [at, added] = lowered.try_emplace(folded, static_cast<std::int32_t>(out.type_names.size()));
    if (added) out.type_names.push_back(std::move(folded));
    return types.emplace(bytes, at->second).first->second;
  };
  const auto profession_of = [&](const sql::Statement& s) -> std::int32_t {
    if (s.is_null(2)) return -1;
    // Only a text value may use the shortcut: text_bytes would turn a number or blob into text and
    // could match a known profession without the storage class being checked.
    if (s.column_type(2) == sql::ColumnType::Text)
      if (auto it = professions.find(text_bytes(s, 2)); it != professions.end()) return it->second;
    const auto text = s.get_text_view(2);  // checks the storage class and UTF-8
    out.professions.push_back({harvest_category_of_profession(text), text == "Mineur"});
    return professions.emplace(text, static_cast<std::int32_t>(out.professions.size() - 1)).first->second;
  };
  struct Read {
    std::uint32_t slot;
    Cell cell;
  };
  std::vector<Read> read;
  auto st = prepare_as(db, "SELECT map_id, resource_type, profession FROM harvest_resources", texts.prepare);
  if (!st) return fail(st.error());
  auto done = run_rows(
      *st, texts.read, kLeaveOut, [](sql::Statement&) {},
      [&](sql::Statement& s) {
        const auto map = s.get_int64(0);
        // Both columns are read before the map gets its slot, so a row that fails here leaves no
        // slot and no cell. A type name it had already added merely stays unused.
        const Cell cell{type_of(s), profession_of(s)};
        auto [it, added] = out.slot_of_map.try_emplace(map, static_cast<std::uint32_t>(out.slot_of_map.size()));
        read.push_back({it->second, cell});
      });
  if (!done) return fail(done.error());

  // Grouped by map, keeping the order within a map.
  const std::size_t slots = out.slot_of_map.size();
  // A counting sort. With 2 rows in slot 0 and 3 in slot 1, the counts {0, 2, 3} sum up to {0, 2,
  // 5}: slot 0 owns cells 0 to 1 and slot 1 cells 2 to 4. `next` starts as a copy of those
  // beginnings and advances as cells are placed.
  out.first.assign(slots + 1, 0);
  for (const auto& r : read) ++out.first[r.slot + 1];
  std::partial_sum(out.first.begin(), out.first.end(), out.first.begin());
  std::vector<std::uint32_t> next(out.first.begin(), out.first.end() - 1);
  out.cells.resize(read.size());
  for (const auto& r : read) out.cells[next[r.slot]++] = r.cell;

  // Turns the sorted order into a rank per type number: names {ortie, ble, fer} sort as numbers
  // {1, 2, 0}, which gives ranks {2, 0, 1}. Later sorts then compare integers instead of strings.
  std::vector<std::uint32_t> by_name(out.type_names.size());
  std::iota(by_name.begin(), by_name.end(), 0u);
  std::sort(by_name.begin(), by_name.end(), [&](auto a, auto b) { return out.type_names[a] < out.type_names[b]; });
  out.type_rank.resize(by_name.size());
  for (std::uint32_t r = 0; r < by_name.size(); ++r) out.type_rank[by_name[r]] = r;
  return out;
}

}  // namespace

void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

Result<std::unordered_map<std::int64_t, HarvestSummary>> harvest_by_sequence(sql::Database& db,
                                                                             const std::vector<std::int64_t>& row_ids,
                                                                             const MapsOf& maps_of,
                                                                             HarvestFailureTexts texts) {
  std::unordered_map<std::int64_t, HarvestSummary> out;
  out.reserve(row_ids.size());
  // Makes a key for every requested id, so a sequence without maps still answers with an empty
  // summary.
  for (auto id : row_ids) out[id];
  auto read = read_cells(db, texts);
  if (!read) return fail(read.error());
  const HarvestCells& h = *read;

  // Marks of the sequence being summed (its number): maps visited, professions and types met.
  std::vector<std::uint32_t> visited(h.slot_of_map.size(), 0), professed(h.professions.size(), 0);
  std::vector<std::int64_t> mined(h.type_names.size(), 0);
  std::vector<char> typed(h.type_names.size(), 0);
  std::vector<std::int32_t> types, mined_types;
  // Raised before each sequence is summed, so the initial 0 in `visited` and `professed` never
  // equals a live mark and neither vector needs clearing.
  std::uint32_t mark = 0;
  for (auto& [row_id, summary] : out) {
    auto listed = maps_of.find(row_id);
    if (listed == maps_of.end()) continue;
    ++mark;
    types.clear();
    mined_types.clear();
    for (auto map : listed->second) {
      auto it = h.slot_of_map.find(map);
      if (it == h.slot_of_map.end()) continue;
      const auto slot = it->second;
      const bool first_visit = visited[slot] != mark;
      visited[slot] = mark;
      for (auto c = h.first[slot]; c < h.first[slot + 1]; ++c) {
        const Cell& cell = h.cells[c];
        const Profession* p = cell.profession < 0 ? nullptr : &h.professions[static_cast<std::size_t>(cell.profession)];
        if (p && professed[static_cast<std::size_t>(cell.profession)] != mark) {
          professed[static_cast<std::size_t>(cell.profession)] = mark;
          if (p->category) add_once(summary.categories, *p->category);
          // Set even when the cell has no type, so `ore` can be true while `miners` stays empty.
          summary.ore = summary.ore || p->miner;
        }
        if (!first_visit || cell.type < 0) continue;
        const auto t = static_cast<std::size_t>(cell.type);
        if (!typed[t]) typed[t] = 1, types.push_back(cell.type);
        if (p && p->miner && mined[t]++ == 0) mined_types.push_back(cell.type);
      }
    }
    const auto rank = [&](std::int32_t t) { return h.type_rank[static_cast<std::size_t>(t)]; };
    std::sort(types.begin(), types.end(), [&](auto a, auto b) { return rank(a) < rank(b); });
    summary.types.reserve(types.size());
    for (auto t : types) {
      summary.types.push_back(h.type_names[static_cast<std::size_t>(t)]);
      // Only the types this sequence met are put back to 0, which is enough to hand clean counters
      // to the next one; `mined` is reset the same way below.
      typed[static_cast<std::size_t>(t)] = 0;
    }
    // Most cells first; between equal counts the later type first, as SQLite's sorter leaves
    // rows of equal keys (in the reverse of the order they came in, by type).
    std::sort(mined_types.begin(), mined_types.end(), [&](auto a, auto b) {
      const auto ca = mined[static_cast<std::size_t>(a)], cb = mined[static_cast<std::size_t>(b)];
      return ca != cb ? ca > cb : rank(a) > rank(b);
    });
    summary.miners.reserve(mined_types.size());
    for (auto t : mined_types) {
      summary.miners.emplace_back(h.type_names[static_cast<std::size_t>(t)], mined[static_cast<std::size_t>(t)]);
      mined[static_cast<std::size_t>(t)] = 0;
    }
  }
  return out;
}

}  // namespace pm::route_store
