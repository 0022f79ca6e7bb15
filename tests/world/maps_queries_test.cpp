// Sub-areas of maps, paid sub-areas, access requirements and seasonal closures.
#include <gtest/gtest.h>

#include "world/access.hpp"
#include "world/seasonal.hpp"
#include "world/subareas.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// validate_outdoor_map_ids returns the ids it rejects, not those it accepts, so an empty list
// means that all passed.
TEST(MapSubareas, ValidatesAndListsSubareasOfMaps) {
  // World map 9 has no row and is therefore not listed. Map 12 is on it but refers to map 8, which
  // is listed; map 13 is on world map 1 but refers to itself. Those two separate having a listed
  // world map from having a shown position.
  RefDb ref({fx::world_row(1), fx::map_row(8, 1, 1, 1, "4"), fx::map_row(5, 2, 2, 1, "3"),
             fx::map_row(9, 3, 3, 1, "NULL"), fx::map_row(12, 4, 4, 9, "3"), fx::reference_row(12, 8),
             fx::map_row(13, 4, 4, 1, "3"), fx::reference_row(13, 13)});
  // Map 7 does not exist and is reported once although it was asked for twice.
  EXPECT_EQ(answer_text(validate_outdoor_map_ids(ref.db, {7, 7, 8})), "[7]");
  // Map 12 passes because its reference is shown. Map 13 is rejected despite its listed world map,
  // since a map that refers to itself has no shown position.
  EXPECT_EQ(answer_text(validate_outdoor_map_ids(ref.db, {12, 13, 13})), "[13]");
  EXPECT_EQ(answer_text(validate_outdoor_map_ids(ref.db, {})), "[]");
  // Pairs of map and sub-area. Map 9 has a NULL sub-area and map 77 does not exist; both are left
  // out without an error, and map 5 appears once.
  EXPECT_EQ(answer_text(get_subareas_for_maps(ref.db, {5, 9, 5, 77})), "[[5,3]]");
  // A sub-area that is there but holds text is an error, unlike a NULL one, and the message names
  // the map that was being read.
  RefDb bad({fx::map_row(5, 2, 2, 1, "'x'")}, {.loose = true});
  EXPECT_EQ(answer_text(get_subareas_for_maps(bad.db, {5})),
            "ERROR: ❌ Lecture sous-zone de la carte 5: Invalid column type Text at index: 0, name: subarea_id");
}

// A database error while checking a map no longer rejects the map: it is the answer.
TEST(MapSubareas, ADatabaseErrorIsNotARejection) {
  // The level and landing rows are in place for the coordinate lookup further down, which needs a
  // cell at (1, 1) to find.
  RefDb ref({fx::world_row(1), fx::level_row(1, "0"), "INSERT INTO travel_landing VALUES (1, 1, 1, 1)"});
  ref.exec(fx::failing_view("game_maps", {"map_id", "pos_x", "pos_y", "world_map", "subarea_id"}));
  EXPECT_EQ(answer_text(validate_outdoor_map_ids(ref.db, {2})),
            "ERROR: ❌ Erreur lecture validate_outdoor_map_ids: integer overflow");
  ref.exec("DROP VIEW game_maps");
  // Puts the real table back after the view, taking its statement from the reference schema so
  // that the two cannot drift apart. The blank after game_maps makes the match cover the whole
  // name and not just the start of a longer one.
  for (const auto& create : fx::reference_schema())
    if (create.starts_with("CREATE TABLE game_maps ")) ref.exec(create);
  ref.exec(fx::map_row(1, 1, 1, 1, "1"));
  // (Probed tables cannot be views: a view does not count as a table.)
  ref.exec("DROP TABLE subareas; CREATE VIEW subareas (subarea_id, area_id) AS SELECT 1, 1 UNION ALL SELECT 2, "
           "abs(-9223372036854775808)");
  // Sub-area 1 of the requested map reads well; the overflow sits in the area of sub-area 2. The
  // failure still has to reach the answer and not shorten it to the cells already found.
  EXPECT_EQ(answer_text(resolve_outdoor_map_ids_from_coords(ref.db, {{1, 1}}, 1, 0)),
            "ERROR: ❌ Erreur lecture resolve_outdoor_map_ids: integer overflow");
  ref.exec("DROP TABLE game_maps");
  // "préparation" marks a statement that could not be prepared, "lecture" one that failed while
  // its rows were read.
  EXPECT_EQ(answer_text(validate_outdoor_map_ids(ref.db, {1})),
            "ERROR: ❌ Erreur préparation validate_outdoor_map_ids: no such table: game_maps");
}

