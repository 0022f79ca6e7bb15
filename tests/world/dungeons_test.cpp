// The dungeon catalogue: access, rooms in fight order, boss groups, fauna, resources, keys.
#include <gtest/gtest.h>

#include <set>

#include "core/json/parse.hpp"
#include "world/dungeons.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// The rows are set up so that similar sources differ. Dungeon 60 belongs to subarea 5, but its
// entrance map 200 lies in subarea 6: the zone name 501 follows the map, while the fauna follows
// the dungeon's own subarea. Monster 10 lives there too but is a boss, so it stays out of
// monsterIds, even for dungeon 59, which lists no bosses. Rooms, bosses and keys are inserted out
// of order so that the answer has to sort them.
std::vector<std::string> dungeon_rows() {
  return {fx::world_row(1), fx::area_row("1"), fx::subarea_row(5, "1", "500"), fx::subarea_row(6, "1", "501"),
          fx::map_row(100, 3, -4, 1, "5"), fx::map_row(200, 6, 7, 1, "6"), fx::map_row(300, 0, 9, 1, "5"),
          fx::map_row(400, 9, 9, 9, "5"),
          "INSERT INTO combat_dungeons (dungeon_id, entrance_map_id, min_level, subarea_id, name_id) VALUES "
          "(59, 100, 50, 5, 590), (60, 200, 10, 5, 600), (61, 300, 1, 5, 610), (62, 200, 1, 5, NULL), "
          "(63, 400, 1, 5, 630), (64, 100, 1, 5, 640), (123, 100, 5, 5, 1230)",
          "INSERT INTO combat_dungeon_access (dungeon_id, difficulty, keyring, playable) VALUES "
          "(59, 1, 0, 0), (60, 1, 1, 1), (61, 1, 0, 0), (62, 1, 0, 1), (63, 1, 0, 1), (123, 1, 0, 1)",
          "INSERT INTO combat_dungeon_rooms (dungeon_id, map_id) VALUES (59, 1002), (59, 1001), (60, 2001), "
          "(60, 2002), (60, 2003), (60, 2004), (61, 2001), (123, 3001), (123, 3002)",
          "INSERT INTO combat_dungeon_room_ranks (dungeon_id, map_id, rank, name_id) VALUES (60, 2001, 1, 77), "
          "(60, 2002, 3, NULL), (60, 2003, 2, NULL), (123, 3001, 2, NULL), (123, 3002, 2, NULL), (61, 2001, 1, NULL)",
          "INSERT INTO combat_dungeon_fight_maps (dungeon_id, map_id, fight_map_id) VALUES (60, 2001, 9001)",
          "INSERT INTO combat_monster_races (race_id, super_race_id) VALUES (1, 1)",
          "INSERT INTO combat_monsters (monster_id, gfx_id, race_id, is_boss, name_id) VALUES (10, 7, 1, 1, 100), "
          "(11, 7, 1, 1, NULL), (12, 0, 1, 1, 120), (20, 3, 1, 0, NULL), (21, 4, 1, 0, NULL)",
          "INSERT INTO combat_dungeon_bosses (dungeon_id, monster_id) VALUES (60, 11), (60, 12), (60, 10), (61, 10)",
          "INSERT INTO combat_monster_grades (monster_id, grade, level, life_points) VALUES (10, 1, 1, 0), "
          "(10, 2, 2, 100), (11, 1, 1, 200), (12, 1, 1, 0)",
          fx::monster_subarea_row("10", 5), fx::monster_subarea_row("20", 5), fx::monster_subarea_row("21", 5),
          fx::harvest_spot(2001, 1, "'Fer'", "'Mineur'"), fx::harvest_spot(2001, 2, "'FER'", "'Mineur'"),
          fx::harvest_spot(2002, 1, "'fer'", "'Mineur'"), fx::harvest_spot(2003, 1, "'Orge'", "'Paysan'"),
          fx::harvest_spot(2004, 1, "'Fer'", "'Mineur'"), fx::harvest_spot(2004, 2, "'Bois'", "'Bucheron'"),
          "INSERT INTO combat_dungeon_keys (dungeon_id, item_id, quantity) VALUES (60, 8001, 1), (60, 8000, 2)",
          "INSERT INTO seasonal_closed_maps (event_id, map_id) VALUES (1, 200)"};
}

