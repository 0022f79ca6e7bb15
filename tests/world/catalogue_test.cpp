// The worlds catalogue, the game texts and the ordinary-fauna condition.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log/log.hpp"
#include "world/fauna.hpp"
#include "world/game_texts.hpp"
#include "world/monsters.hpp"
#include "world/worlds.hpp"
#include "world/world_test_support.hpp"
#include "support/fixtures/generated_topology.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// Checks the readers on seeded databases, and the fauna condition both as text and by running it.
// The condition is a piece of SQL that refers to the aliases cms and m, so it works only inside a
// query that provides cms. Its builder takes a latch that remembers whether the warning about
// missing tables was already logged, so a test needs a fresh latch to see that warning again.
// Seeded rows are shared through small builder functions; changing one affects every test that
// calls it.
std::vector<std::string> world_rows() {
  // Map 2 belongs to world 9, which is not listed, but its reference row ties it to world 1, so
  // its frene and the monsters of sub-area 11 count there. In sub-areas 10 and 11 just 100 and the
  // archmonster 101 are kept: 102 is a bounty, 103 a boss, and 104 and 105 fall out by race or
  // super race. Monster 106 has a sub-area row but no monster row, and is still listed for world
  // 3.
  return {"INSERT INTO worlds (world_map, nature, coverage, bounds_min_x, bounds_max_x, bounds_min_y, bounds_max_y, "
          "mob_level_min, mob_level_max, name_id) VALUES (1, 'monde_ouvert', 'actif', -10, 10, -5, 5, 1, 200, 900), "
          "(3, 'dimension', 'pilote', NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
          fx::map_row(1, 0, 1, 1, "10"), fx::map_row(2, 0, 2, 9, "11"), fx::reference_row(2, 1),
          fx::map_row(3, 0, 3, 3, "12"), fx::harvest_row(1, 5, "'ble'"), fx::harvest_row(1, 6, "'ble'"),
          fx::harvest_row(2, 5, "'frene'"),
          "INSERT INTO combat_monster_races (race_id, super_race_id) VALUES (1, 0), (250, 0), (5, 27)",
          fx::monster_row(100, 1), fx::monster_row(101, 1, 0, 1), fx::monster_row(102, 1, 0, 0, 1),
          fx::monster_row(103, 1, 1), fx::monster_row(104, 250), fx::monster_row(105, 5),
          fx::monster_subarea_row("100", 10), fx::monster_subarea_row("101", 11), fx::monster_subarea_row("102", 10),
          fx::monster_subarea_row("103", 10), fx::monster_subarea_row("104", 11), fx::monster_subarea_row("105", 11),
          fx::monster_subarea_row("106", 12),
          "INSERT INTO world_access_requirements (world_map, tags, min_level) VALUES (3, 'quete, donjon', 60)"};
}

TEST(WorldsCatalogue, HarvestFaunaAndAccessPerListedWorld) {
  RefDb ref(world_rows());
  // Two harvest rows for ble give one entry. The access tags are split on the comma alone, so the
  // second keeps its leading space. World 3 has no bounds or levels and answers null for them, not
  // 0. No readable world carries the unreadable key.
  EXPECT_EQ(answer_text(list_worlds_refdata(ref.db)),
            R"([{"worldMap":1,"nameId":900,"nature":"monde_ouvert","coverage":"actif","boundsMinX":-10,"boundsMaxX":10,)"
            R"("boundsMinY":-5,"boundsMaxY":5,"harvestable":true,"resourceTypes":["ble","frene"],"monsterIds":[100,101],)"
            R"("accessTags":[],"accessMinLevel":null,"mobLevelMin":1,"mobLevelMax":200},)"
            R"({"worldMap":3,"nameId":null,"nature":"dimension","coverage":"pilote","boundsMinX":null,"boundsMaxX":null,)"
            R"("boundsMinY":null,"boundsMaxY":null,"harvestable":false,"resourceTypes":[],"monsterIds":[106],)"
            R"("accessTags":["quete"," donjon"],"accessMinLevel":60,"mobLevelMin":null,"mobLevelMax":null}])");
  RefDb no_fauna(world_rows());
  // Losing the sub-area table empties the monster lists but keeps the worlds themselves.
  no_fauna.exec("DROP TABLE combat_monster_subareas");
  auto rows = list_worlds_refdata(no_fauna.db);
  ASSERT_TRUE(rows.ok()) << rows.error();
  for (const auto& w : *rows) EXPECT_TRUE(w.monster_ids.empty());
}

