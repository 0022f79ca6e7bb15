#pragma once
// The one way the world queries run SQL: prepare with the subject's "requête" text, bind and
// step with its "lecture" text, read values strictly by storage class, and treat a row whose
// values do not fit as the list says (left out, or the whole answer fails). A stepping error
// always fails the answer: a list is never silently shorter than the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/literal_only.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/probes.hpp"

namespace pm::world {

// The error texts of one statement. `start` covers binding and the first step; rows after the
// first and values of the wrong type use `read`.
struct Subject {
  std::string prepare;
  std::string start;
  std::string read;

  // "❌ Erreur requête <what>: " and "❌ Erreur lecture <what>: ".
  static Subject standard(std::string_view what);
  // The same text for every stage.
  static Subject single(std::string_view text);
};

// What a row whose values do not fit the expected types does to the list.
enum class BadRow { LeaveOut, Fail };

// A piece of SQL text spliced into a statement (a column or alias of the caller's own
// statement). Only a string literal makes one, so no outside text can reach SQL this way.
class SqlColumn {
 public:
  template <std::size_t N>
  PM_LITERAL_ONLY SqlColumn(const char (&text)[N]) : text_(text, N - 1) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

Result<sql::Statement> prepare(sql::Database& db, std::string_view sql, const Subject& subject);

// Steps `st` to its end and hands every row to `take(st)`, which throws sql::ColumnError for a
// value of the wrong type.
template <class F>
Result<void> each_row(sql::Statement& st, const Subject& subject, BadRow bad, F&& take) {
  bool first = true;
  for (;;) {
    try {
      if (!st.step()) break;
    } catch (const std::exception& e) {
      return fail((first ? subject.start : subject.read) + e.what());
    }
    first = false;
    try {
      take(st);
    } catch (const sql::ColumnError& e) {
      if (bad == BadRow::Fail) return fail(subject.read + e.what());
    }
  }
  return {};
}

// The values of one listed row read one by one: a value that does not read (a BLOB or text
// where a number belongs, text that is not UTF-8, NULL where text belongs) is answered as none
// and marks the row, so the row is still listed with what does read.
class MarkedRow {
 public:
  explicit MarkedRow(const sql::Statement& st) : st_(st) {}
  std::optional<std::int64_t> optional_int(int i) { return read([&] { return st_.get_optional_int64(i); }).value_or(std::nullopt); }
  std::optional<std::string> optional_text(int i) { return read([&] { return st_.get_optional_text(i); }).value_or(std::nullopt); }
  std::string text(int i) { return read([&] { return st_.get_text(i); }).value_or(""); }
  bool unreadable() const { return unreadable_; }

