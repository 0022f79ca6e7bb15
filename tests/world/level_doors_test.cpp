// Level groups and doors of one world, checked against the invariants the web UI relies on.
#include "world/level_doors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/fixtures/generated_topology.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// The invariants of an answer, for the maps of `world` with a level row.
void expect_invariants(sql::Database& db, std::int64_t world, const LevelDoorsResult& r) {
  std::map<std::int64_t, std::tuple<std::int64_t, std::int64_t, std::int64_t>> maps;  // id → x, y, level
  // The join keeps the maps that have both a position in this world and a level, which is the set
  // of maps the groups have to cover.
  auto st = db.prepare(
      "SELECT l.map_id, g.pos_x, g.pos_y, l.level FROM game_map_levels l JOIN game_maps g USING (map_id) WHERE "
      "g.world_map = ?1");
  st.bind(1, world);
  while (st.step()) maps[st.get_int64(0)] = {st.get_int64(1), st.get_int64(2), st.get_int64(3)};
  std::int64_t total = 0;
  std::map<std::int64_t, const LevelGroup*> groups;
  for (const auto& g : r.groups) {
    total += g.map_count;
    // The pointers refer to the groups inside r, which outlives this map.
    groups[g.id] = &g;
    EXPECT_FALSE(g.cells.empty());
    // A group is named after one of its own maps, as 11 is for 11, 12 and 13, so its id can be
    // looked up to check the level.
    ASSERT_TRUE(maps.contains(g.id));
    EXPECT_EQ(std::get<2>(maps[g.id]), g.level);
    if (g.level == 0) {
      EXPECT_TRUE(g.unpeopled_cells.empty());
    }
  }
  // A map left out of the groups, or counted in two of them, makes the sum differ from the number
  // of maps with a level.
  EXPECT_EQ(total, static_cast<std::int64_t>(maps.size()));
  for (const auto& d : r.doors) {
    // The assertion has to come before the lookup: operator[] would add a null pointer for an
    // unknown id, and the next line would dereference it.
    ASSERT_TRUE(groups.contains(d.from_group));
    const auto& from = *groups[d.from_group];
    EXPECT_EQ(from.level, d.level);
    EXPECT_NE(d.level, d.target_level);
    // The door's position is checked twice: as a cell of the group it leaves, and against the
    // coordinates of its own map.
    EXPECT_TRUE(std::set<GridCell>(from.cells.begin(), from.cells.end()).contains(GridCell{d.x, d.y}));
    EXPECT_EQ(std::get<0>(maps[d.map_id]), d.x);
    EXPECT_EQ(std::get<1>(maps[d.map_id]), d.y);
    ASSERT_FALSE(d.to_groups.empty());
    bool arrival_found = false;
    for (auto t : d.to_groups) {
      ASSERT_TRUE(groups.contains(t));
      EXPECT_EQ(groups[t]->level, d.target_level);
      // Level 0 is the exception: a door may lead there whatever the group, while a group on
      // another level has to be useful to get a door.
      if (d.target_level != 0) {
        EXPECT_TRUE(groups[t]->useful);
      }
      // The arrival may lie in any of the target groups, so the cells of them all are searched.
      for (const auto& c : groups[t]->cells) arrival_found = arrival_found || c == d.arrival;
    }
    EXPECT_TRUE(arrival_found);
  }
}

