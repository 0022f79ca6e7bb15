#pragma once
// The pieces every route list and sequence view shares: the harvest resource view, where a
// sequence starts on the world map, the monsters of sequences' maps, the row id of a sequence
// the account may see, the read transaction of a list and its row loop.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "route_store/conventions.hpp"

namespace pm::route_store {

// harvest_resources with its resource type folded to lower case; joined under an alias.
inline constexpr std::string_view kHarvestResourceView =
    "(SELECT map_id, cell_id, LOWER(resource_type) AS resource_type, profession FROM harvest_resources)";

struct StartPosition {
  std::int64_t world = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const StartPosition&) const = default;
};

// The shown position of a sequence's first step, prepared once and asked per sequence. Every
// failure reads as "no start".
class StartPositionLookup {
 public:
  explicit StartPositionLookup(sql::Database& db) : db_(&db) {}
  std::optional<StartPosition> operator()(std::int64_t row_id);

 private:
  sql::Database* db_;
  std::optional<sql::Statement> statement_;
  bool unavailable_ = false;
};

std::optional<StartPosition> sequence_start_position(sql::Database& db, std::int64_t row_id);

// The first step of every sequence (lowest step order, then the earliest row) as
// (sequence_id, map_id); joined under an alias.
inline constexpr std::string_view kFirstSteps =
    "(SELECT sequence_id, map_id FROM (SELECT sequence_id, map_id, ROW_NUMBER() OVER (PARTITION BY sequence_id "
    "ORDER BY step_order, rowid) AS step_rank FROM sequence_steps) WHERE step_rank = 1)";

// Row id → the shown position of its first step, in one statement over every sequence: the
// answers StartPositionLookup gives one by one. Every failure reads as "no start" for the rows
// it touches.
std::unordered_map<std::int64_t, StartPosition> start_positions_by_sequence(sql::Database& db);
// Map id → its shown position, for the given maps (a sequence's start when it is its first
// map), in one statement. Every failure reads as "no position" for the maps it touches.
std::unordered_map<std::int64_t, StartPosition> shown_positions_of_maps(sql::Database& db,
                                                                        std::vector<std::int64_t> maps);

// Row id → ascending distinct monster ids of its maps; every asked id is a key.
using MonstersBySequence = std::map<std::int64_t, std::vector<std::int64_t>>;
Result<MonstersBySequence> monster_ids_by_sequence(sql::Database& db, const std::vector<std::int64_t>& row_ids);
// The same from the sub-areas of each sequence's maps, already read (row id → sub-area ids, in
// any order, repeats allowed); every key is answered.
using SubareasBySequence = std::unordered_map<std::int64_t, std::vector<std::int64_t>>;
Result<MonstersBySequence> monster_ids_of_subareas(sql::Database& db, const SubareasBySequence& subareas_of);

// The row id of a sequence the account may see (own, unclaimed, then reference, then the lowest
// row id); anything else answers "❌ Séquence '<id>' non trouvée: " + the reason.
Result<std::int64_t> sequence_row_id(sql::Database& db, std::string_view sequence_id, const Account& account);
// "sequence_id = ?1 AND <read rule on ?2> ORDER BY <lookup order> LIMIT 1" over `sequences`.
const std::string& visible_sequence_by_id();
// "❌ Séquence '<id>' non trouvée: " + reason.
std::string sequence_not_found(std::string_view sequence_id, std::string_view reason);

// A deferred read transaction: the statements of one list see one committed state. Ended by
// rollback (nothing was written in it).
class ReadTransaction {
 public:
  explicit ReadTransaction(sql::Database& db) : db_(&db) {}
  ~ReadTransaction();
  // BEGIN; "❌ Erreur ouverture transaction: " + reason when it fails.
  Result<void> begin();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sql::Database* db_;
  bool begun_ = false;
};

// Prepares `sql`; `prepare_text` + reason on failure.
Result<sql::Statement> prepare_as(sql::Database& db, std::string_view sql, std::string_view prepare_text);

// What a row that does not read as expected does: left out, or the answer `text` + reason.
struct BadRowText {
  std::optional<std::string_view> text;
};
inline constexpr BadRowText kLeaveOut{};

// Steps `st` to its end, handing each row to take(st). A stepping failure is `start_text` +
// reason (a list is never silently shorter); a column error leaves the row out or fails.
template <class F>
Result<void> step_rows(sql::Statement& st, std::string_view start_text, BadRowText bad, F&& take) {
  for (;;) {
    try {
      if (!st.step()) return {};
    } catch (const std::exception& e) {
      return fail(std::string(start_text) + e.what());
    }
    try {
      take(st);
    } catch (const sql::ColumnError& e) {
      if (bad.text) return fail(std::string(*bad.text) + e.what());
    }
  }
}

// Binds with bind(st) (failure: `start_text` + reason), then steps as step_rows.
template <class B, class F>
Result<void> run_rows(sql::Statement& st, std::string_view start_text, BadRowText bad, B&& bind, F&& take) {
  try {
    st.reset();
    bind(st);
  } catch (const std::exception& e) {
    return fail(std::string(start_text) + e.what());
  }
  return step_rows(st, start_text, bad, std::forward<F>(take));
}

// The fields of one listed row read one by one: a value that does not read (a NULL or BLOB
// name, text that is not UTF-8, 'low' where a number belongs) becomes null and marks the row,
// so the row is still shown with what does read, under `"unreadable": true`.
class RowFields {
 public:
  template <class F>
  auto operator()(F&& read) -> std::optional<std::invoke_result_t<F&>> {
    try {
      return read();
    } catch (const sql::ColumnError&) {
      unreadable_ = true;
      return std::nullopt;
    }
  }
  bool unreadable() const { return unreadable_; }

 private:
  bool unreadable_ = false;
};

// The mark of a row that did not read whole, added last; readable rows carry none.
void mark_unreadable(json::Value& row, bool unreadable);

// A column read as a signed 32-bit integer or NULL; throws sql::ColumnError otherwise.
std::optional<std::int32_t> optional_int32_column(const sql::Statement& st, int index);
std::int32_t int32_column(const sql::Statement& st, int index);

}  // namespace pm::route_store
