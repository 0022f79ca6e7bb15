#include "world/game_texts.hpp"

#include <algorithm>

#include "world/query.hpp"

namespace pm::world {

void to_json(json::Value& j, const GameTextRow& r) {
  j = json::Value::object();
  j["textId"] = r.text_id;
  j["fr"] = r.fr;
  j["en"] = r.en;
  j["es"] = r.es;
  j["de"] = r.de;
  j["pt"] = r.pt;
}

void write_text(json::TextWriter& w, const GameTextRow& r) {
  w.begin_object();
  w.key("textId").integer(r.text_id);
  w.key("fr").string(r.fr);
  w.key("en").string(r.en);
  w.key("es").string(r.es);
  w.key("de").string(r.de);
  w.key("pt").string(r.pt);
  w.end_object();
}

Result<std::vector<GameTextRow>> list_game_texts(sql::Database& db, const std::vector<std::int64_t>& text_ids) {
  std::vector<GameTextRow> rows;
  if (text_ids.empty()) return rows;
  const Subject subject = Subject::standard("textes du jeu");
  // Only a missing table means "no texts"; any other failure of the probe is an error.
  auto present = tables_present(db, "SELECT 1 FROM game_texts LIMIT 0", subject);
  if (!present) return fail(present.error());
  if (!*present) return rows;
  rows.reserve(text_ids.size());
  for (std::size_t from = 0; from < text_ids.size(); from += kGameTextBatch) {
    const std::size_t n = std::min(kGameTextBatch, text_ids.size() - from);
    auto st = prepare(db,
                      "SELECT text_id, COALESCE(fr, ''), COALESCE(en, ''), COALESCE(es, ''), COALESCE(de, ''), "
                      "COALESCE(pt, '')\n             FROM game_texts WHERE text_id IN (" +
                          question_marks(n) + ")",
                      subject);
    if (!st) return fail(st.error());
    try {
      if (sqlite3_bind_parameter_count(st->handle()) != static_cast<int>(n))
        return fail(subject.read + "nombre de paramètres inattendu");
      for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), text_ids[from + i]);
    } catch (const std::exception& e) {
      return fail(subject.read + e.what());
    }
    auto batch = read_rows<GameTextRow>(*st, subject, BadRow::Fail, [](sql::Statement& s) {
      return GameTextRow{s.get_int64(0), s.get_text(1), s.get_text(2), s.get_text(3), s.get_text(4), s.get_text(5)};
    });
    if (!batch) return fail(batch.error());
    std::move(batch->begin(), batch->end(), std::back_inserter(rows));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.text_id < b.text_id; });
  rows.erase(std::unique(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.text_id == b.text_id; }),
             rows.end());
  return rows;
}

}  // namespace pm::world