// The rows of dungeon_rows() without those of `tables`, for a database that lacks them.
std::vector<std::string> rows_without(const std::set<std::string>& tables) {
  // Rows of a table that the database lacks have to go, because their INSERT would fail while the
  // database is being filled.
  std::vector<std::string> out;
  for (const auto& row : dungeon_rows()) {
    bool keep = true;
    // The space after the name makes the match exact. Without it, a table whose name begins
    // another table's name would take that one's rows away as well. This relies on each row being
    // a statement of the form "INSERT INTO name (".
    for (const auto& t : tables) keep = keep && !row.starts_with("INSERT INTO " + t + " ");
    if (keep) out.push_back(row);
  }
  return out;
}

// No room of 59 has a rank, so the rooms fall back to map id order, count as played, and give no
// boss room. In dungeon 60, where other rooms are ranked, the unranked room 2004 is not played.
const std::string kDungeon59 =
    R"({"id":59,"nameId":590,"level":50,"entranceMapId":100,"worldMap":1,"coords":[3,-4],"zoneNameId":500,)"
    R"("rooms":[{"mapId":1001,"rank":null,"nameId":null,"fightMapId":null,"played":true},)"
    R"({"mapId":1002,"rank":null,"nameId":null,"fightMapId":null,"played":true}],"bossRoomMapId":null,"bosses":[],)"
    R"("monsterIds":[20,21],"resourceTypes":[],"resourceCounts":[],"keyring":false,"keys":[],"locked":true,)"
    R"("seasonalClosed":false})";

TEST(Dungeons, CatalogueEntriesExactly) {
  RefDb ref(dungeon_rows());
  // The copy taken here is compared at the end of the test: listing the catalogue must leave
  // schema and rows as they were.
  const std::string before = test::schema_and_rows(ref.db);
  auto text = list_dungeons(ref.db);
  ASSERT_TRUE(text.ok()) << text.error();
  // The answer is JSON text, so it is parsed to be indexed. The pointer below refers to this
  // value, which has to stay alive as long as it is used.
  const auto listed = json::parse(text->json);
  const auto* answer = &listed;
  ASSERT_EQ(answer->size(), 3u);  // 61 locked, 62 unnamed, 63 unplaced, 64 without access
  EXPECT_EQ((*answer)[0].dump(), kDungeon59);
  // Ranks 1, 2 and 3 order the rooms 2001, 2003, 2002, and the single highest rank makes 2002 the
  // boss room. Bosses 10 and 11 share gfx 7 and form one group. The grade with 0 life points is
  // skipped, so life runs from 100 to 200, and boss 12, with nothing but a 0, gets null. Resource
  // names are counted without regard to case: two spots in 2001 and one in 2002 make 3 for "fer".
  // Those of the unplayed room 2004 do not count.
  EXPECT_EQ(
      (*answer)[1].dump(),
      R"({"id":60,"nameId":600,"level":10,"entranceMapId":200,"worldMap":1,"coords":[6,7],"zoneNameId":501,)"
      R"("rooms":[{"mapId":2001,"rank":1,"nameId":77,"fightMapId":9001,"played":true},)"
      R"({"mapId":2003,"rank":2,"nameId":null,"fightMapId":null,"played":true},)"
      R"({"mapId":2002,"rank":3,"nameId":null,"fightMapId":null,"played":true},)"
      R"({"mapId":2004,"rank":null,"nameId":null,"fightMapId":null,"played":false}],"bossRoomMapId":2002,)"
      R"("bosses":[{"gfxId":7,"monsterIds":[10,11],"nameIds":[100,null],"lifeMin":100,"lifeMax":200},)"
      R"({"gfxId":0,"monsterIds":[12],"nameIds":[120],"lifeMin":null,"lifeMax":null}],"monsterIds":[20,21],)"
      R"("resourceTypes":["fer","orge"],"resourceCounts":[3,1],"keyring":true,)"
      R"("keys":[{"itemId":8000,"quantity":2},{"itemId":8001,"quantity":1}],"locked":false,"seasonalClosed":true})");
  EXPECT_EQ((*answer)[2]["id"], 123);
  EXPECT_EQ((*answer)[2]["bossRoomMapId"], nullptr);  // two rooms share the top rank
  EXPECT_EQ(test::schema_and_rows(ref.db), before);
}

