#pragma once
// The game's texts in its five languages, for a list of text ids.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

inline constexpr std::size_t kGameTextBatch = 500;

// [{"textId", "fr", "en", "es", "de", "pt"}] written from the rows, ascending by id, each id
// once, the empty text for none; ids without a row are absent. Asked in batches of at most 500.
Result<json::Text> list_game_texts(sql::Database& db, const std::vector<std::int64_t>& text_ids);

}  // namespace pm::world
