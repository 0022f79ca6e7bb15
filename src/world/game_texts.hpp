#pragma once
// The game's texts in its five languages, for a list of text ids.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

struct GameTextRow {
  std::int64_t text_id = 0;
  std::string fr, en, es, de, pt;  // the empty text for NULL
};

void to_json(json::Value& j, const GameTextRow& r);
// The same object as to_json, written as text.
void write_text(json::TextWriter& w, const GameTextRow& r);

inline constexpr std::size_t kGameTextBatch = 500;

// Ascending by id, each id once; ids without a row are absent. Asked in batches of at most 500.
Result<std::vector<GameTextRow>> list_game_texts(sql::Database& db, const std::vector<std::int64_t>& text_ids);

}  // namespace pm::world
