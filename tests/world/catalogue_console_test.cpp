// The map points, overlays, catalogues and dungeon commands end to end: the real pellmora-invoke
// on a data root holding a reference topology.db; answers exact, keys in order, nothing written.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/support_binaries.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/temp_dir.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

namespace fx = test::fixtures;

// Runs the command-line binary as a separate process on a temporary data root and compares its
// standard output byte for byte with the expected text. The rows below fill one small database
// that all the commands share, so changing a row for one command can alter the answer of another.
// One call goes first to get the start-up work done, then a snapshot of the schema and rows is
// taken, and the same snapshot after the last command must be equal.
std::vector<std::string> console_rows() {
  // Several rows differ in just one respect. The two points at 7,7 differ in their number of
  // destinations, and items 4 and 7 share level 10 so that the id has to settle their order. The
  // harvest spot is stored with capitals to show the lower-case answer. Item 60 has no name, and
  // the last grid column is an empty blob rather than NULL.
  return {fx::world_row(1), fx::area_row("1", "900"), fx::subarea_row(5, "1", "500"), fx::map_row(100, 3, -4, 1, "5"),
          fx::level_row(100, "0"),
          fx::poi_row({.map_id = "100", .pos_x = "4", .pos_y = "-18", .poi_type = "'zaap'", .hint_id = "12"}),
          fx::poi_row({.map_id = "5000", .pos_x = "1", .pos_y = "2"}),
          fx::poi_row({.pos_x = "7", .pos_y = "7", .destinations = R"('[{"coords":[7,-2]}]')"}),
          fx::poi_row({.pos_x = "7", .pos_y = "7", .destinations = R"('[{"coords":[7,-2]},{"coords":[1,1]}]')"}),
          fx::poi_row({.pos_x = "-3", .pos_y = "12", .poi_type = "'bank'", .access = "'{}'", .hint_id = "7"}),
          fx::poi_row({.map_id = "1234", .pos_x = "0", .pos_y = "0", .poi_type = "'bank'", .access = "'{}'"}),
          fx::poi_row({.pos_x = "5", .pos_y = "-5", .poi_type = "'auction_house'", .poi_subtype = "'runes'"}),
          fx::zaap_row("100", "1"), fx::harvest_spot(100, 1, "'Frene'", "'Bucheron'"),
          "INSERT INTO combat_monster_races (race_id) VALUES (1)", fx::monster_row(50, 1),
          fx::monster_subarea_row("50", 5),
          "INSERT INTO game_challenges (id, name_id, icon_id, description_id) VALUES (1, 10, 11, 12)",
          "INSERT INTO game_breeds (breed_id, short_name_id) VALUES (1, 100)",
          "INSERT INTO item_types (type_id, category_id, name_id) VALUES (5, 3, NULL), (100, 9, NULL)",
          "INSERT INTO items (item_id, type_id, level, name_id) VALUES (7, 5, 10, 1), (4, 5, 10, 1), (9, 5, 1, 1), "
          "(60, 100, 1, NULL)",
          "INSERT INTO combat_dungeons (dungeon_id, entrance_map_id, min_level, subarea_id, name_id) VALUES "
          "(59, 100, 50, 5, 590)",
          "INSERT INTO combat_dungeon_access (dungeon_id, difficulty, keyring, playable) VALUES (59, 1, 0, 0)",
          "INSERT INTO map_grids (map_id, mov, los, floors, combat_zone) VALUES (100, X'01', X'02', X'03', X'')",
          "INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) VALUES "
          "(50, 1, 7, 1, 2.5, '')"};
}

// The text stops right after the items key, so whatever is appended must supply the array and the
// closing brace.
const std::string kFormula = R"({"zaap_formula":{"multiplier":10,"special_zones":{"incarnam":{"divisor":4}}},"items":)";

