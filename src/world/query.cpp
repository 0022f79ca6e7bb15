/*
 * Prepares, binds and checks statements for the world queries, turning exceptions into failed
 * results that start with the subject's text for that stage. bind_ids and write_text_column are
 * different: they let the exception through to their caller. The remaining functions are small
 * text and list helpers.
 */
#include "world/query.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pm::world {

Subject Subject::standard(std::string_view what) {
  const std::string read = fmt::format("❌ Erreur lecture {}: ", what);
  return Subject{fmt::format("❌ Erreur requête {}: ", what), read, read};
}

Subject Subject::single(std::string_view text) { return Subject{std::string(text), std::string(text), std::string(text)}; }

Result<sql::Statement> prepare(sql::Database& db, std::string_view sql, const Subject& subject) {
  try {
    return db.prepare(sql);
  } catch (const std::exception& e) {
    return fail(subject.prepare + e.what());
  }
}

Result<bool> tables_present(sql::Database& db, std::string_view probe, const Subject& subject) {
  try {
    (void)db.prepare(probe);
    return true;
  } catch (const std::exception& e) {
    // Preparing is enough to reveal a missing table, because SQLite resolves table names when it
    // compiles a statement.
    if (std::string_view(e.what()).starts_with("no such table")) return false;
    return fail(subject.prepare + e.what());
  }
}

void bind_ids(sql::Statement& st, const std::vector<std::int64_t>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
}

Result<sql::Statement> prepare_with_ids(sql::Database& db, std::string_view sql, const Subject& subject,
                                        const std::vector<std::int64_t>& ids) {
  auto st = prepare(db, sql, subject);
  if (!st) return st;
  try {
    bind_ids(*st, ids);
  } catch (const std::exception& e) {
    return fail(subject.start + e.what());
  }
  return st;
}

// `size` must be at least 1, because the loop advances by it. Five ids with a size of 2 give lists
// of 2, 2 and 1; no ids give no list.
std::vector<std::vector<std::int64_t>> id_batches(const std::vector<std::int64_t>& ids, std::size_t size) {
  std::vector<std::vector<std::int64_t>> out;
  for (std::size_t from = 0; from < ids.size(); from += size) {
    const std::size_t n = std::min(size, ids.size() - from);
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  return out;
}

std::string question_marks(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

void write_text_column(json::TextWriter& w, const sql::Statement& st, int index) {
  if (st.column_type(index) != sql::ColumnType::Text) (void)st.get_text_view(index);  // throws its error
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), index));
  const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), index)));
  const auto before = w.mark();
  w.string(text);
  // Only a failure caused by this text is undone; a writer that had already failed is left as it
  // was. The rewind comes first because the column read that follows raises the error.
  if (w.mark().failed && !before.failed) {
    w.rewind(before);
    (void)st.get_text_view(index);  // not UTF-8: the column's own error
  }
}

std::string decimal(std::int64_t value) { return fmt::format("{}", value); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Stepping over the inserted text keeps a replacement that contains `from` from being matched
    // again: "a" to "aa" turns "aba" into "aabaa".
    at += to.size();
  }
  return text;
}

}  // namespace pm::world