// A record stands for one sub-area in one shown world, so the same sub-area can appear twice.
TEST(PaidSubareas, FixedRulesOfAreasSubareasAndWorlds) {
  // Sub-areas 11 and 99 share area 18 and only 99 is listed, which shows that the area alone does
  // not decide. Sub-area 21 has no area and is listed for world map 1 but not for world map 2.
  RefDb ref({fx::world_row(1), fx::world_row(2), fx::subarea_row(10, "45", "100"), fx::subarea_row(11, "18", "101"),
             fx::subarea_row(99, "18", "102"), fx::subarea_row(20, "7", "103"), fx::subarea_row(21, "NULL", "104"),
             fx::subarea_row(22, "7"),
             fx::map_row(1, 0, 1, 1, "10"), fx::map_row(2, 0, 2, 1, "11"), fx::map_row(3, 0, 3, 1, "99"),
             fx::map_row(4, 0, 4, 1, "20"), fx::map_row(5, 0, 5, 9, "20"),   // no shown position
             fx::map_row(6, 0, 6, 2, "21"),                                  // shown in world 2
             fx::map_row(7, 0, 7, 1, "21"), fx::map_row(8, 0, 8, 1, "22"),   // no name
             fx::map_row(9, 0, 9, 1, "30")});                               // missing from subareas
  // Sub-area 20 appears twice: map 5 has no shown position and gives worldMap null, map 4 gives 1,
  // and null comes first. Map 4 is asked for twice and adds nothing the second time. Sub-area 22
  // has no name and 30 no row, so neither is listed.
  EXPECT_EQ(answer_text(get_paid_subareas_for_maps(ref.db, {1, 2, 3, 4, 5, 6, 7, 8, 9, 4})),
            R"([{"subareaId":20,"nameId":103,"worldMap":null},{"subareaId":20,"nameId":103,"worldMap":1},)"
            R"({"subareaId":21,"nameId":104,"worldMap":1},{"subareaId":99,"nameId":102,"worldMap":1}])");
  ref.exec(fx::failing_view("subareas", {"subarea_id", "name_id", "area_id"}));
  EXPECT_EQ(answer_text(get_paid_subareas_for_maps(ref.db, {1, 2})),
            "ERROR: ❌ Erreur lecture sous-zones payantes: integer overflow");
}

// One requirement for each kind of scope: the world map (1), an area (2) and sub-areas (3 and 4).
// Requirement 5 names area 55, to which no map belongs, so it must not turn up in any answer. Map
// 2 is on an unlisted world map but refers to map 1.
std::vector<std::string> access_rows() {
  return {fx::world_row(1, "'monde_ouvert'", "500"), fx::area_row("12", "600"), fx::subarea_row(3, "12", "700"),
          fx::subarea_row(4, "13"), fx::map_row(1, 0, 1, 1, "3"), fx::map_row(2, 5, 5, 9, "3"),
          fx::reference_row(2, 1), fx::map_row(6, 6, 6, 9, "4"), fx::map_row(7, 7, 7, 1, "4"),
          "INSERT INTO world_access_requirements (id, world_map, tags, min_level, fiabilite) VALUES "
          "(1, 1, 'monde', 50, 'verifie_live')",
          "INSERT INTO world_access_requirements (id, area_id, tags, quest_id, cost_kamas) VALUES (2, 12, 'quete', 9, 100)",
          "INSERT INTO world_access_requirements (id, subarea_id, tags, achievement_id) VALUES (3, 3, '', 4)",
          "INSERT INTO world_access_requirements (id, subarea_id, tags) VALUES (4, 4, 'x')",
          "INSERT INTO world_access_requirements (id, area_id, tags) VALUES (5, 55, 'y')"};
}

