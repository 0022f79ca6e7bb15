// Areas and zones, map levels, world levels and the world of a map, on real SQLite files.
#include <gtest/gtest.h>

#include "core/log/log.hpp"

#include "world/areas.hpp"
#include "world/levels.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

TEST(Areas, ListsAreasWithTheirSubareasAndZonesInNumericOrder) {
  RefDb ref({fx::area_row("1", "100"), fx::area_row("2"), fx::subarea_row(2, "1", "7"), fx::subarea_row(10, "1"),
             fx::subarea_row(9, "1"), fx::subarea_row(-3, "NULL", "8"), fx::subarea_row(40, "77")});
  EXPECT_EQ(answer_text(list_areas(ref.db)),
            R"([{"areaId":1,"nameId":100,"subareaIds":[2,9,10]},{"areaId":2,"nameId":null,"subareaIds":[]}])");
  EXPECT_EQ(answer_text(list_zones(ref.db)),
            R"([{"id":"-3","nameId":8,"filename":"-3"},{"id":"2","nameId":7,"filename":"2"},)"
            R"({"id":"9","nameId":null,"filename":"9"},{"id":"10","nameId":null,"filename":"10"},)"
            R"({"id":"40","nameId":null,"filename":"40"}])");
}

TEST(Areas, ARowWithoutItsIdIsLeftOutAnyOtherValueThatDoesNotReadIsMarked) {
  // Without its id a row cannot be listed; a name or sub-area list that does not read keeps the
  // row with what does read.
  struct Case {
    std::vector<std::string> rows;
    std::string areas, zones;
  };
  const Case cases[] = {
      {{fx::area_row("NULL"), fx::area_row("'x'"), fx::area_row("4"), fx::subarea_row(5, "4")},
       R"([{"areaId":4,"nameId":null,"subareaIds":[5]}])", R"([{"id":"5","nameId":null,"filename":"5"}])"},
      {{fx::area_row("3", "'name'")}, R"([{"areaId":3,"nameId":null,"subareaIds":[],"unreadable":true}])", "[]"},
      {{fx::area_row("3", "X'01'")}, R"([{"areaId":3,"nameId":null,"subareaIds":[],"unreadable":true}])", "[]"},
      {{fx::area_row("4"), fx::subarea_row(5, "4", "'n'")}, R"([{"areaId":4,"nameId":null,"subareaIds":[5]}])",
       R"([{"id":"5","nameId":null,"filename":"5","unreadable":true}])"},
      {{fx::area_row("4"), fx::subarea_row(5, "4", "2.5")}, R"([{"areaId":4,"nameId":null,"subareaIds":[5]}])",
       R"([{"id":"5","nameId":null,"filename":"5","unreadable":true}])"},
      {{fx::subarea_row(-1, "4"), "INSERT INTO subareas (subarea_id, area_id) VALUES ('z', 4)"}, "[]",
       R"([{"id":"-1","nameId":null,"filename":"-1"}])"},
  };
  for (const auto& c : cases) {
    RefDb ref(c.rows, {.loose = true});
    EXPECT_EQ(answer_text(list_areas(ref.db)), c.areas) << c.rows.front();
    EXPECT_EQ(answer_text(list_zones(ref.db)), c.zones) << c.rows.front();
  }
  EXPECT_EQ(answer_text(list_areas(RefDb({}, {.without_tables = {"subareas"}}).conn())),
            "ERROR: ❌ Erreur requête régions: no such table: subareas");
  EXPECT_EQ(answer_text(list_zones(RefDb({}, {.without_tables = {"subareas"}}).conn())),
            "ERROR: ❌ Erreur requête zones: no such table: subareas");
}

TEST(Areas, AStepFailureIsAnErrorNotAShorterList) {
  RefDb ref;
  ref.exec(fx::failing_view("areas", {"area_id", "name_id"}));
  EXPECT_EQ(answer_text(list_areas(ref.db)), "ERROR: ❌ Erreur lecture régions: integer overflow");
  ref.exec(fx::failing_view("subareas", {"subarea_id", "name_id", "area_id"}));
  EXPECT_EQ(answer_text(list_zones(ref.db)), "ERROR: ❌ Erreur lecture zones: integer overflow");
}

// Maps for the level queries: world 1 is listed, world 9 is not.
std::vector<std::string> level_rows() {
  return {fx::world_row(1),
          fx::map_row(10, 3, 4, 1, "5"), fx::map_row(11, 3, 5, 1, "5"), fx::map_row(12, 7, 4, 1, "6"),
          fx::map_row(13, 0, 0, 1, "6"), fx::map_row(20, 1, 1, 1, "8"), fx::map_row(21, 2, 2, 1, "4"),
          fx::map_row(30, 9, 9, 9, "5"),  // unlisted world, shown at 10 (3, 4)
          fx::map_row(31, 3, 4, 9, "5"),  // unlisted, shown at 10 with the same coordinates
          fx::map_row(32, 6, 6, 9, "5"),  // unlisted, shown at 20 (1, 1), which lies on level 2
          fx::map_row(33, 5, 5, 9, "5"),  // its reference is itself
          fx::reference_row(30, 10), fx::reference_row(31, 10), fx::reference_row(32, 20), fx::reference_row(33, 33),
          fx::level_row(10, "0"), fx::level_row(11, "0"), fx::level_row(12, "0"), fx::level_row(13, "1"),
          fx::level_row(20, "2"), fx::level_row(21, "2"),
          fx::edge_row(10, 11), fx::edge_row(10, 12), fx::edge_row(12, 10), fx::edge_row(10, 12, "'border'"),
          fx::edge_row(10, 10), fx::edge_row(10, 13), fx::edge_row(20, 21)};
}