TEST(WorldsCatalogue, RowsWithoutTheirNatureAreLeftOutOthersMarkedStepErrorsAnswered) {
  // Without its nature a world is left out; a level or a name that does not read keeps the
  // world, marked.
  RefDb loose({"INSERT INTO worlds (world_map, nature, coverage, mob_level_min, name_id) VALUES (1, NULL, 'actif', "
               "1, 1), (2, 'dimension', 'actif', 1, 1), (3, 'dimension', 'actif', 'low', 1), (4, 'dimension', "
               "'actif', 1, 'x')"},
              {.loose = true});
  auto rows = list_worlds_refdata(loose.db);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Four rows go in and three come out, since world 1 has a NULL nature.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(rows->at(0).world_map, 2);
  EXPECT_FALSE(rows->at(0).unreadable);
  EXPECT_EQ(rows->at(1).world_map, 3);
  EXPECT_TRUE(rows->at(1).unreadable);
  // The level stored as 'low' becomes empty rather than 0, so a reader of the mark can tell it
  // from a real level.
  EXPECT_EQ(rows->at(1).mob_level_min, std::nullopt);
  EXPECT_EQ(rows->at(2).world_map, 4);
  EXPECT_TRUE(rows->at(2).unreadable);
  json::Value marked;
  to_json(marked, rows->at(1));
  EXPECT_EQ(marked["unreadable"], true);
  // The view prepares normally and fails once its rows are read. That failure belongs to the
  // statement, not to one value, so it ends the call instead of marking a world.
  RefDb failing;
  failing.exec(fx::failing_view("worlds", {"world_map", "name_id", "nature", "coverage", "bounds_min_x", "bounds_max_x",
                                           "bounds_min_y", "bounds_max_y", "mob_level_min", "mob_level_max"}));
  EXPECT_EQ(answer_text(list_worlds_refdata(failing.db)), "ERROR: ❌ Erreur lecture worlds: integer overflow");
  // Here the statement cannot even be prepared, which gives the "requête" wording instead of
  // "lecture".
  RefDb missing({}, {.without_tables = {"harvest_resources"}});
  EXPECT_EQ(answer_text(list_worlds_refdata(missing.db)),
            "ERROR: ❌ Erreur requête worlds: no such table: harvest_resources");
  // The same database answered "integer overflow" just above. The new error shows that the schema
  // is consulted before the worlds are read.
  fx::DenyRead deny(failing.db, "sqlite_master");
  EXPECT_EQ(answer_text(list_worlds_refdata(failing.db)),
            "ERROR: lecture de sqlite_master: access to sqlite_master.type is prohibited");
}

