/*
 * Reads game texts by id and writes them as JSON, leaving the batching, the table check and the
 * array itself to array_by_ids and supplying only the statement and the fields of one row.
 */
#include "world/game_texts.hpp"

#include "world/query.hpp"

namespace pm::world {

namespace {

// The order of the columns fixes the indexes 0 to 5 read in list_game_texts, so both must change
// together.
std::string texts_statement(std::size_t n) {
  return "SELECT text_id, COALESCE(fr, ''), COALESCE(en, ''), COALESCE(es, ''), COALESCE(de, ''), COALESCE(pt, '') "
         "FROM game_texts WHERE text_id IN (" +
         question_marks(n) + ") ORDER BY text_id";
}

}  // namespace

Result<json::Text> list_game_texts(sql::Database& db, const std::vector<std::int64_t>& text_ids) {
  // Only a missing table means "no texts"; any other failure of the probe is an error.
  return array_by_ids(db, text_ids, kGameTextBatch, texts_statement, "SELECT 1 FROM game_texts LIMIT 0",
                      Subject::standard("textes du jeu"), [](sql::Statement& s, json::TextWriter& w) {
                        w.key("textId").integer(s.get_int64(0));
                        write_text_column(w.key("fr"), s, 1);
                        write_text_column(w.key("en"), s, 2);
                        write_text_column(w.key("es"), s, 3);
                        write_text_column(w.key("de"), s, 4);
                        write_text_column(w.key("pt"), s, 5);
                      });
}

}  // namespace pm::world