TEST(AccessRequirements, ThroughSubareaAreaAndShownWorld) {
  RefDb ref(access_rows());
  // The scope key tells the kind of scope and its id, and the name id comes from the matching
  // table: 500 from the world, 600 from the area, 700 from the sub-area. Rows 2 and 3 set no
  // fiabilite and answer source_communautaire. The empty tags of row 3 are a readable value, so
  // the record is not marked.
  const std::string all =
      R"([{"id":1,"worldMap":1,"scopeKey":"monde:1","scopeNameId":500,"tags":"monde","minLevel":50,"questId":null,)"
      R"("achievementId":null,"costKamas":null,"fiabilite":"verifie_live"},)"
      R"({"id":2,"worldMap":null,"scopeKey":"zone:12","scopeNameId":600,"tags":"quete","minLevel":null,"questId":9,)"
      R"("achievementId":null,"costKamas":100,"fiabilite":"source_communautaire"},)"
      R"({"id":3,"worldMap":null,"scopeKey":"sous-zone:3","scopeNameId":700,"tags":"","minLevel":null,)"
      R"("questId":null,"achievementId":4,"costKamas":null,"fiabilite":"source_communautaire"}])";
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {1})), all);
  // Map 2 reaches requirement 1 only through its reference to map 1, which is shown on world map
  // 1. Both maps meet the same three requirements, and each is listed once.
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {2, 1, 2})), all);  // once each
  // A map without shown position gets its sub-area's requirement, no world one; the scope
  // without a name answers null.
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {6})),
            R"([{"id":4,"worldMap":null,"scopeKey":"sous-zone:4","scopeNameId":null,"tags":"x","minLevel":null,)"
            R"("questId":null,"achievementId":null,"costKamas":null,"fiabilite":"source_communautaire"}])");
  // A map that does not exist meets no requirement, and that is not an error.
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {777})), "[]");
}

TEST(AccessRequirements, ARequirementWhoseValuesDoNotReadIsListedMarked) {
  // Only a requirement without its id is left out.
  struct Case {
    // The insert holds, in order: id, sub-area, tags, minimum level and fiabilite.
    std::string insert, answer;
  };
  // The members that no case sets, shared by the expected answers.
  const std::string rest = R"("questId":null,"achievementId":null,"costKamas":null)";
  // An unreadable tags or fiabilite becomes "" and an unreadable level becomes null, while the
  // other values are kept. The mark is what tells such an empty value from a real one: without it
  // a requirement with the level 'low' would look as if it asked for none. In the last case c3
  // opens a two-byte UTF-8 character and 28 cannot continue it, so the tags are not valid text.
  const Case cases[] = {
      {"(NULL, 3, 'a', NULL, 'verifie_live')", "[]"},
      {"('x', 3, 'a', NULL, 'verifie_live')", "[]"},
      {"(1, 3, NULL, 5, 'verifie_live')",
       R"([{"id":1,"worldMap":null,"scopeKey":"sous-zone:3","scopeNameId":700,"tags":"","minLevel":5,)" + rest +
           R"(,"fiabilite":"verifie_live","unreadable":true}])"},
      {"(1, 3, 'a', 'low', 'verifie_live')",
       R"([{"id":1,"worldMap":null,"scopeKey":"sous-zone:3","scopeNameId":700,"tags":"a","minLevel":null,)" + rest +
           R"(,"fiabilite":"verifie_live","unreadable":true}])"},
      {"(1, 3, 'a', 5, X'ff')",
       R"([{"id":1,"worldMap":null,"scopeKey":"sous-zone:3","scopeNameId":700,"tags":"a","minLevel":5,)" + rest +
           R"(,"fiabilite":"","unreadable":true}])"},
      {"(1, 3, CAST(X'c328' AS TEXT), 5, 'verifie_live')",
       R"([{"id":1,"worldMap":null,"scopeKey":"sous-zone:3","scopeNameId":700,"tags":"","minLevel":5,)" + rest +
           R"(,"fiabilite":"verifie_live","unreadable":true}])"},
  };
  for (const auto& c : cases) {
    // A fresh database for each case, since most of them reuse id 1. There is no world row, so
    // only the requirement of sub-area 3 can apply.
    RefDb ref({fx::subarea_row(3, "12", "700"), fx::map_row(1, 0, 1, 1, "3"),
               "INSERT INTO world_access_requirements (id, subarea_id, tags, min_level, fiabilite) VALUES " + c.insert},
              {.loose = true});
    EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {1})), c.answer) << c.insert;
  }
}