// Every value of every row of `sql`, with its storage class.
std::vector<std::string> statement_rows(sql::Database& db, const std::string& sql) {
  std::vector<std::string> rows;
  auto st = db.prepare(sql);
  while (st.step()) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st.handle()); ++i) {
      // The type has to be read before the text, because asking SQLite for text may convert the
      // value and leave its type undefined. With the type in front, the integer 1 gives 1:1 and
      // the text '1' gives 3:1, and NULL (5:) stays distinct from an empty string (3:).
      const int type = sqlite3_column_type(st.handle(), i);
      const auto* text = sqlite3_column_text(st.handle(), i);
      row += std::to_string(type) + ":" + (text ? reinterpret_cast<const char*>(text) : "") + "|";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(WorldsCatalogue, TheSharedPassAnswersAsThePerWorldStatementsOnAGeneratedWorld) {
  test::TempDir dir;
  // Generated data is large enough to give both forms of the statement many shared sub-areas and
  // resources to get wrong, which the hand-written rows cannot do.
  fx::generated_topology(dir / "topology.db", {.maps = 8'000, .edges = 30'000, .subareas = 300, .harvest_rows = 30'000,
                                               .monsters = 1'500});
  auto db = sql::Database::open(dir / "topology.db", {sql::OpenMode::ReadOnly});
  auto shared = worlds_refdata_sql(db);
  auto per_world = worlds_refdata_sql(db, WorldsPass::PerWorld);
  // Both results are dereferenced below, so a failed build has to stop the test here.
  ASSERT_TRUE(shared.ok() && per_world.ok());
  const auto rows = statement_rows(db, *shared);
  // Rows are compared as a sequence, so the two forms must agree on order as well as on values and
  // storage types.
  EXPECT_EQ(rows, statement_rows(db, *per_world));
  // The worlds carry what the comparison is about: resources and monsters.
  ASSERT_EQ(rows.size(), 6u);
  auto answer = list_worlds_refdata(db);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Two queries that both found nothing would also compare equal. Requiring resources and monsters
  // in each world keeps the comparison meaningful.
  for (const auto& w : *answer) {
    EXPECT_FALSE(w.resource_types.empty()) << w.world_map;
    EXPECT_FALSE(w.monster_ids.empty()) << w.world_map;
  }
}

TEST(GameTexts, BatchesSortedOncePerId) {
  std::vector<std::string> rows{"INSERT INTO game_texts VALUES (10, 'dix', 'ten', 'diez', NULL, 'dez')",
                                "INSERT INTO game_texts VALUES (20, 'vingt', 'twenty', 'veinte', 'zwanzig', 'vinte')",
                                "INSERT INTO game_texts VALUES (30, 'trente', NULL, NULL, NULL, NULL)"};
  RefDb ref(rows);
  // Id 10 is asked twice and answered once, 99 has no row and is dropped, and the order is by id,
  // not by request. A NULL translation becomes an empty string, as the German text of 10 does.
  EXPECT_EQ(answer_text(list_game_texts(ref.db, {30, 10, 20, 10, 99})),
            R"([{"textId":10,"fr":"dix","en":"ten","es":"diez","de":"","pt":"dez"},)"
            R"({"textId":20,"fr":"vingt","en":"twenty","es":"veinte","de":"zwanzig","pt":"vinte"},)"
            R"({"textId":30,"fr":"trente","en":"","es":"","de":"","pt":""}])");
  // 1,200 different ids, in no order and with repeats: three statements of 500, 500 and 200
  // parameters, each id asked and answered once.
  std::vector<std::int64_t> many;
  for (std::int64_t id = 1200; id >= 1; --id) many.push_back(id);
  // The list now holds 1,203 entries. If the repeats were not removed before batching, the last
  // statement would have 203 parameters instead of 200.
  many.insert(many.begin() + 300, {20, 10, 20});
  std::vector<std::size_t> batches;
  // For this event SQLite hands over the statement's text with its placeholders unexpanded, so
  // counting question marks gives the batch size. The callback must be a plain function and cannot
  // capture, which is why the vector travels through the context pointer.
  sqlite3_trace_v2(
      ref.db.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void*, void* x) {
        const std::string_view text = static_cast<const char*>(x);
        // Other statements on the connection, such as a look at the schema, are ignored so that
        // they do not add entries.
        if (text.find("FROM game_texts WHERE text_id IN") != std::string_view::npos)
          static_cast<std::vector<std::size_t>*>(out)->push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '?')));
        return 0;
      },
      &batches);
  const auto answer = answer_text(list_game_texts(ref.db, many));
  // Tracing has to end here: later calls use the same connection, which also outlives the vector
  // the callback writes to.
  sqlite3_trace_v2(ref.db.handle(), 0, nullptr, nullptr);
  EXPECT_EQ(batches, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(answer,
            R"([{"textId":10,"fr":"dix","en":"ten","es":"diez","de":"","pt":"dez"},)"
            R"({"textId":20,"fr":"vingt","en":"twenty","es":"veinte","de":"zwanzig","pt":"vinte"},)"
            R"({"textId":30,"fr":"trente","en":"","es":"","de":"","pt":""}])");
  EXPECT_EQ(answer_text(list_game_texts(RefDb({}, {.without_tables = {"game_texts"}}).conn(), {1})), "[]");
  // An empty request gives an empty list even though the table has rows.
  EXPECT_EQ(answer_text(list_game_texts(ref.db, {})), "[]");
  // A view can return an integer where the real table holds text. COALESCE keeps that type, so the
  // reader refuses it, naming column 1 because text_id is column 0.
  RefDb number({"DROP TABLE game_texts",
                "CREATE VIEW game_texts AS SELECT 1 AS text_id, 5 AS fr, 'a' AS en, 'b' AS es, 'c' AS de, 'd' AS pt"});
  EXPECT_EQ(answer_text(list_game_texts(number.db, {1})),
            "ERROR: ❌ Erreur lecture textes du jeu: Invalid column type Integer at index: 1, name: COALESCE(fr, '')");
  // Bytes that are not UTF-8 fail as the column's own read does, not as the writer would.
  RefDb bytes({"DROP TABLE game_texts", "CREATE VIEW game_texts AS SELECT 1 AS text_id, 'a' AS fr, CAST(x'61ff' AS TEXT) "
                                        "AS en, 'b' AS es, 'c' AS de, 'd' AS pt"});
  // The byte ff can never occur in UTF-8. The faulty text is the English one, hence index 2.
  EXPECT_EQ(answer_text(list_game_texts(bytes.db, {1})),
            "ERROR: ❌ Erreur lecture textes du jeu: Invalid UTF-8 text at index: 2, name: COALESCE(en, '')");
  // Only a missing table means "no texts": a refused read is an error.
  fx::DenyRead deny(ref.db, "game_texts");
  // The table exists and has row 10, so an empty list would be a false answer.
  EXPECT_EQ(answer_text(list_game_texts(ref.db, {10})), "ERROR: ❌ Erreur requête textes du jeu: not authorized");
}