// World 1. Level 0: 1, 2 (no passage between them). Level -1: the chain 12–11–13 (passages
// listed out of order), 14 on its own, useless. Level 2: 20 and 21 at one position, useful.
std::vector<std::string> door_rows() {
  // Maps 20 and 21 have no outdoor flag and rely on their harvest to be useful: 3 + 3 spots of
  // "ble" and one of "avoine". Monster 500 is also tied to subarea 1, that of the level 0 maps,
  // yet those groups must list no monsters.
  return {fx::map_row(1, 0, 0, 1, "1", 1), fx::map_row(2, 4, 0, 1, "1", 1),
          fx::map_row(11, 0, 0, 1, "2", 1), fx::map_row(12, 1, 0, 1, "2", 0), fx::map_row(13, 2, 0, 1, "2", 0),
          fx::map_row(14, 9, 9, 1, "2", 0), fx::map_row(20, 5, 5, 1, "3", 0), fx::map_row(21, 5, 5, 1, "3", 0),
          fx::map_row(30, 0, 0, 2, "1", 1),  // another world
          fx::map_row(40, 7, 7, 1, "1", 0),  // no level row
          fx::level_row(1, "0"), fx::level_row(2, "0"), fx::level_row(11, "-1"), fx::level_row(12, "-1"),
          fx::level_row(13, "-1"), fx::level_row(14, "-1"), fx::level_row(20, "2"), fx::level_row(21, "2"),
          fx::level_row(30, "-1"),
          fx::edge_row(13, 11), fx::edge_row(12, 11), fx::edge_row(21, 20),
          fx::edge_row(11, 1),                        // -1 → 0: a door
          fx::edge_row(1, 11, "'cell'", "'q>1'"),     // 0 → useful -1 group (11 is outdoor): a door
          fx::edge_row(2, 14),                        // 0 → useless -1 group: no door
          fx::edge_row(1, 20, "'cell'", "'a'"), fx::edge_row(1, 21, "'cell'", "''"),  // merged into one door
          fx::edge_row(11, 11), fx::edge_row(11, 30), fx::edge_row(11, 40),          // ignored
          "INSERT INTO harvest_resources (map_id, cell_id, resource_type) VALUES (20, 1, 'ble'), (20, 2, 'ble'), "
          "(20, 3, 'ble'), (21, 1, 'ble'), (21, 2, 'ble'), (21, 3, 'ble'), (21, 4, 'avoine')",
          "INSERT INTO combat_monster_races (race_id) VALUES (1)", fx::monster_row(500, 1), fx::monster_row(501, 1, 1),
          fx::monster_subarea_row("500", 2), fx::monster_subarea_row("501", 2), fx::monster_subarea_row("500", 1)};
}

TEST(LevelDoors, GroupsAndMergedDoors) {
  RefDb ref(door_rows());
  auto r = list_level_doors(ref.db, 1);
  ASSERT_TRUE(r.ok()) << r.error();
  // Edges 1 to 20 and 1 to 21 become one door, unconditioned because just one of them carries 'a'.
  // The door from 1 to 11 has a single edge, with 'q>1', and stays conditioned. Maps 20 and 21
  // share a position, so their group has one cell but a map count of 2. In group 11 the cells of
  // 12 and 13 are unpeopled, while that of the outdoor map 11 is not.
  EXPECT_EQ(answer_text(list_level_doors(ref.db, 1)),
            R"({"doors":[{"x":0,"y":0,"mapId":11,"level":-1,"targetLevel":0,"conditioned":false,"fromGroup":11,)"
            R"("toGroups":[1],"arrival":[0,0]},)"
            R"({"x":0,"y":0,"mapId":1,"level":0,"targetLevel":-1,"conditioned":true,"fromGroup":1,"toGroups":[11],)"
            R"("arrival":[0,0]},)"
            R"({"x":0,"y":0,"mapId":1,"level":0,"targetLevel":2,"conditioned":false,"fromGroup":1,"toGroups":[20],)"
            R"("arrival":[5,5]}],)"
            R"("groups":[{"id":1,"level":0,"cells":[[0,0]],"mapCount":1,"useful":true,"unpeopledCells":[],)"
            R"("monsterIds":[],"resources":[]},)"
            R"({"id":2,"level":0,"cells":[[4,0]],"mapCount":1,"useful":true,"unpeopledCells":[],"monsterIds":[],)"
            R"("resources":[]},)"
            R"({"id":11,"level":-1,"cells":[[0,0],[1,0],[2,0]],"mapCount":3,"useful":true,"unpeopledCells":[[1,0],[2,0]],)"
            R"("monsterIds":[500],"resources":[]},)"
            R"({"id":14,"level":-1,"cells":[[9,9]],"mapCount":1,"useful":false,"unpeopledCells":[[9,9]],)"
            R"("monsterIds":[],"resources":[]},)"
            R"({"id":20,"level":2,"cells":[[5,5]],"mapCount":2,"useful":true,"unpeopledCells":[[5,5]],)"
            R"("monsterIds":[],"resources":[{"resourceType":"avoine","count":1},{"resourceType":"ble","count":6}]}]})");
  expect_invariants(ref.db, 1, *r);
}

