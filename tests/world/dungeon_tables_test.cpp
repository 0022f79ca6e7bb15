// Combat grids of maps and monster drops, in batches.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text/base64.hpp"
#include "world/dungeon_tables.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// A grid: 70-byte bit sets and 560 floor bytes, as the reference data stores them.
std::string grid_row(long long map_id, const std::string& mov = "zeroblob(70)") {
  // The mov argument is pasted into the statement as SQL, so a test can pass NULL or a blob
  // expression in place of the 70 zero bytes.
  return "INSERT INTO map_grids (map_id, mov, los, floors, combat_zone) VALUES (" + std::to_string(map_id) + ", " + mov +
         ", X'FF', zeroblob(560), X'')";
}

// The lengths 0 to 6 go through each padding case twice: one byte left over gives "==", two give
// "=", none gives no padding.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                          {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(text::base64_encode(plain), encoded);
    EXPECT_EQ(text::base64_decode(encoded), std::string(plain));
  }
  // A character outside the alphabet makes the whole decode fail, even though the four characters
  // before it are a complete group for "foo".
  EXPECT_EQ(text::base64_decode("Zm9v!"), std::nullopt);
}

TEST(MapGrids, BlobsAsBase64WithOptionalPlacements) {
  RefDb ref({grid_row(9), grid_row(3), grid_row(5),
             "INSERT INTO combat_fight_map_placements (fight_map_id, red, blue) VALUES (3, X'0102', X'')"});
  // 70 bytes are 23 groups of three and one byte: 23 * 4 = 92 characters, then "AA==". 560 bytes
  // are 186 groups and two bytes: 744 characters, then "AAA=".
  const std::string mov = std::string(92, 'A') + "AA==", floors = std::string(744, 'A') + "AAA=";  // 70, 560 zero bytes
  // 3 is asked twice and 77 has no row, so two grids come back, sorted by map id and not in the
  // order asked.
  auto answer = get_map_grids(ref.db, {9, 3, 77, 3});
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  // The empty blue blob is written as "", which a reader can tell from the null of a map without a
  // placement row, such as 9 just below.
  EXPECT_EQ((*answer)[0].dump(), R"({"mapId":3,"mov":")" + mov + R"(","los":"/w==","floors":")" + floors +
                                     R"(","zone":"","red":"AQI=","blue":""})");
  EXPECT_EQ((*answer)[1]["red"], nullptr);
  // Without the placements table the grids must still be answered, with null on both sides, even
  // for map 3 that had a row in it.
  ref.exec("DROP TABLE combat_fight_map_placements");
  auto bare = get_map_grids(ref.db, {3});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare)[0]["red"], nullptr);
  EXPECT_EQ((*bare)[0]["blue"], nullptr);
  EXPECT_EQ(answer_text(get_map_grids(ref.db, {})), "[]");
  RefDb none({}, {.without_tables = {"map_grids"}});
  EXPECT_EQ(answer_text(get_map_grids(none.db, {1})), "[]");
}

TEST(MapGrids, BatchesReadErrorsAndFailedProbes) {
  std::vector<std::string> rows;
  for (long long id = 1; id <= 1001; ++id) rows.push_back(grid_row(id));
  RefDb ref(rows);
  std::vector<std::int64_t> ids;
  // The ids go in descending order so that the result shows where the batches are cut: a sort of
  // the whole list would give another sequence.
  for (long long id = 1001; id >= 1; --id) ids.push_back(id);
  // The trace has to exist before the call, and its text filter keeps the probes for tables out of
  // the count.
  test::StatementTrace trace(ref.db, "FROM map_grids g");
  auto answer = get_map_grids(ref.db, ids);
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<std::size_t> marks;
  // The number of question marks in a statement is the size of its batch: 1001 ids make 500, 500
  // and 1.
  for (const auto& t : trace.texts()) marks.push_back(std::count(t.begin(), t.end(), '?'));
  EXPECT_EQ(marks, (std::vector<std::size_t>{500, 500, 1}));
  ASSERT_EQ(answer->size(), 1001u);
  EXPECT_EQ((*answer)[0]["mapId"], 502);   // first batch: 1001..502, sorted
  EXPECT_EQ((*answer)[499]["mapId"], 1001);
  // The second batch holds 501 down to 2 and is sorted by itself, so 2 follows 1001. Order holds
  // within a batch, not over the whole answer.
  EXPECT_EQ((*answer)[500]["mapId"], 2);
  EXPECT_EQ((*answer)[1000]["mapId"], 1);
  RefDb loose({grid_row(1, "NULL")}, {.loose = true});
  // rfind with position 0 can match at the start alone, so a result of 0 means the text begins
  // with this prefix. The rest of the message is left open.
  EXPECT_EQ(answer_text(get_map_grids(loose.db, {1})).rfind("ERROR: ❌ Erreur lecture grilles: Invalid column type", 0),
            0u);
  // A probe that fails must not pass for a missing table, which would answer "[]" as above.
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(get_map_grids(ref.db, {1})).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
}

std::string drop_row(long long monster, long long drop_id, long long item, const std::string& rate_min,
                     const std::string& criteria = "''") {
  return "INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) VALUES (" +
         std::to_string(monster) + ", " + std::to_string(drop_id) + ", " + std::to_string(item) + ", " + rate_min +
         ", 2.5, " + criteria + ")";
}

TEST(MonsterDrops, UnconditionalDropsByMonsterInBatches) {
  // Monster 31 has its drops inserted in reverse drop_id order, and the last drop of monster 2
  // carries a condition, so it must be missing from the answer. Monster 40 has no drop.
  RefDb ref({drop_row(31, 2, 900, "0.5"), drop_row(31, 1, 901, "1"), drop_row(2, 1, 902, "3.25"),
             drop_row(2, 2, 903, "1", "'cond'")});
  EXPECT_EQ(answer_text(list_monster_drops(ref.db, {31, 2, 40})),
            R"([{"monster_id":2,"item_id":902,"rate_min":3.25,"rate_max":2.5},)"
            R"({"monster_id":31,"item_id":901,"rate_min":1.0,"rate_max":2.5},)"
            R"({"monster_id":31,"item_id":900,"rate_min":0.5,"rate_max":2.5}])");
  // 31 stands at index 10 and 2 at index 550, on either side of a cut at 500. Monster 2 still
  // comes first, so here the order holds over the whole list, unlike the map grids.
  std::vector<std::int64_t> ids(600, 7);
  ids[10] = 31;
  ids[550] = 2;
  auto many = list_monster_drops(ref.db, ids);
  ASSERT_TRUE(many.ok());
  ASSERT_EQ(many->size(), 3u);
  EXPECT_EQ((*many)[0]["monster_id"], 2);
  EXPECT_EQ(answer_text(list_monster_drops(ref.db, {})), "[]");
  RefDb none({}, {.without_tables = {"combat_monster_drops"}});
  EXPECT_EQ(answer_text(list_monster_drops(none.db, {1})), "[]");
  // The loose database accepts text in rate_min. The statement then runs, and the failure comes
  // when the value is read as a number.
  RefDb loose({drop_row(1, 1, 1, "'x'")}, {.loose = true});
  EXPECT_EQ(answer_text(list_monster_drops(loose.db, {1})).rfind("ERROR: ❌ Erreur lecture butin des monstres: ", 0),
            0u);
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(list_monster_drops(ref.db, {1})).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
}

}  // namespace
}  // namespace pm::world