std::vector<std::string> fauna_rows() {
  // Each monster tests one reason for refusal: 103 is a boss, 104 has race 250, and 105 belongs to
  // super race 27. Monster 106 shares the race of 105 but is a bounty. 2793 and 4363 have the same
  // race and flags as 100, so only their ids can set them apart.
  return {"INSERT INTO combat_monster_races (race_id, super_race_id) VALUES (1, 0), (250, 0), (5, 27)",
          fx::monster_row(100, 1), fx::monster_row(101, 1, 0, 1), fx::monster_row(102, 1, 0, 0, 1),
          fx::monster_row(103, 1, 1), fx::monster_row(104, 250), fx::monster_row(105, 5),
          fx::monster_row(106, 5, 0, 0, 1), fx::monster_row(2793, 1), fx::monster_row(4363, 1)};
}

// Which monsters of `ids` pass the condition (each in a sub-area of its own).
std::string passing(sql::Database& db, const std::string& condition) {
  // The inner query must be called cms and expose monster_id and subarea_id, the names the
  // condition uses. It adds 999, which has no monster row, to show that an unknown monster passes.
  auto st = db.prepare("SELECT cms.monster_id FROM (SELECT m.monster_id, 1 AS subarea_id FROM combat_monsters m UNION "
                       "ALL SELECT 999, 1) cms WHERE " + condition + " ORDER BY 1");
  std::string out;
  while (st.step()) out += std::to_string(st.get_int64(0)) + " ";
  return out;
}

TEST(FaunaFilter, KeepsOrdinaryFaunaOnly) {
  // Leaving out the seasonal table also shows that it is optional: the condition is still built,
  // without its sub-area part.
  RefDb ref(fauna_rows(), {.without_tables = {"seasonal_closed_maps"}});
  FaunaWarningLatch latch;
  // The trailing space in each expected list matches the helper, which writes one after every id.
  // Allowing bounties admits 106 although its super race keeps out 105, so that flag outweighs the
  // race rule. The boss 103 passes in none of the four cases.
  const struct {
    bool arch, bounty;
    std::string pass;
  } cases[] = {{true, false, "100 101 999 "}, {false, false, "100 999 "}, {true, true, "100 101 102 106 999 "},
               {false, true, "100 102 106 999 "}};
  for (const auto& c : cases) {
    auto cond = fauna_filter_sql(ref.db, c.arch, c.bounty, latch);
    ASSERT_TRUE(cond.ok()) << cond.error();
    EXPECT_EQ(cond->find("cms.subarea_id NOT IN"), std::string::npos);
    EXPECT_EQ(passing(ref.db, *cond), c.pass) << c.arch << c.bounty;
    // An exclusion is written only for a kind that is not wanted, so an allowed kind leaves no
    // trace in the text.
    EXPECT_EQ(cond->find("m.is_archmonster = 1") != std::string::npos, !c.arch);
    EXPECT_EQ(cond->find("m.is_bounty = 1") != std::string::npos, !c.bounty);
  }
}

TEST(FaunaFilter, WhollySeasonalSubareasAreLeftOut) {
  auto rows = fauna_rows();
  // Sub-areas 12 and 5 have one map each, and it is closed. Sub-area 7 has maps 3 and 4, and map 4
  // stays open, so it must not be excluded.
  for (auto r : {fx::map_row(1, 0, 0, 1, "12"), fx::map_row(2, 0, 0, 1, "5"), fx::map_row(3, 0, 0, 1, "7"),
                 fx::map_row(4, 0, 0, 1, "7")})
    rows.push_back(r);
  rows.push_back("INSERT INTO seasonal_closed_maps VALUES (1, 1), (2, 2), (1, 3)");
  RefDb ref(rows);
  FaunaWarningLatch latch;
  auto cond = fauna_filter_sql(ref.db, true, false, latch);
  ASSERT_TRUE(cond.ok()) << cond.error();
  // The ids appear as 5, 12 although the maps were inserted the other way round, which keeps the
  // text the same for the same data.
  EXPECT_TRUE(cond->starts_with("(cms.subarea_id NOT IN (5, 12) AND NOT EXISTS (")) << *cond;
  RefDb partial({fx::map_row(3, 0, 0, 1, "7"), fx::map_row(4, 0, 0, 1, "7"),
                 "INSERT INTO seasonal_closed_maps VALUES (1, 3)"});
  // With no sub-area wholly closed, the clause is dropped altogether rather than written with an
  // empty list.
  EXPECT_TRUE(fauna_filter_sql(partial.db, true, false, latch)->starts_with("(NOT EXISTS ("));
}