TEST(CatalogueConsole, EveryCommandAnswersThroughTheDispatcher) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "topology");
  const auto topology = dir / "topology" / "topology.db";
  fx::reference_topology(topology, console_rows());
  // HOME and XDG_RUNTIME_DIR point into the temporary directory, so the process does not pick up
  // those of the account running the tests.
  const auto invoke = [&](const std::string& command, const std::string& payload) {
    return test::run_binary("pellmora-invoke", {"--data-root", dir.path().string(), command, payload},
                            {{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}});
  };
  ASSERT_EQ(invoke("list_bestiary", "{}").status.code(), 0);  // the start-up steps have run once
  auto db = sql::Database::open(topology, {sql::OpenMode::ReadOnly});
  // Taken after the first call on purpose: anything start-up writes is already in this snapshot
  // and cannot be mistaken for a write by a command.
  const std::string before = test::schema_and_rows(db);
  // An id uses the hint when there is one, then the map, then x: the zaap has hint 12 and map 100
  // and becomes h12, the point on map 5000 becomes m5000. At 7,7 the point with a single
  // destination gets the suffix _to_7_-2, while the one with two goes without, which keeps the ids
  // distinct. Bank and auction house rows must not appear.
  const std::string network =
      kFormula +
      R"([{"id":"transporter_m5000_1_2","type":"transporter","nameId":null,"hintId":null,"coords":[1,2],"mapId":5000},)"
      R"({"id":"transporter_x_7_7_to_7_-2","type":"transporter","nameId":null,"hintId":null,"coords":[7,7],"mapId":null,"destinations":[{"coords":[7,-2]}]},)"
      R"({"id":"transporter_x_7_7","type":"transporter","nameId":null,"hintId":null,"coords":[7,7],"mapId":null,"destinations":[{"coords":[7,-2]},{"coords":[1,1]}]},)"
      R"({"id":"zaap_h12_4_-18","type":"zaap","nameId":null,"hintId":12,"coords":[4,-18],"mapId":100,"zoneNameId":500}]})"
      "\n";
  // Some answers need tracing. Markers for "Bois" are empty and for "bois" are not, so the
  // category is matched with its case. Item ids 9, 7, 9 come back once each, ascending. Type 5
  // lists 9, 4, 7: level 1 first, then the two items of level 10 by id, which also makes 9 the
  // lead item. Grid blobs are sent as base64, so the byte 01 becomes AQ== and the empty blob an
  // empty string, while absent ones are null.
  const struct {
    // The wanted text includes the newline that the binary prints after its JSON.
    std::string command, payload, want;
  } cases[] = {
      {"get_transport_network", "{}", network},
      {"get_transport_network", R"({"worldMap":null})", network},
      {"get_transport_pictos", R"({"worldMap":1})", network},
      {"get_bank_pois", "{}",
       R"([{"id":"bank_h7_-3_12","nameId":null,"hintId":7,"coords":[-3,12]},{"id":"bank_m1234_0_0","nameId":null,"hintId":null,"coords":[0,0]}])" "\n"},
      {"get_auction_house_pois", "{}",
       R"([{"id":"auction_house_runes_5_-5","coords":[5,-5],"kind":"runes","pictoGfx":null,"mapId":null}])" "\n"},
      {"active_zaap_map_ids", "{}", "[100]\n"},
      {"get_resource_map_markers", R"({"category":"Bois","level":0})", "[]\n"},
      {"get_resource_map_markers", R"({"category":"bois","level":0})",
       R"([{"map_id":100,"pos_x":3,"pos_y":-4,"types":[{"resource_type":"frene","count":1}]}])" "\n"},
      {"get_resource_type_totals", "{}", R"({"frene":1})" "\n"},
      {"get_map_monsters", R"({"mapIds":[100,100,7]})", R"({"100":[50]})" "\n"},
      {"list_subarea_monsters", "{}", R"([{"subarea_id":5,"monster_ids":[50]}])" "\n"},
      {"list_bestiary", "{}",
       R"({"superRaces":[],"races":[{"id":1,"superRaceId":0,"nameId":null}],"monsters":[{"id":50,"gfxId":0,"raceId":1,"lvlMin":0,"lvlMax":0,"isBoss":false,"nameId":null,"isArchmonster":false,"isBounty":false,"gradeLevels":[]}]})" "\n"},
      {"list_challenges_refdata", "{}", R"([{"challengeId":1,"nameId":10,"iconId":11,"descriptionId":12}])" "\n"},
      {"list_fighter_refdata", "{}", R"({"companions":[],"breeds":[{"breedId":1,"shortNameId":100}]})" "\n"},
      {"list_items_refdata", R"({"itemIds":[9,7,9]})",
       R"([{"itemId":7,"typeId":5,"categoryId":3,"level":10,"nameId":1,"typeNameId":null,"jobId":null,"icon":null},{"itemId":9,"typeId":5,"categoryId":3,"level":1,"nameId":1,"typeNameId":null,"jobId":null,"icon":null}])" "\n"},
      {"list_item_types_refdata", R"({"categoryIds":[3],"typeIds":[]})",
       R"([{"typeId":5,"categoryId":3,"leadItemId":9,"itemCount":3}])" "\n"},
      {"list_type_item_ids", R"({"typeId":5})", "[9,4,7]\n"},
      {"get_sale_candidates", R"({"monsterIds":[50],"itemTypes":[5],"routeSource":"r.lua"})",
       R"({"dropItemIds":[7],"soulMonsters":{},"pouchContentIds":[],"bags":[{"itemId":60,"frName":""}],"collected":{}})" "\n"},
      {"list_dungeons", "{}",
       R"([{"id":59,"nameId":590,"level":50,"entranceMapId":100,"worldMap":1,"coords":[3,-4],"zoneNameId":500,"rooms":[],"bossRoomMapId":null,"bosses":[],"monsterIds":[50],"resourceTypes":[],"resourceCounts":[],"keyring":false,"keys":[],"locked":true,"seasonalClosed":false}])" "\n"},
      {"get_map_grids", R"({"mapIds":[100]})",
       R"([{"mapId":100,"mov":"AQ==","los":"Ag==","floors":"Aw==","zone":"","red":null,"blue":null}])" "\n"},
      {"list_monster_drops", R"({"monsterIds":[50]})",
       R"([{"monster_id":50,"item_id":7,"rate_min":1.0,"rate_max":2.5}])" "\n"},
  };
  for (const auto& c : cases) {
    const auto r = invoke(c.command, c.payload);
    // Comparing raw text rather than parsed JSON makes key order and number form count, such as
    // 1.0 for a rate stored as 1. The error output is added to the failure message.
    EXPECT_EQ(r.out, c.want) << c.command << " " << c.payload << "\n" << r.err;
  }
  EXPECT_EQ(test::schema_and_rows(db), before);
}

}  // namespace
}  // namespace pm::world
