// The item catalogue: item records in batches, type summaries, the named items of a type.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/parse.hpp"
#include "world/items.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// Level, name, icon and job are SQL fragments, so a test can pass NULL as well as a number, and a
// text has to bring its own quotes.
std::string item_row(long long id, long long type, const std::string& level, const std::string& name_id,
                     const std::string& icon = "NULL", const std::string& job = "NULL") {
  return "INSERT INTO items (item_id, type_id, level, name_id, icon, job_id) VALUES (" + std::to_string(id) + ", " +
         std::to_string(type) + ", " + level + ", " + name_id + ", " + icon + ", " + job + ")";
}

std::string type_row(long long type, long long category, const std::string& name_id = "NULL") {
  return "INSERT INTO item_types (type_id, category_id, name_id) VALUES (" + std::to_string(type) + ", " +
         std::to_string(category) + ", " + name_id + ")";
}

// The gaps matter as much as the rows: item 11 of type 6 has no name, type 9 has no items, and
// item 13 refers to type 77, which does not exist.
std::vector<std::string> item_rows() {
  return {type_row(5, 3, "50"), type_row(6, 3), type_row(8, 4), type_row(9, 4),
          item_row(7, 5, "10", "70", "'i7.png'", "2"), item_row(4, 5, "10", "40"), item_row(9, 5, "1", "90"),
          item_row(11, 6, "3", "NULL"), item_row(12, 8, "2", "120"), item_row(13, 77, "1", "130")};
}

TEST(ItemsRefdata, RecordsOnceAscendingInBatches) {
  RefDb ref(item_rows());
  // 999 has no row and the type of 13 is unknown, so both are left out without an error. A missing
  // name is no reason to leave an item out: 11 is kept with nulls.
  EXPECT_EQ(answer_text(list_items_refdata(ref.db, {11, 7, 999, 13})),
            R"([{"itemId":7,"typeId":5,"categoryId":3,"level":10,"nameId":70,"typeNameId":50,"jobId":2,"icon":"i7.png"},)"
            R"({"itemId":11,"typeId":6,"categoryId":3,"level":3,"nameId":null,"typeNameId":null,"jobId":null,"icon":null}])");
  // 1,200 different ids, in no order and with repeats: three statements of 500, 500 and 200
  // parameters, each id asked and answered once.
  std::vector<std::int64_t> many;
  for (std::int64_t id = 1200; id >= 1; --id) many.push_back(id);
  // With these repeats the list has 1,203 entries. If they were not removed before the split, the
  // last statement would have 203 parameters instead of 200.
  many.insert(many.begin() + 700, {9, 4, 9});
  test::StatementTrace trace(ref.db, "WHERE i.item_id IN (");
  auto answer = list_items_refdata(ref.db, many);
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<std::size_t> placeholders;
  for (const auto& text : trace.texts()) placeholders.push_back(std::count(text.begin(), text.end(), '?'));
  EXPECT_EQ(placeholders, (std::vector<std::size_t>{500, 500, 200}));
  // Item 13 is among the ids asked, but its type has no row, so five of the six items come back.
  std::vector<std::int64_t> listed;
  for (const auto& item : json::parse(answer->json)) listed.push_back(item["itemId"].get<std::int64_t>());
  EXPECT_EQ(listed, (std::vector<std::int64_t>{4, 7, 9, 11, 12}));
  EXPECT_EQ(answer_text(list_items_refdata(ref.db, {})), "[]");
}

TEST(ItemTypes, LeadItemCountAndNamedItemsOfAType) {
  RefDb ref(item_rows());
  // Type 5 has three named items, and 9 leads with level 1 against level 10 for the others. Type 6
  // is in category 3 too, but its one item has no name, so the type is not listed.
  EXPECT_EQ(answer_text(list_item_types_refdata(ref.db, {3}, {})),
            R"([{"typeId":5,"categoryId":3,"leadItemId":9,"itemCount":3}])");
  // Type 5 is asked through its category and by its id but listed once, and type 8 joins from
  // category 4. The two filters add up; they do not narrow each other.
  EXPECT_EQ(answer_text(list_item_types_refdata(ref.db, {3}, {5, 8})),
            R"([{"typeId":5,"categoryId":3,"leadItemId":9,"itemCount":3},{"typeId":8,"categoryId":4,"leadItemId":12,"itemCount":1}])");
  EXPECT_EQ(answer_text(list_item_types_refdata(ref.db, {}, {8})),
            R"([{"typeId":8,"categoryId":4,"leadItemId":12,"itemCount":1}])");
  EXPECT_EQ(answer_text(list_item_types_refdata(ref.db, {}, {})), "[]");
  // The order is by level and then by id: 9 has level 1, then 4 and 7 share level 10.
  EXPECT_EQ(answer_text(list_type_item_ids(ref.db, 5)), "[9,4,7]");
  EXPECT_EQ(answer_text(list_type_item_ids(ref.db, 6)), "[]");
}

TEST(ItemsRefdata, NullLevelFailsTheRecordsButNotTheTypeList) {
  RefDb loose(item_rows(), {.loose = true});
  // The item has a name, so it belongs in the list of its type, and the NULL level is its one
  // defect.
  loose.exec(item_row(20, 5, "NULL", "200"));
  EXPECT_EQ(answer_text(list_items_refdata(loose.db, {20})).rfind("ERROR: ❌ Erreur lecture objets: Invalid column type", 0),
            0u);
  // SQLite sorts NULL before any number, so 20 comes first. The level serves for ordering here and
  // is not read, so nothing fails.
  EXPECT_EQ(answer_text(list_type_item_ids(loose.db, 5)), "[20,9,4,7]");
}

TEST(ItemsRefdata, OnlyAMissingTableIsAbsent) {
  std::vector<std::string> items_only;
  for (const auto& row : item_rows())
    if (!row.starts_with("INSERT INTO item_types")) items_only.push_back(row);
  RefDb no_types(items_only, {.without_tables = {"item_types"}});
  // Records and type summaries need item_types and become empty without it. The ids of a type come
  // from items alone and are still answered.
  EXPECT_EQ(answer_text(list_items_refdata(no_types.db, {7})), "[]");
  EXPECT_EQ(answer_text(list_item_types_refdata(no_types.db, {3}, {})), "[]");
  EXPECT_EQ(answer_text(list_type_item_ids(no_types.db, 5)), "[9,4,7]");
  RefDb ref(item_rows());
  // The table exists but cannot be read. That must give an error from each of the three queries,
  // because "[]" would look like a catalogue without items.
  fx::DenyRead deny(ref.db, "items");
  EXPECT_EQ(answer_text(list_items_refdata(ref.db, {7})).rfind("ERROR: ❌ Erreur requête objets: ", 0), 0u);
  EXPECT_EQ(answer_text(list_item_types_refdata(ref.db, {3}, {})).rfind("ERROR: ❌ Erreur requête types d'objets: ", 0),
            0u);
  EXPECT_EQ(answer_text(list_type_item_ids(ref.db, 5)).rfind("ERROR: ❌ Erreur requête objets d'un type: ", 0), 0u);
}

}  // namespace
}  // namespace pm::world