TEST(MapLevels, LevelsPassagesAndMapsShownElsewhere) {
  RefDb ref(level_rows());
  EXPECT_EQ(answer_text(list_map_levels(ref.db)),
            R"({"levels":[[10,0],[11,0],[12,0],[13,1],[20,2],[21,2]],"passages":[[10,12],[12,10],[20,21]],)"
            R"("shownAt":[[30,3,4]]})");
}

TEST(MapLevels, OlderSnapshotsGiveEmptyParts) {
  RefDb no_levels(level_rows());
  no_levels.exec("DROP TABLE game_map_levels");
  // Without the levels table the extra condition goes: 32 is shown elsewhere too.
  EXPECT_EQ(answer_text(list_map_levels(no_levels.db)),
            R"({"levels":[],"passages":[],"shownAt":[[30,3,4],[32,1,1]]})");
  EXPECT_EQ(answer_text(list_world_levels(no_levels.db, 1)), "[]");
  RefDb no_edges(level_rows());
  no_edges.exec("DROP TABLE game_edges");
  EXPECT_EQ(answer_text(list_map_levels(no_edges.db)),
            R"({"levels":[[10,0],[11,0],[12,0],[13,1],[20,2],[21,2]],"passages":[],"shownAt":[[30,3,4]]})");
}

TEST(MapLevels, FailuresAreAnsweredWhole) {
  RefDb null_level({fx::level_row(10, "NULL")}, {.loose = true});
  EXPECT_EQ(answer_text(list_map_levels(null_level.db)),
            "ERROR: ❌ Lecture niveaux des cartes: Invalid column type Null at index: 1, name: level");
}

TEST(MapLevels, WithoutTheWorldsCatalogueTheLevelsAreStillAnsweredAndTheGapLogged) {
  RefDb failing(level_rows());
  failing.exec("DROP TABLE worlds");
  log::Capture capture;
  EXPECT_EQ(answer_text(list_map_levels(failing.db)),
            R"({"levels":[[10,0],[11,0],[12,0],[13,1],[20,2],[21,2]],"passages":[[10,12],[12,10],[20,21]],)"
            R"("shownAt":[]})");
  EXPECT_EQ(capture.messages(log::Level::Warn),
            std::vector<std::string>{"❌ Lecture des cartes montrées ailleurs: no such table: worlds"});
}

TEST(WorldLevels, CountsMapsPerLevelWithTheSubareaAboveLevelOne) {
  RefDb ref(level_rows());
  EXPECT_EQ(answer_text(list_world_levels(ref.db, 1)),
            R"([{"level":0,"mapCount":3,"subareaId":null},{"level":1,"mapCount":1,"subareaId":null},)"
            R"({"level":2,"mapCount":2,"subareaId":4}])");
  EXPECT_EQ(answer_text(list_world_levels(ref.db, 9)), "[]");
  ref.exec("DROP TABLE game_maps");
  EXPECT_EQ(answer_text(list_world_levels(ref.db, 1)),
            "ERROR: ❌ Préparation requête niveaux du monde: no such table: game_maps");
}

TEST(WorldForMap, TheShownWorldOrNull) {
  RefDb ref(level_rows());
  const struct {
    std::int64_t map;
    std::string want;
  } cases[] = {{10, "1"}, {30, "1"}, {33, "null"}, {999, "null"}};
  for (const auto& c : cases) EXPECT_EQ(answer_text(get_world_for_map(ref.db, c.map)), c.want) << c.map;
  ref.exec("DROP TABLE worlds");
  EXPECT_EQ(answer_text(get_world_for_map(ref.db, 10)), "ERROR: no such table: worlds");
}

TEST(QueryIdPairs, EveryFailureHasTheLevelsText) {
  RefDb ref({fx::level_row(1, "'x'")}, {.loose = true});
  EXPECT_EQ(answer_text(query_id_pairs(ref.db, "SELECT map_id, level FROM game_map_levels")),
            "ERROR: ❌ Lecture niveaux des cartes: Invalid column type Text at index: 1, name: level");
  EXPECT_EQ(answer_text(query_id_pairs(ref.db, "SELECT nope")),
            "ERROR: ❌ Lecture niveaux des cartes: no such column: nope");
}

// A failed sqlite_master probe is the command's error, never an absent table.
TEST(Probes, AFailedProbeIsTheCommandsError) {
  RefDb ref(level_rows());
  fx::DenyRead deny(ref.db, "sqlite_master");
  const std::string probe = "ERROR: lecture de sqlite_master: access to sqlite_master.type is prohibited";
  EXPECT_EQ(answer_text(list_world_levels(ref.db, 1)), probe);
  EXPECT_EQ(answer_text(get_world_for_map(ref.db, 10)), probe);
  EXPECT_EQ(answer_text(list_map_levels(ref.db)), probe);
}

}  // namespace
}  // namespace pm::world
