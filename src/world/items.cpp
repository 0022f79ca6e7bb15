#include "world/items.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "world/query.hpp"

namespace pm::world {

namespace {

struct ItemRef {
  std::int64_t item_id = 0;
  json::Value record;
};

}  // namespace

Result<json::Value> list_items_refdata(sql::Database& db, const std::vector<std::int64_t>& item_ids) {
  json::Value out = json::Value::array();
  if (item_ids.empty()) return out;
  const Subject subject = Subject::standard("objets");
  auto present = tables_present(db, "SELECT 1 FROM items, item_types LIMIT 0", subject);
  if (!present) return fail(present.error());
  if (!*present) return out;
  std::vector<ItemRef> rows;
  rows.reserve(item_ids.size());
  for (const auto& batch : id_batches(item_ids, kItemBatch)) {
    auto st = prepare_with_ids(db,
                               "SELECT i.item_id, i.type_id, t.category_id, i.level, i.name_id, i.job_id, i.icon, "
                               "t.name_id FROM items i JOIN item_types t ON t.type_id = i.type_id WHERE i.item_id IN (" +
                                   question_marks(batch.size()) + ")",
                               subject, batch);
    if (!st) return fail(st.error());
    auto done = each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
      json::Value r = json::Value::object();
      const std::int64_t id = s.get_int64(0);
      r["itemId"] = id;
      r["typeId"] = s.get_int64(1);
      r["categoryId"] = s.get_int64(2);
      r["level"] = s.get_int64(3);
      r["nameId"] = json_or_null(s.get_optional_int64(4));
      r["typeNameId"] = json_or_null(s.get_optional_int64(7));
      r["jobId"] = json_or_null(s.get_optional_int64(5));
      const auto icon = s.get_optional_text(6);
      r["icon"] = icon ? json::Value(*icon) : json::Value(nullptr);
      rows.push_back({id, std::move(r)});
    });
    if (!done) return fail(done.error());
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ItemRef& a, const ItemRef& b) { return a.item_id < b.item_id; });
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].item_id != rows[i - 1].item_id) out.push_back(std::move(rows[i].record));
  return out;
}

Result<json::Value> list_item_types_refdata(sql::Database& db, const std::vector<std::int64_t>& category_ids,
                                            const std::vector<std::int64_t>& type_ids) {
  json::Value out = json::Value::array();
  if (category_ids.empty() && type_ids.empty()) return out;
  const Subject subject = Subject::standard("types d'objets");
  auto present = tables_present(db, "SELECT 1 FROM items, item_types LIMIT 0", subject);
  if (!present) return fail(present.error());
  if (!*present) return out;
  // An empty list binds one id that matches nothing.
  constexpr std::int64_t kNoId = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> params = category_ids.empty() ? std::vector<std::int64_t>{kNoId} : category_ids;
  const std::size_t c = params.size();
  if (type_ids.empty())
    params.push_back(kNoId);
  else
    params.insert(params.end(), type_ids.begin(), type_ids.end());
  const std::size_t t = params.size() - c;
  auto st = prepare_with_ids(
      db,
      "SELECT t.type_id, t.category_id, (SELECT i2.item_id FROM items i2 WHERE i2.type_id = t.type_id AND i2.name_id "
      "IS NOT NULL ORDER BY i2.level, i2.item_id LIMIT 1), (SELECT COUNT(*) FROM items i3 WHERE i3.type_id = "
      "t.type_id AND i3.name_id IS NOT NULL) FROM item_types t WHERE t.category_id IN (" +
          question_marks(c) + ") OR t.type_id IN (" + question_marks(t) + ") ORDER BY t.type_id",
      subject, params);
  if (!st) return fail(st.error());
  auto done = each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
    const std::int64_t type_id = s.get_int64(0), category = s.get_int64(1);
    const auto lead = s.get_optional_int64(2);
    const std::int64_t count = s.get_int64(3);
    if (!lead) return;  // no named item
    json::Value r = json::Value::object();
    r["typeId"] = type_id;
    r["categoryId"] = category;
    r["leadItemId"] = *lead;
    r["itemCount"] = count;
    out.push_back(std::move(r));
  });
  if (!done) return fail(done.error());
  return out;
}

Result<std::vector<std::int64_t>> list_type_item_ids(sql::Database& db, std::int64_t type_id) {
  const Subject subject = Subject::standard("objets d'un type");
  auto present = tables_present(db, "SELECT 1 FROM items LIMIT 0", subject);
  if (!present) return fail(present.error());
  if (!*present) return std::vector<std::int64_t>{};
  return query_rows<std::int64_t>(
      db, "SELECT item_id FROM items WHERE type_id = ?1 AND name_id IS NOT NULL ORDER BY level, item_id", subject,
      BadRow::Fail, [](sql::Statement& s) { return s.get_int64(0); }, type_id);
}

}  // namespace pm::world
