#pragma once
// The rules every circuit, sequence and schedule command follows on the user tables of
// topology.db: which rows an account sees, who may change a row, how a write is wrapped, how a
// time stamp is written, and how a database failure is worded ("❌ <what>: " + SQLite's text).
//
// Bodies take the command's open connection, the account read once at the command's start
// (none when nobody is signed in, bound as SQL NULL) and a Clock.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/literal_only.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"

namespace pm::route_store {

using Account = std::optional<std::string>;

// The database's text for a lookup that found nothing.
inline constexpr std::string_view kNoRows = "Query returned no rows";

// A column name written in this program's code: only literals can make one, so no outside text
// ever reaches the SQL of a clause.
class Column {
 public:
  PM_LITERAL_ONLY Column(const char* text) : text_(text) {}
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Read rule of circuits and sequences: reference rows, and with an account (?n not NULL) its
// own rows and unclaimed ones.
std::string visibility_clause(Column is_default, int n, Column user_id);
// Read rule of schedules (no reference rows): with an account, its own rows and unclaimed ones.
std::string owner_clause(int n, Column user_id);
// Which of several visible rows sharing one text id a lookup takes: own, unclaimed, reference,
// then the lowest row id ("ORDER BY ..." without LIMIT).
std::string lookup_order(Column is_default, Column user_id, Column row_id);

// "2026-03-07T08:05:09": UTC, whole seconds; 1970-01-01T00:00:00 for a clock before 1970.
std::string utc_now_text(const time::Clock& clock);

// ---- failures ----

// Runs `f`; an SQLite or column-read failure becomes `prefix` + its message.
template <class F>
auto attempt(std::string_view prefix, F&& f) -> Result<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const sql::Error& e) {
    return fail(std::string(prefix) + e.what());
  } catch (const sql::ColumnError& e) {
    return fail(std::string(prefix) + e.what());
  }
}

// The rows of one query: `sql` is prepared (failure: `prepare_text` + SQLite's message), bound
// by bind(statement), and stepped to the end (failure: `read_text` + the message); read(statement)
// turns each row into a value; a row whose columns do not read fails the whole read with
// `read_text` + "ligne N illisible: " + the reason (a list is never silently shorter).
template <class Bind, class Read>
auto read_rows(sql::Database& db, std::string_view sql, std::string_view prepare_text, std::string_view read_text,
               Bind&& bind, Read&& read) -> Result<std::vector<std::invoke_result_t<Read&, const sql::Statement&>>> {
  using Row = std::invoke_result_t<Read&, const sql::Statement&>;
  auto statement = attempt(prepare_text, [&] { return db.prepare(sql); });
  if (!statement) return fail(statement.error());
  return attempt(read_text, [&] {
    bind(*statement);
    std::vector<Row> rows;
    while (statement->step()) {
      try {
        rows.push_back(read(*statement));
      } catch (const sql::ColumnError& e) {
        throw sql::ColumnError("ligne " + std::to_string(rows.size() + 1) + " illisible: " + e.what());
      }
    }
    return rows;
  });
}

// Whether a table exists; a failing probe is answered as `prefix` + its message.
Result<bool> table_present(sql::Database& db, std::string_view table, std::string_view prefix);

// ---- writes ----

// The owner check of a circuit, inside the write transaction: a reference row, another
// account's row (or an owned row while nobody is signed in) is refused. Answers whether the
// row exists.
Result<bool> check_circuit_owner(sql::Database& db, std::string_view circuit_id, const Account& account);

inline constexpr std::string_view kCommitSave = "❌ Erreur validation transaction: ";
inline constexpr std::string_view kCommitDelete = "❌ Erreur validation de la suppression: ";

// BEGIN IMMEDIATE, `body`, COMMIT. Any failure after BEGIN rolls everything back and is the
// answer; a failed COMMIT is `commit_text` + SQLite's message.
template <class F>
auto in_write_transaction(sql::Database& db, std::string_view commit_text, F&& body) -> std::invoke_result_t<F&> {
  std::optional<sql::Transaction> tx;
  try {
    tx.emplace(db);
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur ouverture transaction: ") + e.what());
  }
  auto result = body();
  if (!result) return result;
  try {
    tx->commit();
  } catch (const sql::Error& e) {
    return fail(std::string(commit_text) + e.what());
  }
  return result;
}

}  // namespace pm::route_store
