// The world commands end to end: the real pellmora-invoke on a data root holding a reference
// topology.db. Each command answers exactly, keys in order, argument errors are
// refused before anything is opened, and no command writes to topology.db.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/support_binaries.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/temp_dir.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

namespace fx = test::fixtures;

// Map 3 has world 9 and its own position, but its reference row points to map 2, so the answers
// place it in world 1 at (4, 1). Maps 1 and 4 share the cell (0, 1) on levels 0 and 1, with edges
// both ways, which makes the level doors. The closure uses event -1, which has no row in
// seasonal_events, hence a null name in the answer.
std::vector<std::string> console_rows() {
  return {fx::world_row(1, "'monde_ouvert'", "900"), fx::area_row("12", "600"), fx::subarea_row(3, "12", "700"),
          fx::subarea_row(4, "12", "701"), fx::map_row(1, 0, 1, 1, "3"), fx::map_row(2, 4, 1, 1, "3"),
          fx::map_row(3, 5, 5, 9, "4"), fx::reference_row(3, 2), fx::map_row(4, 0, 1, 1, "4", 0),
          fx::level_row(1, "0"), fx::level_row(2, "0"), fx::level_row(4, "1"), fx::edge_row(1, 2), fx::edge_row(1, 4),
          fx::edge_row(4, 1), fx::harvest_row(4, 1, "'ble'"),
          "INSERT INTO world_access_requirements (id, area_id, tags, min_level) VALUES (1, 12, 'quete', 20)",
          "INSERT INTO seasonal_closed_maps VALUES (-1, 3)",
          "INSERT INTO game_texts VALUES (700, 'Plaine', 'Plain', 'Llanura', 'Ebene', 'Planície')",
          "INSERT INTO combat_monster_races (race_id) VALUES (1)", fx::monster_row(50, 1),
          fx::monster_subarea_row("50", 4)};
}

// Creates the folder before the database file that goes into it. Each Root has its own temporary
// folder, so tests share no state.
struct Root {
  Root() {
    std::filesystem::create_directories(dir / "topology");
    fx::reference_topology(topology(), console_rows());
  }
  std::filesystem::path topology() const { return dir / "topology" / "topology.db"; }
  // HOME and XDG_RUNTIME_DIR also point into the temporary folder, which keeps the program away
  // from the real user's own directories.
  proc::Output invoke(const std::string& command, const std::string& payload = "{}") const {
    return test::run_binary("pellmora-invoke", {"--data-root", dir.path().string(), command, payload},
                            {{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}});
  }
  test::TempDir dir;
};

