#include "world/game_texts.hpp"

#include <algorithm>
#include <optional>

#include "world/query.hpp"

namespace pm::world {

namespace {

std::string texts_statement(std::size_t n) {
  return "SELECT text_id, COALESCE(fr, ''), COALESCE(en, ''), COALESCE(es, ''), COALESCE(de, ''), COALESCE(pt, '') "
         "FROM game_texts WHERE text_id IN (" +
         question_marks(n) + ") ORDER BY text_id";
}

}  // namespace

Result<json::Text> list_game_texts(sql::Database& db, const std::vector<std::int64_t>& text_ids) {
  json::TextWriter w;
  w.begin_array();
  if (text_ids.empty()) return std::move(w.end_array()).finish();
  const Subject subject = Subject::standard("textes du jeu");
  // Only a missing table means "no texts"; any other failure of the probe is an error.
  auto present = tables_present(db, "SELECT 1 FROM game_texts LIMIT 0", subject);
  if (!present) return fail(present.error());
  if (!*present) return std::move(w.end_array()).finish();
  std::optional<std::int64_t> last;
  auto done = each_row_by_ids(db, text_ids, kGameTextBatch, texts_statement, subject, BadRow::Fail, [&](sql::Statement& s) {
    const std::int64_t id = s.get_int64(0);
    if (id == last) return;  // a layout without the key may hold an id twice: its first row answers
    // A value that does not read fails the whole answer, so a half-written row never stays.
    w.begin_object();
    w.key("textId").integer(id);
    write_text_column(w.key("fr"), s, 1);
    write_text_column(w.key("en"), s, 2);
    write_text_column(w.key("es"), s, 3);
    write_text_column(w.key("de"), s, 4);
    write_text_column(w.key("pt"), s, 5);
    w.end_object();
    last = id;
  });
  if (!done) return fail(done.error());
  return std::move(w.end_array()).finish();
}

}  // namespace pm::world
