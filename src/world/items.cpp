/*
 * Serves item records, item type summaries and the item ids of one type from the items and
 * item_types tables. Each reader first checks that its tables exist and answers an empty list when
 * they do not, while other failures come back as errors. Item records are written directly as JSON
 * text in batches; type summaries are built as JSON values from a single statement.
 */
#include "world/items.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "world/query.hpp"

namespace pm::world {

namespace {

// The inner join leaves out an item whose type has no row in item_types. The type's name is the
// last column, so the row writer reads index 7 before 5 and 6.
std::string items_statement(std::size_t n) {
  return "SELECT i.item_id, i.type_id, t.category_id, i.level, i.name_id, i.job_id, i.icon, t.name_id FROM items i "
         "JOIN item_types t ON t.type_id = i.type_id WHERE i.item_id IN (" +
         question_marks(n) + ") ORDER BY i.item_id";
}

}  // namespace

Result<json::Text> list_items_refdata(sql::Database& db, const std::vector<std::int64_t>& item_ids) {
  // The probe names both tables and returns no rows, so it only finds out whether they can be
  // queried.
  return array_by_ids(db, item_ids, kItemBatch, items_statement, "SELECT 1 FROM items, item_types LIMIT 0",
                      Subject::standard("objets"), [](sql::Statement& s, json::TextWriter& w) {
                        w.key("itemId").integer(s.get_int64(0));
                        w.key("typeId").integer(s.get_int64(1));
                        w.key("categoryId").integer(s.get_int64(2));
                        w.key("level").integer(s.get_int64(3));
                        w.key("nameId").value(s.get_optional_int64(4));
                        w.key("typeNameId").value(s.get_optional_int64(7));
                        w.key("jobId").value(s.get_optional_int64(5));
                        w.key("icon");
                        if (s.is_null(6))
                          w.null();
                        else
                          write_text_column(w, s, 6);
                      });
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
  // One flat list feeds both IN lists: categories first, then types, with c and t giving the
  // number of question marks for each. Categories {2, 5} without types give {2, 5, kNoId}, c = 2
  // and t = 1. The order must match that of the placeholders in the statement.
  std::vector<std::int64_t> params = category_ids.empty() ? std::vector<std::int64_t>{kNoId} : category_ids;
  const std::size_t c = params.size();
  if (type_ids.empty())
    params.push_back(kNoId);
  else
    params.insert(params.end(), type_ids.begin(), type_ids.end());
  const std::size_t t = params.size() - c;
  // The lead item is the named item with the lowest level, and the lowest id among equals. A type
  // that matches both by category and by its own id is still one row of item_types and appears
  // once.
  auto st = prepare_with_ids(
      db,
      "SELECT t.type_id, t.category_id, (SELECT i2.item_id FROM items i2 WHERE i2.type_id = t.type_id AND i2.name_id "
      "IS NOT NULL ORDER BY i2.level, i2.item_id LIMIT 1), (SELECT COUNT(*) FROM items i3 WHERE i3.type_id = "
      "t.type_id AND i3.name_id IS NOT NULL) FROM item_types t WHERE t.category_id IN (" +
          question_marks(c) + ") OR t.type_id IN (" + question_marks(t) + ") ORDER BY t.type_id",
      subject, params);
  if (!st) return fail(st.error());
  auto done = each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
    // All columns are read before the test on the lead item, so an unreadable value fails the call
    // even for a type that would be left out.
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
  // Unnamed items are left out, as in the type summaries, and the same ordering puts a type's lead
  // item first in this list.
  return query_rows<std::int64_t>(
      db, "SELECT item_id FROM items WHERE type_id = ?1 AND name_id IS NOT NULL ORDER BY level, item_id", subject,
      BadRow::Fail, [](sql::Statement& s) { return s.get_int64(0); }, type_id);
}

}  // namespace pm::world