 private:
  template <class F>
  auto read(F&& get) -> std::optional<decltype(get())> {
    try {
      return get();
    } catch (const sql::ColumnError&) {
      unreadable_ = true;
      return std::nullopt;
    }
  }
  const sql::Statement& st_;
  bool unreadable_ = false;
};

// `"unreadable": true` added to a row that did not read whole; readable rows carry none.
inline void mark_unreadable(json::Value& j, bool unreadable) {
  if (unreadable) j["unreadable"] = true;
}

// Every row read with `read(st)` into a list.
template <class Row, class F>
Result<std::vector<Row>> read_rows(sql::Statement& st, const Subject& subject, BadRow bad, F&& read) {
  std::vector<Row> rows;
  auto done = each_row(st, subject, bad, [&](sql::Statement& s) { rows.push_back(read(s)); });
  if (!done) return fail(done.error());
  return rows;
}

// Prepares `sql`, binds `params` from ?1 and reads every row.
template <class Row, class F, class... P>
Result<std::vector<Row>> query_rows(sql::Database& db, std::string_view sql, const Subject& subject, BadRow bad,
                                    F&& read, const P&... params) {
  auto st = prepare(db, sql, subject);
  if (!st) return fail(st.error());
  try {
    st->bind_all(params...);
  } catch (const std::exception& e) {
    return fail(subject.start + e.what());
  }
  return read_rows<Row>(*st, subject, bad, std::forward<F>(read));
}

// Binds a list of ids to ?1..?n; throws sql::Error.
void bind_ids(sql::Statement& st, const std::vector<std::int64_t>& ids);

// Prepares `probe` without running it: false only when SQLite answers "no such table"; any other
// failure is the subject's `prepare` text.
Result<bool> tables_present(sql::Database& db, std::string_view probe, const Subject& subject);

// Prepares `sql` and binds `ids` to ?1..?n (a binding failure has the `start` text).
Result<sql::Statement> prepare_with_ids(sql::Database& db, std::string_view sql, const Subject& subject,
                                        const std::vector<std::int64_t>& ids);

// Every row of the statements over a list of ids, each id asked once and in ascending order:
// `statement_of(n)` is the statement for an IN list of n "?" (ordered by id, so the rows of
// all batches come in the order of the ids); batches hold at most `size` ids, and the statement
// of a whole batch is compiled once.
template <class F>
Result<void> each_row_by_ids(sql::Database& db, std::vector<std::int64_t> ids, std::size_t size,
                             std::string (*statement_of)(std::size_t n), const Subject& subject, BadRow bad, F&& take) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::optional<sql::Statement> whole;
  for (std::size_t from = 0; from < ids.size(); from += size) {
    const std::size_t n = std::min(size, ids.size() - from);
    std::optional<sql::Statement> rest;
    auto& slot = n == size ? whole : rest;
    if (!slot) {
      auto st = prepare(db, statement_of(n), subject);
      if (!st) return fail(st.error());
      slot.emplace(std::move(*st));
    }
    try {
      slot->reset();
      if (sqlite3_bind_parameter_count(slot->handle()) != static_cast<int>(n))
        return fail(subject.start + "nombre de paramètres inattendu");
      for (std::size_t i = 0; i < n; ++i) slot->bind(static_cast<int>(i + 1), ids[from + i]);
    } catch (const std::exception& e) {
      return fail(subject.start + e.what());
    }
    if (auto done = each_row(*slot, subject, bad, take); !done) return done;
  }
  return {};
}

// A JSON array of one object per id found, each written by `write(statement, writer)` from the
// rows of each_row_by_ids; a layout without the key may hold an id twice, and its first row
// answers. No ids, or a table `probe` says is missing, answer []. A value that does not read
// fails the whole answer, so a half-written row never stays.
template <class F>
Result<json::Text> array_by_ids(sql::Database& db, const std::vector<std::int64_t>& ids, std::size_t size,
                                std::string (*statement_of)(std::size_t n), std::string_view probe,
                                const Subject& subject, F&& write) {
  json::TextWriter w;
  w.begin_array();
  if (ids.empty()) return std::move(w.end_array()).finish();
  auto present = tables_present(db, probe, subject);
  if (!present) return fail(present.error());
  if (!*present) return std::move(w.end_array()).finish();
  std::optional<std::int64_t> last;
  auto done = each_row_by_ids(db, ids, size, statement_of, subject, BadRow::Fail, [&](sql::Statement& s) {
    const std::int64_t id = s.get_int64(0);
    if (id == last) return;
    w.begin_object();
    write(s, w);
    w.end_object();
    last = id;
  });
  if (!done) return fail(done.error());
  return std::move(w.end_array()).finish();
}

// A TEXT column written as a JSON string, its bytes checked once (by the writer): text that is
// not UTF-8, or a value of another storage class, throws the column's own sql::ColumnError as
// get_text_view does, and leaves nothing of itself in the writer.
void write_text_column(json::TextWriter& w, const sql::Statement& st, int index);

// An optional integer as JSON: the number, or null.
inline json::Value json_or_null(const std::optional<std::int64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// `ids` in order, cut into lists of at most `size` (the last one holds the rest).
std::vector<std::vector<std::int64_t>> id_batches(const std::vector<std::int64_t>& ids, std::size_t size);

// n "?" joined by ",".
std::string question_marks(std::size_t n);

// A table probe whose failure counts as "absent" where a caller says so.
inline bool table_exists_or_false(sql::Database& db, std::string_view table) {
  auto r = data::probe_table_exists(db, table);
  return r.ok() && *r;
}

// The decimal text of an id ("-3", "12").
std::string decimal(std::int64_t value);

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace pm::world