TEST(AccessRequirements, FailuresAreAnswered) {
  // An absent table is an error here and not an empty list: no answer about requirements must not
  // read as no requirements.
  RefDb missing({}, {.without_tables = {"world_access_requirements"}});
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(missing.db, {1})),
            "ERROR: ❌ Erreur requête conditions d'accès: no such table: world_access_requirements");
  RefDb ref(access_rows());
  ref.exec(fx::failing_view("world_access_requirements",
                            {"id", "world_map", "area_id", "subarea_id", "tags", "min_level", "cost_kamas", "fiabilite",
                             "quest_id", "achievement_id"}));
  EXPECT_EQ(answer_text(get_access_requirements_for_maps(ref.db, {1})),
            "ERROR: ❌ Erreur lecture conditions d'accès: integer overflow");
}

// Records come by ascending event id, with their map, sub-area and area ids ascending and free of
// repeats.
TEST(SeasonalClosures, OneRecordPerEvent) {
  // Event 7 closes three maps on world map 1 and three on world map 5, and its departure map is on
  // world map 1. Events -2 and 0 have no row in seasonal_events. Map 8 is on an unlisted world map
  // and map 99 does not exist.
  RefDb ref({fx::world_row(1), fx::world_row(5), fx::subarea_row(3, "30"), fx::subarea_row(4, "30"),
             fx::subarea_row(6, "NULL"),
             fx::map_row(1, 0, 1, 1, "3"), fx::map_row(2, 0, 2, 1, "3"), fx::map_row(3, 0, 3, 1, "4"),
             fx::map_row(4, 0, 4, 5, "6"), fx::map_row(5, 0, 5, 5, "6"), fx::map_row(6, 0, 6, 5, "6"),
             fx::map_row(8, 0, 8, 9, "6"),
             "INSERT INTO seasonal_events (event_id, name_id, criterion_atom, departure_map) VALUES (7, 70, 'a', 1)",
             "INSERT INTO seasonal_closed_maps VALUES (7, 1), (7, 2), (7, 3), (7, 4), (7, 5), (7, 6)",
             "INSERT INTO seasonal_closed_maps VALUES (-2, 8), (-2, 99)", "INSERT INTO seasonal_closed_maps VALUES (0, 1)"});
  // Only the negative id is marked unreleased; 0 is not. Map 99 stays in mapIds though it has no
  // row, and event -2 has no shown world map, hence null. Sub-area 6 has a NULL area and adds
  // nothing to areaIds, so event 7 lists area 30 alone, once for its two sub-areas.
  EXPECT_EQ(answer_text(get_seasonal_closures(ref.db)),
            R"([{"eventId":-2,"nameId":null,"mapIds":[8,99],"subareaIds":[6],"areaIds":[],"worldMap":null,)"
            R"("unreleased":true},{"eventId":0,"nameId":null,"mapIds":[1],"subareaIds":[3],"areaIds":[30],)"
            R"("worldMap":1,"unreleased":false},{"eventId":7,"nameId":70,"mapIds":[1,2,3,4,5,6],"subareaIds":[3,4,6],)"
            R"("areaIds":[30],"worldMap":1,"unreleased":false}])");
  // The temporary database lives until the end of the full expression, which is long enough for
  // the answer to be read from it. Without the table of closed maps there are no closures.
  EXPECT_EQ(answer_text(get_seasonal_closures(RefDb({}, {.without_tables = {"seasonal_closed_maps"}}).conn())), "[]");
  // Only the names come from seasonal_events, so without that table the closure stays and loses
  // just its name.
  RefDb unnamed({"INSERT INTO seasonal_closed_maps VALUES (3, 1)"}, {.without_tables = {"seasonal_events"}});
  EXPECT_EQ(answer_text(get_seasonal_closures(unnamed.db)),
            R"([{"eventId":3,"nameId":null,"mapIds":[1],"subareaIds":[],"areaIds":[],"worldMap":null,"unreleased":false}])");
  // A NULL map id fails the whole answer; the event is not returned with one map fewer.
  RefDb null_map({"INSERT INTO seasonal_closed_maps VALUES (3, NULL)"}, {.loose = true});
  EXPECT_EQ(answer_text(get_seasonal_closures(null_map.db)),
            "ERROR: ❌ Erreur lecture des territoires saisonniers: Invalid column type Null at index: 0, name: map_id");
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(get_seasonal_closures(ref.db)),
            "ERROR: lecture de sqlite_master: access to sqlite_master.type is prohibited");
}

}  // namespace
}  // namespace pm::world
