// Fauna of sub-areas, the bestiary, challenges, companions and breeds.
#include <gtest/gtest.h>

#include "world/bestiary.hpp"
#include "world/monsters.hpp"
#include "world/readers.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// Most tests here seed a small reference database, call one reader and compare its JSON answer
// whole, or just the start of its error. Later steps often drop tables from the database used just
// before, so the order within a test matters. The cases separate two outcomes: a missing optional
// table gives an empty list, while an unreadable value or a refused read gives an error. The row
// builder takes the level as SQL text, which lets a caller store NULL.
std::string grade_row(long long monster, long long grade, const std::string& level) {
  return "INSERT INTO combat_monster_grades (monster_id, grade, level) VALUES (" + std::to_string(monster) + ", " +
         std::to_string(grade) + ", " + level + ")";
}

TEST(SubareaMonsters, OrdinaryFaunaGroupedBySubarea) {
  // Monster 40 carries the boss flag and is the only one in sub-area 8, so that sub-area, and map
  // 102 inside it, must vanish from both answers.
  RefDb ref({fx::monster_row(31, 1), fx::monster_row(2, 1), fx::monster_row(40, 1, 1), fx::monster_row(50, 1),
             "INSERT INTO combat_monster_races (race_id, super_race_id) VALUES (1, 1)",
             fx::monster_subarea_row("31", 5), fx::monster_subarea_row("2", 5), fx::monster_subarea_row("2", 7),
             fx::monster_subarea_row("40", 8), fx::monster_subarea_row("50", 3),
             fx::map_row(100, 0, 1, 1, "5"), fx::map_row(101, 0, 2, 1, "5"), fx::map_row(102, 0, 3, 1, "8")});
  // Monster 31 is inserted before 2, yet sub-area 5 answers [2,31]: sub-areas and monster ids both
  // come out ascending. Sub-area 7 is listed although no map lies in it.
  EXPECT_EQ(answer_text(list_subarea_monsters(ref.db)),
            R"([{"subarea_id":3,"monster_ids":[50]},{"subarea_id":5,"monster_ids":[2,31]},{"subarea_id":7,"monster_ids":[2]}])");
  // Map 999 has no row and map 100 is asked twice; the first gets no key and the second a single
  // one.
  auto maps = query_map_monster_ids(ref.db, {100, 101, 102, 999, 100});
  ASSERT_TRUE(maps.ok()) << maps.error();
  // Key order carries no meaning.
  EXPECT_EQ(nlohmann::json::parse(json::Value(*maps).dump()), nlohmann::json::parse(R"({"100":[2,31],"101":[2,31]})"));
  ref.exec("DROP TABLE combat_monster_subareas");
  EXPECT_EQ(answer_text(list_subarea_monsters(ref.db)), "[]");
  // Without the races table the fauna filter uses its fallback condition, and the NULL monster id
  // then fails the read instead of being skipped.
  RefDb loose({fx::monster_subarea_row("NULL", 5)}, {.loose = true, .without_tables = {"combat_monster_races"}});
  EXPECT_EQ(answer_text(list_subarea_monsters(loose.db)).rfind("ERROR: ❌ Erreur lecture faune par sous-zone: ", 0),
            0u);
  // This same database has just answered an empty list for its dropped table. Once the schema
  // itself cannot be read, absence can no longer be told, so the answer is an error.
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(list_subarea_monsters(ref.db)).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
}