// A seasonal sub-area id stored as text never reaches the condition.
TEST(FaunaFilter, ASeasonalIdStoredAsTextFails) {
  RefDb ref({fx::map_row(1, 0, 0, 1, "'1) OR (1=1'"), "INSERT INTO seasonal_closed_maps VALUES (1, 1)",
             "INSERT INTO combat_monster_races (race_id) VALUES (1)"},
            {.loose = true});
  FaunaWarningLatch latch;
  // Sub-area ids are written straight into the SQL text, so they are accepted as integers only;
  // any other type fails the call before a condition is built.
  EXPECT_EQ(fauna_filter_sql(ref.db, true, false, latch).error(),
            "❌ Erreur lecture des sous-zones hors saison: Invalid column type Text at index: 0, name: subarea_id");
}

TEST(FaunaFilter, FallsBackWithOneWarningPerProcess) {
  const std::string tail =
      " manque au référentiel. Boss, archimonstres, recherchés, créatures de quête et Poutchs sont donc affichés comme "
      "de la faune ordinaire, et les niveaux annoncés montent bien au-delà du contenu jouable. Réinstaller le composant "
      "`topology-refdata` rétablit le tri.";
  // The third case lacks both tables and must still give one message, naming the two gaps
  // together.
  const struct {
    fx::ReferenceLayout layout;
    std::string missing;
  } cases[] = {
      {{.without_tables = {"combat_monster_races"}}, "la table `combat_monster_races`"},
      {{.without_columns = {"combat_monsters.is_archmonster"}},
       "des colonnes de `combat_monsters` (is_bounty / is_boss / is_archmonster)"},
      {{.without_tables = {"combat_monster_races", "combat_monsters"}},
       "la table `combat_monster_races` ET des colonnes de `combat_monsters`"},
  };
  for (const auto& c : cases) {
    RefDb ref({}, c.layout);
    // The latch and the log capture are new for each case; a latch kept from the first would
    // silence the warnings of the next two.
    FaunaWarningLatch latch;
    log::Capture capture;
    // All ten calls must return the fallback condition, while the log check below allows a single
    // warning for them.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(*fauna_filter_sql(ref.db, true, false, latch), kFaunaFallback);
    EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{"⚠️ Faune NON TRIÉE : " + c.missing + tail});
  }
  RefDb ref;
  // Being refused the schema is not the same as finding a table absent: the call fails instead of
  // falling back to unsorted fauna.
  fx::DenyRead deny(ref.db, "sqlite_master");
  FaunaWarningLatch latch;
  EXPECT_EQ(fauna_filter_sql(ref.db, true, false, latch).error(),
            "lecture de sqlite_master: access to sqlite_master.type is prohibited");
}

TEST(MapMonsters, OrdinaryFaunaOfEachMapsSubarea) {
  auto rows = fauna_rows();
  for (auto r : {fx::map_row(1, 0, 0, 1, "10"), fx::map_row(2, 0, 1, 1, "10"), fx::map_row(3, 0, 2, 1, "11"),
                 fx::map_row(4, 0, 3, 1, "NULL"), fx::monster_subarea_row("100", 10), fx::monster_subarea_row("101", 10),
                 fx::monster_subarea_row("102", 10), fx::monster_subarea_row("103", 11)})
    rows.push_back(r);
  RefDb ref(rows);
  // Of the five maps asked, two get a key. Maps 1 and 2 share sub-area 10, where the bounty 102 is
  // filtered out and the archmonster 101 stays. Map 3 has just the boss 103, map 4 has no sub-area
  // and map 77 does not exist, so each is omitted rather than given an empty list.
  auto got = query_map_monster_ids(ref.db, {1, 2, 1, 3, 4, 77});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->size(), 2u);
  EXPECT_EQ(got->at("1"), (std::vector<std::int64_t>{100, 101}));
  EXPECT_EQ(got->at("2"), (std::vector<std::int64_t>{100, 101}));
  // The temporary database lives until the end of the full expression, so its connection is still
  // open during the call.
  EXPECT_TRUE(query_map_monster_ids(RefDb({}, {.without_tables = {"combat_monster_subareas"}}).conn(), {1})->empty());
}

}  // namespace
}  // namespace pm::world
