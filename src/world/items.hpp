#pragma once
// The item catalogue: reference records of given items, summaries of item types (category,
// lead item, number of named items) and the named items of one type, lowest level first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

inline constexpr std::size_t kItemBatch = 500;

// [{"itemId", "typeId", "categoryId", "level", "nameId", "typeNameId", "jobId", "icon"}] written
// from the rows: each item once, ascending by id; [] without the item tables.
Result<json::Text> list_items_refdata(sql::Database& db, const std::vector<std::int64_t>& item_ids);
// Types of the categories or listed themselves, with at least one named item, by type id.
Result<json::Value> list_item_types_refdata(sql::Database& db, const std::vector<std::int64_t>& category_ids,
                                            const std::vector<std::int64_t>& type_ids);
// Named items of a type by level, then id; [] without the items table.
Result<std::vector<std::int64_t>> list_type_item_ids(sql::Database& db, std::int64_t type_id);

}  // namespace pm::world