TEST(Dungeons, OptionalTablesFallBackRequiredTablesEmptyTheCatalogue) {
  // Each of these tables feeds details of an entry and not the choice of entries, so the same
  // three dungeons must be listed without them.
  const std::set<std::string> optional{"combat_dungeon_fight_maps", "combat_monster_grades", "harvest_resources",
                                      "seasonal_closed_maps"};
  RefDb ref(rows_without(optional), {.without_tables = optional});
  auto text = list_dungeons(ref.db);
  ASSERT_TRUE(text.ok()) << text.error();
  const auto listed = json::parse(text->json);
  const auto* answer = &listed;
  ASSERT_EQ(answer->size(), 3u);
  const auto& d60 = (*answer)[1];
  // Room 0 is map 2001, which has fight map 9001 when the table exists. The checks below also look
  // at fields that dungeon 60 fills in the full database, so a null or an empty list here comes
  // from the missing table.
  EXPECT_EQ(d60["rooms"][0]["fightMapId"], nullptr);
  EXPECT_EQ(d60["bosses"][0]["lifeMin"], nullptr);
  EXPECT_EQ(d60["bosses"][0]["lifeMax"], nullptr);
  EXPECT_EQ(d60["resourceTypes"], json::Value::array());
  EXPECT_EQ(d60["resourceCounts"], json::Value::array());
  // Entrance map 200 is closed in the full rows. Without the table no closure is known, and the
  // answer is false, not null.
  EXPECT_EQ(d60["seasonalClosed"], false);
  // The loop removes one table at a time, which shows that each is required by itself. The result
  // is an empty list, not an error.
  for (const char* table : {"combat_dungeon_keys", "combat_dungeon_room_ranks", "combat_dungeon_access"}) {
    RefDb without(rows_without({table}), {.without_tables = {table}});
    EXPECT_EQ(answer_text(list_dungeons(without.db)), "[]") << table;
  }
}

TEST(Dungeons, FailedProbesAndReadErrorsAreTheAnswer) {
  RefDb ref(dungeon_rows());
  {
    // The inner block ends the denial before the DROP TABLE below, which has to reach the schema
    // again.
    fx::DenyRead deny(ref.db, "sqlite_master");
    EXPECT_EQ(answer_text(list_dungeons(ref.db)).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
  }
  // The subareas table is not covered by a fallback: its absence surfaces as a failed query,
  // "requête", with SQLite's own message.
  ref.exec("DROP TABLE subareas");
  EXPECT_EQ(answer_text(list_dungeons(ref.db)).rfind("ERROR: ❌ Erreur requête donjons: no such table", 0), 0u);
  RefDb loose(dungeon_rows(), {.loose = true});
  // Text in an integer column leaves the query valid, so the error comes from reading the row,
  // "lecture". One bad row fails the whole catalogue instead of being skipped.
  loose.exec("UPDATE combat_dungeon_access SET keyring = 'x' WHERE dungeon_id = 60");
  EXPECT_EQ(answer_text(list_dungeons(loose.db)).rfind("ERROR: ❌ Erreur lecture donjons: Invalid column type", 0), 0u);
}

}  // namespace
}  // namespace pm::world