TEST(LevelDoors, OlderSnapshotsAndFailures) {
  RefDb no_levels(door_rows());
  // The table is dropped after the rows are in, so the maps and passages are still there and the
  // empty answer comes from the missing levels alone.
  no_levels.exec("DROP TABLE game_map_levels");
  EXPECT_EQ(answer_text(list_level_doors(no_levels.db, 1)),
            R"({"doors":[],"groups":[]})");
  // World 5 has no maps, which gives the same empty object as a missing level table and not an
  // error. The temporary database lives until the end of the full expression, so its connection is
  // valid during the call.
  EXPECT_EQ(answer_text(list_level_doors(RefDb(door_rows()).conn(), 5)), R"({"doors":[],"groups":[]})");
  RefDb no_harvest(door_rows());
  // Both tables are optional: without them the groups are still built, but fewer of them may count
  // as useful.
  no_harvest.exec("DROP TABLE harvest_resources; DROP TABLE combat_dungeons");
  auto r = list_level_doors(no_harvest.db, 1);
  ASSERT_TRUE(r.ok()) << r.error();
  expect_invariants(no_harvest.db, 1, *r);
  EXPECT_FALSE(r->groups.back().useful);  // group 20 was useful through its harvest only
  // The door from 1 to level 2 goes away with the usefulness of group 20. The two between 1 and 11
  // remain, since 11 is useful for being outdoor.
  EXPECT_EQ(r->doors.size(), 2u);
  // A NULL level is a read error, not a map without a level: map 40, which has no level row at
  // all, is passed over in silence.
  RefDb null_level({fx::map_row(1, 0, 0, 1, "1"), fx::level_row(1, "NULL")}, {.loose = true});
  EXPECT_EQ(answer_text(list_level_doors(null_level.db, 1)),
            "ERROR: ❌ Lecture portes des niveaux: Invalid column type Null at index: 3, name: level");
  RefDb ref(door_rows());
  // The denied probe must be reported, because an answer without doors or groups would look like a
  // database without the level table.
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(list_level_doors(ref.db, 1)),
            "ERROR: lecture de sqlite_master: access to sqlite_master.type is prohibited");
}

TEST(LevelDoors, InvariantsHoldOnAGeneratedWorld) {
  test::TempDir dir;
  // The larger world brings group shapes and passages that the small fixture does not spell out,
  // so the invariants are checked instead of an exact answer.
  fx::generated_topology(dir / "topology.db", {.maps = 6'000, .edges = 30'000, .subareas = 300, .harvest_rows = 20'000,
                                               .monsters = 1'000});
  auto db = sql::Database::open(dir / "topology.db", {sql::OpenMode::ReadOnly});
  for (std::int64_t world : {1, 2, 3, 7}) {
    auto r = list_level_doors(db, world);
    ASSERT_TRUE(r.ok()) << r.error();
    // Without any group the loops in the check would have nothing to examine, so an empty answer
    // is ruled out first.
    EXPECT_FALSE(r->groups.empty());
    expect_invariants(db, world, *r);
  }
}

TEST(FindGroupRoot, CompressesThePath) {
  // The map holds the chain 4, 3, 2, 1, and a root is an id that is its own parent. The lookup
  // also changes the map: afterwards 4 and 3 both point straight at 1, so the next search from
  // either takes a single step.
  std::unordered_map<std::int64_t, std::int64_t> parent{{1, 1}, {2, 1}, {3, 2}, {4, 3}};
  EXPECT_EQ(find_group_root(parent, 4), 1);
  EXPECT_EQ(parent[4], 1);
  EXPECT_EQ(parent[3], 1);
}

}  // namespace
}  // namespace pm::world