TEST(WorldConsole, EveryCommandAnswersThroughTheDispatcher) {
  Root root;
  // This run must come before the first dump; otherwise a change made by the start-up steps would
  // look like a write by one of the commands.
  ASSERT_EQ(root.invoke("list_areas").status.code(), 0);  // the start-up steps have run once
  auto db = sql::Database::open(root.topology(), {sql::OpenMode::ReadOnly});  // for the dump
  const std::string before = test::schema_and_rows(db);
  // Each expected text ends in a separate "\n" literal, because a raw string does not process
  // escapes. Repeated ids count once: texts 700, 5, 700 give one row, with the unknown 5 left out.
  // The level doors payload carries extra keys, which are accepted and ignored. For the
  // coordinates, 2147483648 is one past the largest 32-bit integer, so it is refused by range and
  // not by type.
  const struct {
    std::string command, payload, want;
  } cases[] = {
      {"list_areas", "{}",
       R"([{"areaId":12,"nameId":600,"subareaIds":[3,4]}])" "\n"},
      {"list_zones", "{}",
       R"([{"id":"3","nameId":700,"filename":"3"},{"id":"4","nameId":701,"filename":"4"}])" "\n"},
      {"list_map_levels", "{}",
       R"({"levels":[[1,0],[2,0],[4,1]],"passages":[[1,2]],"shownAt":[[3,4,1]]})" "\n"},
      {"list_world_levels", R"({"worldMap":1})",
       R"([{"level":0,"mapCount":2,"subareaId":null},{"level":1,"mapCount":1,"subareaId":null}])" "\n"},
      {"get_world_for_map", R"({"mapId":3})", "1\n"},
      {"get_world_for_map", R"({"mapId":99})", "null\n"},
      {"list_worlds_refdata", "{}",
       R"([{"worldMap":1,"nameId":900,"nature":"monde_ouvert","coverage":"actif","boundsMinX":null,"boundsMaxX":null,"boundsMinY":null,"boundsMaxY":null,"harvestable":true,"resourceTypes":["ble"],"monsterIds":[50],"accessTags":[],"accessMinLevel":null,"mobLevelMin":null,"mobLevelMax":null}])" "\n"},
      {"list_game_texts", R"({"textIds":[700,5,700]})",
       R"([{"textId":700,"fr":"Plaine","en":"Plain","es":"Llanura","de":"Ebene","pt":"Planície"}])" "\n"},
      {"get_subarea_coords", R"({"worldMap":1,"level":0})",
       R"([[0,1,3],[4,1,3]])" "\n"},
      {"resolve_outdoor_map_ids_from_coords", R"({"coords":[[4,1],[4,1],[40,40]],"level":0})", R"({"4,1":"2"})" "\n"},
      {"validate_outdoor_map_ids", R"({"mapIds":[7,7,3]})", "[7]\n"},
      {"get_subareas_for_maps", R"({"mapIds":[1,3,1]})", "[[1,3],[3,4]]\n"},
      {"get_paid_subareas_for_maps", R"({"mapIds":[1,3]})",
       R"([{"subareaId":3,"nameId":700,"worldMap":1},{"subareaId":4,"nameId":701,"worldMap":1}])" "\n"},
      {"get_access_requirements_for_maps", R"({"mapIds":[3]})",
       R"([{"id":1,"worldMap":null,"scopeKey":"zone:12","scopeNameId":600,"tags":"quete","minLevel":20,"questId":null,"achievementId":null,"costKamas":null,"fiabilite":"source_communautaire"}])" "\n"},
      {"get_seasonal_closures", "{}",
       R"([{"eventId":-1,"nameId":null,"mapIds":[3],"subareaIds":[4],"areaIds":[12],"worldMap":1,"unreleased":true}])" "\n"},
      {"list_level_doors", R"({"worldMap":1,"db":"elsewhere.db","extra":[1]})",
       R"({"doors":[{"x":0,"y":1,"mapId":1,"level":0,"targetLevel":1,"conditioned":false,"fromGroup":1,"toGroups":[4],"arrival":[0,1]},{"x":0,"y":1,"mapId":4,"level":1,"targetLevel":0,"conditioned":false,"fromGroup":4,"toGroups":[1],"arrival":[0,1]}],"groups":[{"id":1,"level":0,"cells":[[0,1],[4,1]],"mapCount":2,"useful":true,"unpeopledCells":[],"monsterIds":[],"resources":[]},{"id":4,"level":1,"cells":[[0,1]],"mapCount":1,"useful":true,"unpeopledCells":[[0,1]],"monsterIds":[],"resources":[{"resourceType":"ble","count":1}]}]})" "\n"},
      {"get_world_for_map", R"({"mapId":12.0})",
       "invalid args `mapId` for command `get_world_for_map`: invalid type: floating point `12.0`, expected i64\n"},
      {"get_world_for_map", R"({"mapId":"12"})",
       "invalid args `mapId` for command `get_world_for_map`: invalid type: string \"12\", expected i64\n"},
      {"get_world_for_map", R"({"mapId":null})",
       "invalid args `mapId` for command `get_world_for_map`: invalid type: null, expected i64\n"},
      {"resolve_outdoor_map_ids_from_coords", R"({"coords":[[1,2147483648]],"level":0})",
       "invalid args `coords` for command `resolve_outdoor_map_ids_from_coords`: invalid value: integer "
       "`2147483648`, expected i32\n"},
      {"list_game_texts", R"({"textIds":[1,2.5]})",
       "invalid args `textIds` for command `list_game_texts`: invalid type: floating point `2.5`, expected i64\n"},
  };
  // Refusals are compared on standard output just like answers; standard error is only shown when
  // a comparison fails.
  for (const auto& c : cases) {
    const auto r = root.invoke(c.command, c.payload);
    EXPECT_EQ(r.out, c.want) << c.command << " " << c.payload << "\n" << r.err;
  }
  // Nothing was written.
  EXPECT_EQ(test::schema_and_rows(db), before);
  // Checks that the dump really holds rows: two empty dumps would be equal too, and the comparison
  // above would then prove nothing.
  EXPECT_NE(before.find("game_maps: 1 0 1 1 3"), std::string::npos);
}

// The unopenable database shows the order of work. A bad argument must give the argument message,
// while a good one gets as far as the connection error.
TEST(WorldConsole, ArgumentErrorsComeBeforeOpeningTheDatabase) {
  test::TempDir dir;
  // topology.db is a folder: it cannot be opened.
  std::filesystem::create_directories(dir / "topology" / "topology.db");
  // Returns only the standard output, where both kinds of message appear.
  const auto run = [&](const std::string& command, const std::string& payload) {
    return test::run_binary("pellmora-invoke", {"--data-root", dir.path().string(), command, payload},
                            {{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}})
        .out;
  };
  // The last payload leaves mapId out altogether, and it is refused under the same prefix as a
  // value of the wrong type.
  for (const std::string bad : {R"({"mapId":12.0})", R"({"mapId":"12"})", R"({"mapId":null})", "{}"})
    EXPECT_TRUE(run("get_world_for_map", bad).starts_with("invalid args `mapId` for command `get_world_for_map`: "))
        << bad;
  EXPECT_TRUE(run("get_world_for_map", R"({"mapId":12})").starts_with("❌ Erreur connexion topology.db: "));
  // An empty list does not skip the opening for this command, unlike the three commands below that
  // answer [] directly.
  EXPECT_TRUE(run("list_game_texts", R"({"textIds":[]})").starts_with("❌ Erreur connexion topology.db: "));
  // Empty lists that are answered before opening.
  EXPECT_EQ(run("get_subareas_for_maps", R"({"mapIds":[]})"), "[]\n");
  EXPECT_EQ(run("get_paid_subareas_for_maps", R"({"mapIds":[]})"), "[]\n");
  EXPECT_EQ(run("get_access_requirements_for_maps", R"({"mapIds":[]})"), "[]\n");
  // This command opens the database even for an empty list, so the early answer is a choice of
  // each command and not of the dispatcher.
  EXPECT_TRUE(run("validate_outdoor_map_ids", R"({"mapIds":[]})").starts_with("❌ Erreur connexion topology.db: "));
}

}  // namespace
}  // namespace pm::world
