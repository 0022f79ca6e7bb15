#include "world/query.hpp"

#include <fmt/format.h>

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

std::string question_marks(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

std::string decimal(std::int64_t value) { return fmt::format("{}", value); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace pm::world