TEST(Bestiary, EveryMonsterWithFlagsAndGrades) {
  // Rows go in out of order to show the sorting by id. Monster 2 names race 9, which has no row,
  // and is still listed; monster 3 has is_boss 2, which reads as true.
  RefDb ref({"INSERT INTO combat_monster_super_races (super_race_id, name_id) VALUES (2, NULL), (1, 10)",
             "INSERT INTO combat_monster_races (race_id, super_race_id, name_id) VALUES (5, 1, 50)",
             "INSERT INTO combat_monsters (monster_id, gfx_id, race_id, is_boss, is_archmonster, is_bounty, name_id) "
             "VALUES (3, 30, 5, 2, 0, 0, 300), (1, 10, 5, 0, 1, 0, NULL), (2, 20, 9, 0, 0, 1, 200)",
             grade_row(3, 2, "12"), grade_row(3, 1, "10")},
            {.loose = true});
  // A grade without a level adds no pair and leaves the range alone: monster 3 keeps 10 to 12 from
  // grades 1 and 2. Monsters without grades get 0 and 0.
  ref.exec(grade_row(3, 3, "NULL"));
  const std::string monsters =
      R"("monsters":[{"id":1,"gfxId":10,"raceId":5,"lvlMin":0,"lvlMax":0,"isBoss":false,"nameId":null,"isArchmonster":true,"isBounty":false,"gradeLevels":[]},)"
      R"({"id":2,"gfxId":20,"raceId":9,"lvlMin":0,"lvlMax":0,"isBoss":false,"nameId":200,"isArchmonster":false,"isBounty":true,"gradeLevels":[]},)"
      R"({"id":3,"gfxId":30,"raceId":5,"lvlMin":10,"lvlMax":12,"isBoss":true,"nameId":300,"isArchmonster":false,"isBounty":false,"gradeLevels":[[1,10],[2,12]]}]})";
  EXPECT_EQ(answer_text(list_bestiary(ref.db)),
            R"({"superRaces":[{"id":1,"nameId":10},{"id":2,"nameId":null}],"races":[{"id":5,"superRaceId":1,"nameId":50}],)" +
                monsters);
  // Both race tables are optional, and losing them must not change the monsters part.
  ref.exec("DROP TABLE combat_monster_super_races; DROP TABLE combat_monster_races");
  EXPECT_EQ(answer_text(list_bestiary(ref.db)), R"({"superRaces":[],"races":[],)" + monsters);
  // A NULL flag is not read as false: it fails the whole answer.
  ref.exec("UPDATE combat_monsters SET is_boss = NULL WHERE monster_id = 2");
  EXPECT_EQ(answer_text(list_bestiary(ref.db)).rfind("ERROR: ❌ Erreur lecture bestiaire (monstres): Invalid column type", 0),
            0u);
  // The table is empty here, so the error comes from the statement naming the absent column, not
  // from a row.
  RefDb old({}, {.without_columns = {"combat_monsters.is_bounty"}});
  EXPECT_EQ(answer_text(list_bestiary(old.db)),
            "ERROR: ❌ Erreur lecture bestiaire (monstres): no such column: m.is_bounty");
}

TEST(Bestiary, GradeTextPiecesThatAreNotPairsAreSkipped) {
  // In "x:5" the first half is no number and in "2:" the second half is empty, so just 1:10
  // remains.
  EXPECT_EQ(split_comma_list("1:10,x:5,2:"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 10}}));
}

TEST(Challenges, DescriptionColumnIsOptional) {
  RefDb ref({"INSERT INTO game_challenges (id, name_id, icon_id, description_id) VALUES (2, 20, NULL, 200), (1, NULL, 5, NULL)"});
  EXPECT_EQ(answer_text(list_challenges_refdata(ref.db)),
            R"([{"challengeId":1,"nameId":null,"iconId":5,"descriptionId":null},{"challengeId":2,"nameId":20,"iconId":null,"descriptionId":200}])");
  // Without the description column the challenge is still answered, with a null description.
  RefDb old({"INSERT INTO game_challenges (id, name_id, icon_id) VALUES (4, 40, 41)"},
            {.without_columns = {"game_challenges.description_id"}});
  EXPECT_EQ(answer_text(list_challenges_refdata(old.db)),
            R"([{"challengeId":4,"nameId":40,"iconId":41,"descriptionId":null}])");
  RefDb none({}, {.without_tables = {"game_challenges"}});
  EXPECT_EQ(answer_text(list_challenges_refdata(none.db)), "[]");
  RefDb loose({"INSERT INTO game_challenges (id, name_id) VALUES (NULL, 1)"}, {.loose = true});
  EXPECT_EQ(answer_text(list_challenges_refdata(loose.db)).rfind("ERROR: ❌ Erreur lecture challenges: ", 0), 0u);
}

TEST(Fighters, CompanionsAndBreedsWithOptionalTables) {
  RefDb ref({"INSERT INTO game_companions (companion_id, name_id) VALUES (3, 30), (1, NULL)",
             "INSERT INTO game_breeds (breed_id, short_name_id) VALUES (2, NULL)"});
  EXPECT_EQ(answer_text(list_fighter_refdata(ref.db)),
            R"({"companions":[{"companionId":1,"nameId":null},{"companionId":3,"nameId":30}],"breeds":[{"breedId":2,"shortNameId":null}]})");
  ref.exec("DROP TABLE game_companions");
  EXPECT_EQ(answer_text(list_fighter_refdata(ref.db)), R"({"companions":[],"breeds":[{"breedId":2,"shortNameId":null}]})");
  ref.exec("DROP TABLE game_breeds");
  EXPECT_EQ(answer_text(list_fighter_refdata(ref.db)), R"({"companions":[],"breeds":[]})");
  // Whole tables may be missing, but a breeds table lacking this column is an error.
  RefDb old({}, {.without_columns = {"game_breeds.short_name_id"}});
  EXPECT_EQ(answer_text(list_fighter_refdata(old.db)),
            "ERROR: ❌ Erreur requête game_breeds: no such column: short_name_id");
}

}  // namespace
}  // namespace pm::world
