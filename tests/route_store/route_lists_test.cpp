// The circuit and sequence lists and the sequence views on one small world: what each account
// sees, the summaries, placed steps, start doors, and that database failures are answered
// rather than shortening a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "core/json/parse.hpp"
#include "data/probes.hpp"
#include "route_store/route_lists.hpp"
#include "route_store/sequence_views.hpp"
#include "route_store/harvest_categories.hpp"
#include "route_store/start_door.hpp"
#include "route_store/summaries.hpp"
#include "route_store_test_support.hpp"
#include "support/fixtures/generated_routes.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "support/fixtures/route_world.hpp"
#include "world/monsters.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::route_store {
namespace {

using test_support::text_of;
namespace fx = pm::test::fixtures;

// The tests share the world written by SetUp: they read it through the list functions, and those
// that need more rows add them through a connection of their own first.
class RouteLists : public test_support::RouteDb {
 protected:
  void SetUp() override { fx::route_world(path); }

  // Unwraps a result. A failure is recorded with its message and answered as a null value, so the
  // test goes on to its other checks.
  json::Value value(const Result<json::Value>& r) {
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? *r : json::Value();
  }
  // The list's elements by their id member.
  std::map<std::string, json::Value> by_id(const json::Value& list, const char* key = "id") {
    // Order is lost here, and a repeated id would keep its last element only; the tests use ids()
    // where order or repetition matters.
    std::map<std::string, json::Value> out;
    for (const auto& e : list) out[e[key].get<std::string>()] = e;
    return out;
  }
  // Keeps the order of the list, so comparing with a literal list checks order, visibility and
  // duplicates at once.
  std::vector<std::string> ids(const json::Value& list, const char* key = "id") {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key].get<std::string>());
    return out;
  }
};

TEST_F(RouteLists, CircuitListShowsEachAccountItsCircuitsInDescendingIdOrder) {
  auto db = open();
  using V = std::vector<std::string>;
  // Ids are compared as text, not by the number in them: c9 comes before c10 because 9 sorts above
  // 1. A does not see c_b and B does not see c_a. abc shows for both accounts but not while signed
  // out, where only c10 is left.
  EXPECT_EQ(ids(value(list_circuits(db, "A"))), (V{"c_a", "c9", "c10", "abc"}));
  EXPECT_EQ(ids(value(list_circuits(db, "B"))), (V{"c_b", "c10", "abc"}));
  EXPECT_EQ(ids(value(list_circuits(db, std::nullopt))), (V{"c10"}));
}

TEST_F(RouteLists, CircuitSummariesComeFromVisibleMembersOnly) {
  auto db = open();
  auto a = by_id(value(list_circuits(db, "A")));
  // created_at is answered in seconds since 1970: 1704067200 is 2024-01-01T00:00:00 UTC.
  EXPECT_EQ(json::to_compact(a["c10"]),
            R"({"id":"c10","name":"Dix","filename":"c10.circuit","sequence_count":1,"categories":["minerais","bois"],)"
            R"("resource_types":["bois","cuivre","fer"],"monster_ids":[30,31],"created_at":1704067200,"world_map":1,)"
            R"("dungeon_ids":[]})");
  // An empty circuit still has every key: empty lists instead of null, a null created_at, and
  // world 1 when there is no start to take it from.
  EXPECT_EQ(json::to_compact(a["abc"]),
            R"({"id":"abc","name":"Vide","filename":"abc.circuit","sequence_count":0,"categories":[],)"
            R"("resource_types":[],"monster_ids":[],"created_at":null,"world_map":1,"dungeon_ids":[]})");
  // c9: professions in any order, no ore; the dungeon named twice once; a space time stamp.
  auto c9 = a["c9"];
  auto categories = c9["categories"].get<std::vector<std::string>>();
  std::sort(categories.begin(), categories.end());
  EXPECT_EQ(categories, (std::vector<std::string>{"bois", "herbes"}));
  EXPECT_EQ(json::to_compact(c9["resource_types"]), R"(["bois","ortie"])");
  EXPECT_EQ(json::to_compact(c9["dungeon_ids"]), "[7]");
  // 1714561200 is 2024-05-01T11:00:00 UTC, so a space between date and time is read like the
  // letter T.
  EXPECT_EQ(c9["created_at"], 1714561200);
  EXPECT_EQ(c9["sequence_count"], 2);
  // c_a names B's sequence: it counts as an item and lends nothing.
  EXPECT_EQ(json::to_compact(a["c_a"]),
            R"({"id":"c_a","name":"Emprunt","filename":"c_a.circuit","sequence_count":1,"categories":[],)"
            R"("resource_types":[],"monster_ids":[],"created_at":null,"world_map":1,"dungeon_ids":[]})");
  // Visibility is judged for the account that asks, so B's circuit gets its categories and
  // monsters here.
  auto b = by_id(value(list_circuits(db, "B")));
  EXPECT_EQ(json::to_compact(b["c_b"]["categories"]), R"(["minerais"])");
  EXPECT_EQ(json::to_compact(b["c_b"]["monster_ids"]), "[30,31]");
}

TEST_F(RouteLists, CircuitStartWorldIsThatOfTheLowestItemOrder) {
  {
    auto w = sql::Database::open(path);
    // Map 50 lies in the new world 2 and is the only step of sequence w2. d1 holds b at order 5
    // and w2 at order -1; d2 holds a at 1 and w2 at 2. For d1 the row stored first is thus not the
    // one with the lowest order.
    w.exec("INSERT INTO worlds (world_map, nature, coverage) VALUES (2, 'monde_ouvert', 'actif');"
           "INSERT INTO game_maps (map_id, pos_x, pos_y, world_map, subarea_id, teleport_from, teleport_to, "
           "priority_on_worldmap, outdoor, travel_allowed) VALUES (50, 1, 1, 2, 1, 0, 0, 0, 1, 1);"
           "INSERT INTO sequences (id, sequence_id, name, is_default, user_id) VALUES (7, 'w2', 'W2', 0, 'A');"
           "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (7, 50, 1), (5, 40, 0);"
           "INSERT INTO circuits (circuit_id, name, user_id) VALUES ('d1', 'D1', 'A'), ('d2', 'D2', 'A');"
           "INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('d1', 'b', 5), ('d1', 'w2', -1),"
           "('d2', 'a', 1), ('d2', 'w2', 2)");
  }
  auto db = open();
  auto a = by_id(value(list_circuits(db, "A")));
  EXPECT_EQ(a["d1"]["world_map"], 2);  // -1 before 5: a signed comparison
  // w2 is a member here too, but a comes first with order 1, so world 2 must not show.
  EXPECT_EQ(a["d2"]["world_map"], 1);
}

TEST_F(RouteLists, SequenceListOrderAndVisibility) {
  auto db = open();
  using V = std::vector<std::string>;
  // The reference sequences close the list, after the unclaimed and own ones. B gets s_b where A
  // has b and a.
  EXPECT_EQ(ids(value(list_sequences(db, "A"))), (V{"s_free", "b", "a", "s_ref2", "s_ref"}));
  EXPECT_EQ(ids(value(list_sequences(db, "B"))), (V{"s_free", "s_b", "s_ref2", "s_ref"}));
  EXPECT_EQ(ids(value(list_sequences(db, std::nullopt))), (V{"s_ref2", "s_ref"}));
  auto names = value(list_sequences(db, std::nullopt));
  // Alpha is s_ref2 and Beta is s_ref, so this is not the ascending order of the ids, which the
  // footprints use.
  EXPECT_EQ(names[0]["name"], "Alpha");
  EXPECT_EQ(names[1]["name"], "Beta");
}

TEST_F(RouteLists, SequenceSummariesInKeyOrder) {
  auto db = open();
  auto a = by_id(value(list_sequences(db, "A")));
  // Compared as whole text, so a key that moves, appears or disappears fails the test. b has no
  // ore, so its resources and counts are empty while resource_types still names the wood.
  EXPECT_EQ(json::to_compact(a["b"]),
            R"({"id":"b","name":"Séquence b","filename":"b","map_count":2,"resources":[],"resource_counts":{},)"
            R"("start_coords":[3,5],"zone_name_id":501,"is_default":false,"cloud_pending":false,"category":null,)"
            R"("categories":["bois"],"resource_types":["bois"],"monster_ids":[30,31],"created_at":null,"world_map":1,)"
            R"("first_map_id":10,"start_door_traversed":false,"seasonal_closed":false})");
  // Starts on level 2: placed at the level-0 step it reaches, which its steps pass through.
  EXPECT_EQ(json::to_compact(a["a"]["start_coords"]), "[3,-5]");
  EXPECT_EQ(a["a"]["start_door_traversed"], true);
  EXPECT_EQ(a["a"]["cloud_pending"], true);
  EXPECT_EQ(json::to_compact(a["a"]["categories"]), R"(["herbes"])");
  // 1714557600 is 2024-05-01T10:00:00 UTC.
  EXPECT_EQ(a["a"]["created_at"], 1714557600);
  // A reference sequence is never pending; its own category comes last, once.
  EXPECT_EQ(a["s_ref"]["cloud_pending"], false);
  EXPECT_EQ(a["s_ref"]["category"], "bois");
  EXPECT_EQ(json::to_compact(a["s_ref"]["categories"]), R"(["minerais","bois"])");
  // Ore is listed by falling count, fer with 3 before cuivre with 1, unlike resource_types, which
  // is sorted by name.
  EXPECT_EQ(json::to_compact(a["s_ref"]["resources"]), R"(["fer","cuivre"])");
  EXPECT_EQ(json::to_compact(a["s_ref"]["resource_counts"]), R"({"fer":3,"cuivre":1})");
  EXPECT_EQ(a["s_ref"]["seasonal_closed"], true);
  // Starts through its reference map, zone of that map.
  EXPECT_EQ(json::to_compact(a["s_ref2"]["start_coords"]), "[-2,7]");
  EXPECT_EQ(a["s_ref2"]["zone_name_id"], 502);
  auto b = by_id(value(list_sequences(db, "B")));
  EXPECT_EQ(json::to_compact(b["s_b"]["categories"]), R"(["minerais"])");
  EXPECT_EQ(b["s_b"]["category"], "minerais");
}

// The first step is the one SQLite's ORDER BY step_order, rowid puts first, whatever the storage
// class of the orders: numbers by value, then text, then blobs; equal orders by the earliest row.
TEST_F(RouteLists, FirstStepFollowsSQLitesOrderOfStepOrders) {
  struct Case {
    const char* steps;  // of sequence 'b' (row 4), in stored order
    std::int64_t first_map;
    const char* start;
  };
  // One case for each comparison: 1.5 before 3, the number 7 before a text, a text before a blob,
  // -3 before -2.5, and two equal orders where the row stored first wins. Maps 10 and 11 are at
  // different places, so the start shows which step was taken.
  const Case cases[] = {
      {"(4, 10, 3), (4, 11, 1.5)", 11, "[4,5]"},
      {"(4, 10, 'x'), (4, 11, 7)", 11, "[4,5]"},
      {"(4, 10, X'00'), (4, 11, 'z')", 11, "[4,5]"},
      {"(4, 11, -2.5), (4, 10, -3)", 10, "[3,5]"},
      {"(4, 10, 2), (4, 11, 2)", 10, "[3,5]"},
  };
  for (const auto& c : cases) {
    {
      auto w = sql::Database::open(path);
      w.exec(std::string("DELETE FROM sequence_steps WHERE sequence_id = 4; INSERT INTO sequence_steps (sequence_id, "
                         "map_id, step_order) VALUES ") +
             c.steps);
    }
    auto db = open();
    // SQLite itself confirms the expected map before the lists are asked, so a wrong entry in the
    // case table cannot pass for a fault of the lists.
    auto first = db.prepare("SELECT map_id FROM sequence_steps WHERE sequence_id = 4 ORDER BY step_order, rowid LIMIT 1");
    ASSERT_TRUE(first.step());
    ASSERT_EQ(first.get_int64(0), c.first_map) << c.steps;
    auto b = by_id(value(list_sequences(db, "A")))["b"];
    EXPECT_EQ(b["first_map_id"], c.first_map) << c.steps;
    EXPECT_EQ(json::to_compact(b["start_coords"]), c.start) << c.steps;
    auto circuits = by_id(value(list_circuits(db, "A")));
    // The circuit list finds the start through its first member's first step, so it has to cope
    // with the same odd orders.
    EXPECT_EQ(circuits["c9"]["world_map"], 1) << c.steps;  // its first member is 'b'
  }
}

// Resource types are folded as SQLite's lower() folds the text of any stored value; a type that
// is not UTF-8 leaves its cell out, as the types statement does.
TEST_F(RouteLists, ResourceTypesAreFoldedAsTheTypesStatementFoldsThem) {
  {
    auto w = sql::Database::open(path);
    // The rows go to map 10, which b passes through. They cover a blob, mixed case, bytes that are
    // not UTF-8 as a blob and as text, a number, and accented capitals.
    w.exec("INSERT INTO harvest_resources (map_id, cell_id, resource_type, profession) VALUES (10, 20, X'464552', "
           "'Mineur'), (10, 21, 'MiXeD', NULL), (10, 22, X'FF', 'Mineur'), (10, 23, CAST(X'C3' AS TEXT), 'Paysan'), "
           "(10, 24, 12, NULL), (10, 25, 'ÉTÉ', NULL)");
  }
  auto db = open();
  // 4 is the row id of b. The list and the statement reach the types by different ways, and their
  // texts must be the same.
  auto types = harvestable_types_by_sequence(db, {4});
  ASSERT_TRUE(types) << types.error();
  auto b = by_id(value(list_sequences(db, "A")))["b"];
  EXPECT_EQ(json::to_compact(b["resource_types"]), json::to_compact(json::Value((*types)[4])));
  // lower() changes ASCII letters only: MiXeD becomes mixed, but ÉTÉ becomes ÉtÉ. The number 12 is
  // taken as text, and the two values that are not UTF-8 are missing.
  EXPECT_EQ(json::to_compact(b["resource_types"]), R"(["12","bois","fer","mixed","ÉtÉ"])");
  // Only cells of the profession Mineur are counted. Of the two added, the unreadable one is left
  // out here as well.
  EXPECT_EQ(json::to_compact(b["resource_counts"]), R"({"fer":1})");
}

TEST_F(RouteLists, SequenceWithoutStepsOrStart) {
  {
    auto w = sql::Database::open(path);
    // z has no steps, y has one step on a map without a place, and x has no name.
    w.exec("INSERT INTO sequences (id, sequence_id, name, description, is_default, user_id) VALUES (8, 'z', 'Z', "
           "'herbes', 0, 'A'), (9, 'y', 'Y', NULL, 0, 'A'), (10, 'x', NULL, NULL, 0, 'A');"
           "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (9, 40, 1)");
  }
  auto db = open();
  auto a = by_id(value(list_sequences(db, "A")));
  // A NULL name is shown as such, the row marked.
  EXPECT_EQ(a["x"]["name"], nullptr);
  EXPECT_EQ(a["x"]["unreadable"], true);
  EXPECT_FALSE(a["z"].contains("unreadable"));
  // The description herbes names a harvest category, so it is both the category and the whole list
  // of categories. With no step, the start, zone and first map are null and the world is 1. The
  // row was inserted without cloud_pending and is answered as pending.
  EXPECT_EQ(json::to_compact(a["z"]),
            R"({"id":"z","name":"Z","filename":"z","map_count":0,"resources":[],"resource_counts":{},)"
            R"("start_coords":null,"zone_name_id":null,"is_default":false,"cloud_pending":true,"category":"herbes",)"
            R"("categories":["herbes"],"resource_types":[],"monster_ids":[],"created_at":null,"world_map":1,)"
            R"("first_map_id":null,"start_door_traversed":false,"seasonal_closed":false})");
  EXPECT_EQ(a["y"]["start_coords"], nullptr);  // its map is shown nowhere
  // The first map is known even though it cannot be placed, so the id is given while the
  // coordinates are null.
  EXPECT_EQ(a["y"]["first_map_id"], 40);
  EXPECT_EQ(a["y"]["world_map"], 1);
}

// One table over the lists: a value that does not read keeps its row in the answer, with what
// does read and the mark.
TEST_F(RouteLists, ARowWithAnUnreadableValueIsListedWithItsMark) {
  struct Case {
    std::string table, set, id;
  };
  // c_a and a are both A's rows. Bytes that are not UTF-8 and a readable blob are both values that
  // do not read as text.
  const Case cases[] = {
      {"circuits", "name = X'FFFE'", "c_a"},
      {"circuits", "name = X'41FF'", "c_a"},
      {"circuits", "name = CAST('Nom' AS BLOB)", "c_a"},
      {"sequences", "name = X'C3'", "a"},
      {"sequences", "name = CAST('Nom' AS BLOB)", "a"},
      {"sequences", "description = X'FF'", "a"},
  };
  for (const auto& c : cases) {
    const std::string key = c.table == "circuits" ? "circuit_id" : "sequence_id";
    { auto w = sql::Database::open(path); w.exec("UPDATE " + c.table + " SET " + c.set + " WHERE " + key + " = '" + c.id + "'"); }
    auto db = open();
    auto listed = c.table == "circuits" ? list_circuits(db, "A") : list_sequences(db, "A");
    // One bad value must not fail the list for all the other rows either.
    ASSERT_TRUE(listed) << c.set << ": " << listed.error();
    auto rows = by_id(*listed);
    ASSERT_TRUE(rows.contains(c.id)) << c.table << " " << c.set;
    EXPECT_EQ(rows[c.id]["unreadable"], true) << c.set;
    EXPECT_EQ(rows[c.id]["id"], c.id) << c.set;
    // The next case needs the row with its old value, so the database is removed with its side
    // files and written anew.
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + tail);
    SetUp();
  }
}

TEST_F(RouteLists, ListsWriteNothingButTheirColumns) {
  {
    // The first calls may add missing columns. They run before the snapshot, in a block of their
    // own so that their connection is closed by then.
    auto db = open();
    ASSERT_TRUE(list_circuits(db, "A").ok());
    ASSERT_TRUE(list_sequences(db, "A").ok());
  }
  const auto before = dump();
  auto db = open();
  ASSERT_TRUE(list_circuits(db, "A").ok());
  ASSERT_TRUE(list_sequences(db, "A").ok());
  ASSERT_TRUE(get_sequences_footprints(db, "A").ok());
  // A list that reads inside a transaction must have ended it by the time it returns.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(dump(), before);
}

TEST_F(RouteLists, SteppingFailuresAreAnsweredNotShortened) {
  {
    auto w = sql::Database::open(path);
    // The view takes the place of the table and prepares without error; the overflow comes up when
    // a row's value is computed. This reaches the failure path of a statement that is already
    // running.
    w.exec(fx::failing_view("harvest_resources", {"map_id", "cell_id", "resource_type", "profession"}));
  }
  auto db = open();
  // The ore and miner statements filter on the profession first and never compute the failing
  // value; the profession statements read it.
  EXPECT_EQ(text_of(list_circuits(db, "A")), "error ❌ Erreur lecture métiers circuits: integer overflow");
  // The same fault is named after the step that met it: professions for circuits, categories for
  // sequences, harvestable cells for footprints and types for the last call.
  EXPECT_EQ(text_of(list_sequences(db, "A")), "error ❌ Erreur lecture catégories: integer overflow");
  EXPECT_EQ(text_of(get_sequences_footprints(db, "A")),
            "error ❌ Erreur lecture ressources récoltables: integer overflow");
  EXPECT_EQ(text_of(harvestable_types_by_sequence(db, {1})),
            "error ❌ Erreur lecture types récoltables: integer overflow");
}

TEST_F(RouteLists, FailedProbesAreAnsweredNotTakenForAbsentTables) {
  auto db = open();
  // With sqlite_master unreadable, whether an optional table exists cannot be found out. Taking
  // that for no would quietly drop levels or seasons from the answers.
  fx::DenyRead deny(db, "sqlite_master");
  // rfind with position 0 can match at the start only, which makes it a test of the prefix.
  EXPECT_EQ(text_of(out_of_season_sequence_ids(db)).rfind("error lecture de sqlite_master: ", 0), 0u);
  auto doors = StartDoorLookups::prepare(db);
  ASSERT_FALSE(doors.ok());
  // The message is read from the result directly here, so it lacks the word error that text_of
  // puts in front.
  EXPECT_EQ(doors.error().rfind("lecture de sqlite_master: ", 0), 0u);
  EXPECT_EQ(text_of(get_sequences_footprints(db, "A")).rfind("error lecture de sqlite_master: ", 0), 0u);
}

TEST_F(RouteLists, AbsentOptionalTablesTakeTheirFallback) {
  std::vector<std::string> rows;
  // Rows for the three left-out tables must be left out too, since they could not be inserted.
  for (const auto& r : fx::route_world_rows())
    if (r.find("game_map_levels") == std::string::npos && r.find("seasonal_closed_maps") == std::string::npos &&
        r.find("combat_monster_subareas") == std::string::npos)
      rows.push_back(r);
  // The older database goes into a second file. path is changed within the call, so that open()
  // below uses that file and not the one from SetUp.
  fx::route_world(path = dir / "older.db", rows,
                  {.without_tables = {"seasonal_closed_maps", "game_map_levels", "combat_monster_subareas"}});
  auto db = open();
  // With no table of closed maps no sequence is out of season, and that is not an error.
  EXPECT_EQ(text_of(out_of_season_sequence_ids(db)), "ok");
  auto a = by_id(value(list_sequences(db, "A")));
  EXPECT_EQ(json::to_compact(a["a"]["start_coords"]), "[7,7]");  // no levels: the start itself
  EXPECT_EQ(a["a"]["start_door_traversed"], false);
  EXPECT_EQ(json::to_compact(a["b"]["monster_ids"]), "[]");
  // The missing fauna table gives empty collections in their usual shape, so the reader of the
  // answer needs no special case.
  EXPECT_EQ(text_of(get_sequence_monsters(db, "A", "b")), R"({"by_map":{},"aggregated":[]})");
}

TEST_F(RouteLists, FootprintsPlaceEveryVisibleSequence) {
  auto db = open();
  auto a = by_id(value(get_sequences_footprints(db, "A")), "sequenceId");
  // stepCells covers all three steps, while cells holds a single one of these places.
  EXPECT_EQ(json::to_compact(a["s_ref"]),
            R"({"sequenceId":"s_ref","cells":[[3,5]],"stepCells":[[3,5],[4,5],[5,5]],"underground":true,"world_map":1})");
  // The step is placed at the sequence's start [-2,7], though its own map gives [0,0] in
  // get_sequence_coords. With no entry in cells, the two lists must not be taken for each other.
  EXPECT_EQ(json::to_compact(a["s_ref2"]),
            R"({"sequenceId":"s_ref2","cells":[],"stepCells":[[-2,7]],"underground":false,"world_map":1})");
  EXPECT_EQ(json::to_compact(a["s_free"]["stepCells"]), "[[0,0],[0,-1]]");
  EXPECT_EQ(json::to_compact(a["b"]["stepCells"]), "[[3,5]]");
  EXPECT_FALSE(a.contains("s_b"));
  using V = std::vector<std::string>;
  // Ascending by id, for the signed-out reader as well.
  EXPECT_EQ(ids(value(get_sequences_footprints(db, "A")), "sequenceId"), (V{"a", "b", "s_free", "s_ref", "s_ref2"}));
  EXPECT_EQ(ids(value(get_sequences_footprints(db, std::nullopt)), "sequenceId"), (V{"s_ref", "s_ref2"}));
}

// Calls the placing function directly with made-up steps: a real cell, a step with no place at
// all, and a step with only a substitute cell.
TEST_F(RouteLists, StepPositionsFollowTheDirectionOfThePreviousStep) {
  using world::StepPlacement;
  const auto real = [](int x, int y, std::optional<std::string> d = std::nullopt) {
    StepPlacement p;
    p.real_cell = world::Cell{x, y};
    p.direction = std::move(d);
    return p;
  };
  StepPlacement lost;
  lost.unresolved = true;
  StepPlacement fallback;
  fallback.unreal_cell = world::Cell{9, 9};
  struct Case {
    std::string direction;
    std::optional<Coords> third;
  };
  // The second step is at (4,5), and the lost third step is put one cell further in the second's
  // direction. right gives (5,5), and top gives (4,4) because y grows downwards. Top with a
  // capital and an empty direction are unknown, so the third step stays at (4,5).
  for (const auto& c : std::vector<Case>{{"right", Coords{5, 5}}, {"top", Coords{4, 4}}, {"bottom", Coords{4, 6}},
                                         {"left", Coords{3, 5}}, {"Top", Coords{4, 5}}, {"", Coords{4, 5}}}) {
    auto placed = resolve_step_positions({real(3, 5, "right"), real(4, 5, c.direction), lost}, false, std::nullopt);
    EXPECT_EQ(placed.positions[2], c.third) << c.direction;
    EXPECT_TRUE(placed.underground);
  }
  // Lost steps at the front have no earlier place to go on from and stay empty. The later real
  // step does not fill them in backwards.
  auto chain = resolve_step_positions({lost, lost, real(1, 1)}, false, std::nullopt);
  EXPECT_EQ(chain.positions, (std::vector<std::optional<Coords>>{std::nullopt, std::nullopt, Coords{1, 1}}));
  // With the flag set and a start given, the start replaces the substitute cell (9,9); without
  // them, as in the next check, the substitute cell is used.
  EXPECT_EQ(resolve_step_positions({fallback}, true, Coords{-2, 7}).positions[0], (Coords{-2, 7}));
  EXPECT_EQ(resolve_step_positions({fallback}, false, std::nullopt).positions[0], (Coords{9, 9}));
}

TEST_F(RouteLists, BuilderStepsAndCoordsOfOneSequence) {
  auto db = open();
  // The builder shows the start's place -2,7 too, and not the [0,0] of the map itself.
  EXPECT_EQ(text_of(get_sequence_builder_steps(db, "A", "s_ref2")),
            R"([{"mapId":21,"posX":-2,"posY":7,"direction":null,"harvest":true,"level":0}])");
  EXPECT_EQ(text_of(get_sequence_builder_steps(db, "A", "s_ref")),
            R"([{"mapId":10,"posX":3,"posY":5,"direction":"right","harvest":true,"level":0},)"
            R"({"mapId":11,"posX":4,"posY":5,"direction":"right","harvest":false,"level":0},)"
            R"({"mapId":12,"posX":5,"posY":5,"direction":null,"harvest":true,"level":0}])");
  EXPECT_EQ(text_of(get_sequence_builder_steps(db, "A", "a")).find(R"("level":2)") != std::string::npos, true);
  // b has a map_count of 2 yet one pair of coordinates, so a place is not repeated.
  EXPECT_EQ(text_of(get_sequence_coords(db, "A", "b")), "[[3,5]]");
  EXPECT_EQ(text_of(get_sequence_coords(db, "A", "s_ref2")), "[[0,0]]");
  // Only the length of the text is compared: two cells with one-digit coordinates, in either
  // order.
  EXPECT_EQ(text_of(get_sequence_coords(db, "A", "s_ref")).size(), std::string("[[3,5],[4,5]]").size());
}

TEST_F(RouteLists, ResourcesAndMonstersOfOneSequence) {
  auto db = open();
  // Both steps find the same 4 bois, and the total is 4, not 8: passing the cells again adds
  // nothing.
  EXPECT_EQ(text_of(get_sequence_resources(db, "A", "b")),
            R"({"by_step":{"1":[{"resource_type":"bois","count":4}],"3":[{"resource_type":"bois","count":4}]},)"
            R"("aggregated":[{"resource_type":"bois","count":4}]})");
  // Within a step the types are sorted by name, cuivre before fer. The total is sorted by falling
  // count: 4, 3, 1.
  EXPECT_EQ(text_of(get_sequence_resources(db, "A", "s_ref")),
            R"({"by_step":{"1":[{"resource_type":"bois","count":4}],"2":[{"resource_type":"cuivre","count":1},)"
            R"({"resource_type":"fer","count":3}]},"aggregated":[{"resource_type":"bois","count":4},)"
            R"({"resource_type":"fer","count":3},{"resource_type":"cuivre","count":1}]})");
  // Monsters 30 and 31 live on both maps and appear once in the total.
  EXPECT_EQ(text_of(get_sequence_monsters(db, "A", "s_ref")), R"({"by_map":{"10":[30,31],"11":[30,31]},"aggregated":[30,31]})");
  EXPECT_EQ(text_of(get_sequence_monsters(db, "A", "s_ref2")), R"({"by_map":{"21":[31,33]},"aggregated":[31,33]})");
}

TEST_F(RouteLists, AnotherAccountsSequenceAnswersLikeAMissingOne) {
  auto db = open();
  const std::string missing = "error ❌ Séquence 's_b' non trouvée: Query returned no rows";
  EXPECT_EQ(text_of(get_sequence_coords(db, "A", "s_b")), missing);
  EXPECT_EQ(text_of(get_sequence_builder_steps(db, "A", "s_b")), missing);
  EXPECT_EQ(text_of(get_sequence_resources(db, "A", "s_b")), missing);
  EXPECT_EQ(text_of(get_sequence_monsters(db, std::nullopt, "s_b")), missing);
  // b exists for A, but the id is taken exactly as given, without trimming the space.
  EXPECT_EQ(text_of(get_sequence_coords(db, "A", " b")), "error ❌ Séquence ' b' non trouvée: Query returned no rows");
  // The owner gets an answer for the same id, so the refusals above come from the account and not
  // from missing data.
  EXPECT_EQ(text_of(get_sequence_coords(db, "B", "s_b")), "[[4,5]]");
  EXPECT_EQ(text_of(get_sequence_coords(db, std::nullopt, "s_ref2")), "[[0,0]]");
}

TEST_F(RouteLists, SharedTextIdTakesTheOwnRowFirst) {
  {
    auto w = sql::Database::open(path);
    // Row 20 is the reference sequence and row 21 is A's own, both under the text id dup. The own
    // row is the later one, so taking the first match would give A the wrong row.
    w.exec("INSERT INTO sequences (id, sequence_id, name, is_default, user_id) VALUES (20, 'dup', 'ref', 1, NULL),"
           "(21, 'dup', 'own', 0, 'A');"
           "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (20, 10, 1), (21, 11, 1)");
  }
  auto db = open();
  EXPECT_EQ(text_of(sequence_row_id(db, "dup", "A")), "ok");
  EXPECT_EQ(*sequence_row_id(db, "dup", "A"), 21);
  // B owns neither row and falls back to the reference one.
  EXPECT_EQ(*sequence_row_id(db, "dup", "B"), 20);
}

TEST_F(RouteLists, StartDoorFromMapLinks) {
  // 60 (level 1) links to 61 (level 1), which two level-0 maps 63 and 62 lead into; 64 (level
  // 0) is reached only by a link out of 60.
  {
    auto w = sql::Database::open(path);
    // The maps stand at places that tell them apart: 62 at (2,2), 63 at (3,3) and 64 at (4,4). The
    // link from 63 is written before the one from 62, so the order of the rows does not give the
    // expected answer.
    for (const auto& s : {fx::map_row(60, 1, 1, 1, "1"), fx::map_row(61, 1, 2, 1, "1"), fx::map_row(62, 2, 2, 1, "1"),
                          fx::map_row(63, 3, 3, 1, "1"), fx::map_row(64, 4, 4, 1, "1"), fx::level_row(60, "1"),
                          fx::level_row(61, "1"), fx::level_row(62, "0"), fx::level_row(63, "0"), fx::level_row(64, "0"),
                          fx::edge_row(60, 61), fx::edge_row(63, 61), fx::edge_row(62, 61), fx::edge_row(60, 64)})
      w.exec(s);
    // The only step is on level 1, so the steps offer no door and the links have to be searched.
    w.exec("INSERT INTO sequences (id, sequence_id, name, is_default, user_id) VALUES (30, 'door', 'D', 0, 'A');"
           "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (30, 60, 1)");
  }
  auto db = open();
  auto doors = StartDoorLookups::prepare(db);
  ASSERT_TRUE(doors.ok());
  // The search starts at 60. Map 64 is on level 0 but 60 leads to it, not the other way, so it is
  // no door. 61 makes the next layer; 62 and 63 lead into it, and the lower id 62 gives (2,2).
  auto found = doors->resolve_start_door(30, 60, Coords{1, 1});
  EXPECT_EQ(found.start_coords, (Coords{2, 2}));
  // The door was found through the links, and the sequence never steps on it.
  EXPECT_FALSE(found.traversed);
  // Without a start place there is nothing to move, so the answer stays empty even though a door
  // could be found.
  EXPECT_EQ(doors->resolve_start_door(30, 60, std::nullopt).start_coords, std::nullopt);
  // Level -3 and no steps to scan: the links decide, and 41 has none.
  EXPECT_EQ(doors->resolve_start_door(99, 41, Coords{9, 9}).start_coords, (Coords{9, 9}));
}

TEST_F(RouteLists, TraversalCountsTheWrapFromLastToFirstStep) {
  {
    auto w = sql::Database::open(path);
    // The steps are 31, 32, 30 in that order, so the pair that closes the loop is 30 → 31.
    w.exec("INSERT INTO sequences (id, sequence_id, name, is_default, user_id) VALUES (31, 'wrap', 'W', 0, 'A');"
           "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (31, 31, 1), (31, 32, 2), (31, 30, 3)");
  }
  auto db = open();
  auto doors = StartDoorLookups::prepare(db);
  ASSERT_TRUE(doors.ok());
  EXPECT_TRUE(doors->resolve_start_door(31, 31, Coords{3, -5}).traversed);
  EXPECT_TRUE(doors->resolve_start_door(31, 31, Coords{3, -4}).traversed);  // 32 → 30
  // No pair of steps passes through this place.
  EXPECT_FALSE(doors->resolve_start_door(31, 31, Coords{7, 7}).traversed);
  // There is one entry per step.
  EXPECT_EQ(doors->sequence_step_levels(31).size(), 3u);
}

TEST_F(RouteLists, MonstersBySequenceAnswersEveryAskedId) {
  auto db = open();
  auto m = monster_ids_by_sequence(db, {1, 2, 99});
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ((*m)[1], (std::vector<std::int64_t>{30, 31}));
  EXPECT_EQ((*m)[2], (std::vector<std::int64_t>{31, 33}));
  // Row 99 has no sequence but gets an empty entry. at() would throw if the id were left out, so
  // callers may look up whatever they asked for.
  EXPECT_TRUE(m->at(99).empty());
  EXPECT_TRUE(monster_ids_by_sequence(db, {})->empty());
  // The fields are world, x and y; they agree with the start [-2,7] and world 1 that the list
  // gives for s_ref2.
  EXPECT_EQ(sequence_start_position(db, 2), (StartPosition{1, -2, 7}));
  EXPECT_EQ(sequence_start_position(db, 99), std::nullopt);
}

TEST_F(RouteLists, ListsReadOneCommittedStateWhileAnotherConnectionWrites) {
  // Two saved versions of circuit cx: one item (s_ref: minerais, bois) or two (a, b: herbes,
  // bois). A listing never mixes them.
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};
  // The writer has its own connection and replaces the circuit and its items within one
  // transaction, so a state without items is never committed.
  std::thread writer([&] {
    auto w = open();
    for (int i = 0; !stop; ++i) {
      // IMMEDIATE takes the write lock at once, not at the first change.
      w.exec("BEGIN IMMEDIATE");
      w.exec("DELETE FROM circuit_items WHERE circuit_id = 'cx'; DELETE FROM circuits WHERE circuit_id = 'cx'");
      w.exec("INSERT INTO circuits (circuit_id, name, user_id) VALUES ('cx', 'X', 'A')");
      // Even rounds write the version with one item, odd rounds the one with two.
      if (i % 2 == 0)
        w.exec("INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('cx', 's_ref', 1)");
      else
        w.exec("INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('cx', 'a', 1), ('cx', 'b', 2)");
      w.exec("COMMIT");
      ++saves;
    }
  });
  int seen = 0;
  // Goes on past 60 rounds if need be until four saves are committed, so that both versions have
  // been written twice. A listing counts even if it met no save.
  for (int i = 0; i < 60 || saves < 4; ++i) {
    auto db = open();
    auto list = list_circuits(db, "A");
    ASSERT_TRUE(list.ok()) << list.error();
    for (const auto& c : *list) {
      // Before the first commit the circuit does not exist, which is why sightings are counted and
      // checked at the end.
      if (c["id"] != "cx") continue;
      ++seen;
      auto categories = c["categories"].get<std::vector<std::string>>();
      std::sort(categories.begin(), categories.end());
      // The count and the categories must be of the same version. Had they been read from two
      // states, one item could appear with herbes, or two with minerais.
      if (c["sequence_count"] == 1)
        EXPECT_EQ(categories, (std::vector<std::string>{"bois", "minerais"}));
      else
        EXPECT_EQ(categories, (std::vector<std::string>{"bois", "herbes"}));
    }
    // The sequence list must also succeed while the writer is busy.
    ASSERT_TRUE(list_sequences(db, "A").ok());
  }
  stop = true;
  writer.join();
  // Without a single sighting the checks in the loop would have tested nothing.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace pm::route_store

namespace pm::route_store {
namespace {

// The monsters of many sequences come from one statement; on a generated world they are, byte
// for byte, what asking the map query map by map and merging gives.
TEST(RouteListMonsters, OnePassGivesWhatTheMapByMapQueryGives) {
  pm::test::TempDir dir;
  const auto path = dir / "topology.db";
  pm::test::fixtures::GeneratedSizes sizes;
  sizes.maps = 6'000;
  sizes.edges = 12'000;
  sizes.subareas = 120;
  sizes.harvest_rows = 2'000;
  sizes.monsters = 600;
  sizes.snapshot = true;
  pm::test::fixtures::generated_topology(path, sizes);
  // Opened read-only, so the statement under test must do without any write.
  auto db = sql::Database::open(path, {sql::OpenMode::ReadOnly});
  std::vector<std::int64_t> row_ids;
  std::map<std::int64_t, std::vector<std::int64_t>> maps_of;
  {
    // The LEFT JOIN keeps sequences that have no steps; their map is NULL and gives them no entry
    // in maps_of.
    auto st = db.prepare("SELECT s.id, ss.map_id FROM sequences s LEFT JOIN sequence_steps ss ON ss.sequence_id = s.id "
                         "ORDER BY s.id, ss.step_order");
    while (st.step()) {
      const auto id = st.get_int64(0);
      // The rows are ordered by sequence, so comparing with the last id is enough to list each one
      // once.
      if (row_ids.empty() || row_ids.back() != id) row_ids.push_back(id);
      if (auto map = st.get_optional_int64(1)) maps_of[id].push_back(*map);
    }
  }
  row_ids.push_back(999'999);  // asked, without steps
  ASSERT_GE(row_ids.size(), 10u);
  auto merged = monster_ids_by_sequence(db, row_ids);
  ASSERT_TRUE(merged) << merged.error();
  std::size_t with_monsters = 0;
  for (auto id : row_ids) {
    std::vector<std::int64_t> maps = maps_of[id], expected;
    // The answer is keyed by the map id as text, and a map missing from it has no monsters to add.
    auto by_map = world::query_map_monster_ids(db, maps);
    ASSERT_TRUE(by_map) << by_map.error();
    for (auto map : maps)
      if (auto it = by_map->find(std::to_string(map)); it != by_map->end())
        expected.insert(expected.end(), it->second.begin(), it->second.end());
    // A monster found on several maps of the sequence must count once; sorting first brings the
    // duplicates together for unique.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // An id with no monsters still needs its entry, as for 999'999.
    ASSERT_TRUE(merged->count(id)) << id;
    EXPECT_EQ(json::to_compact(json::Value(merged->at(id))), json::to_compact(json::Value(expected))) << id;
    with_monsters += !expected.empty();
  }
  EXPECT_GT(with_monsters, 0u) << "the world must have fauna for the comparison to mean something";
}

}  // namespace
}  // namespace pm::route_store

namespace pm::route_store {
namespace {

// The start-door search as statements asked map by map, layer by layer: the links of each map
// of the layer in both directions with the level at their other end; the lowest level-0 map
// leading into the layer is the door, maps off level 0 make the next layer.
std::optional<Coords> door_by_statements(sql::Database& db, std::int64_t first_map) {
  // The first half reads the links into the map, the second those out of it, each with the level
  // of the other end. Links from a map to itself are left out, and so are ends with no level row.
  auto links = db.prepare(
      "SELECT e.from_map_id, e.to_map_id, l.level FROM game_edges e JOIN game_map_levels l ON l.map_id = "
      "e.from_map_id WHERE e.to_map_id = ?1 AND e.from_map_id <> ?1 UNION SELECT e.from_map_id, e.to_map_id, "
      "l.level FROM game_edges e JOIN game_map_levels l ON l.map_id = e.to_map_id WHERE e.from_map_id = ?1 AND "
      "e.to_map_id <> ?1");
  // Maps already reached are not taken up again, so a ring of links cannot keep the search going
  // for ever.
  std::set<std::int64_t> visited{first_map};
  std::vector<std::int64_t> layer{first_map};
  while (!layer.empty()) {
    std::vector<std::int64_t> found, next;
    for (auto m : layer) {
      links.reset();
      links.bind(1, m);
      while (links.step()) {
        const auto from = links.get_int64(0), to = links.get_int64(1), level = links.get_int64(2);
        const auto other = to == m ? from : to;
        // Only a link into the map makes a door. A level-0 map that is merely led to is neither a
        // door nor part of the next layer, like 64 in the test above.
        if (to == m && level == 0)
          found.push_back(from);
        else if (level != 0 && visited.insert(other).second)
          next.push_back(other);
      }
    }
    // Looked at once the whole layer has been read, so the lowest id of the layer wins whatever
    // the order of the links, and a nearer layer wins over a farther one.
    if (!found.empty()) {
      auto at = db.prepare("SELECT pos_x, pos_y FROM game_maps WHERE map_id = ?1");
      at.bind(1, *std::min_element(found.begin(), found.end()));
      // The search ends at the chosen door even if that map has no place of its own; no other door
      // is tried.
      if (!at.step()) return std::nullopt;
      return Coords{static_cast<std::int32_t>(at.get_int64(0)), static_cast<std::int32_t>(at.get_int64(1))};
    }
    layer = std::move(next);
  }
  // Every map that could be reached was visited and no door was found.
  return std::nullopt;
}

// The summaries the lists now read in one pass over every sequence (start, first map, start
// door, zone, categories, miner resources, harvestable types, monsters; a circuit's start world) are, on
// a generated world, byte for byte what the statements asked sequence by sequence (or over
// every step and cell) give; and so are a circuit's categories and resource types, now taken
// from its members' summaries.
TEST(RouteListPasses, OnePassGivesWhatTheSequenceBySequenceStatementsGive) {
  pm::test::TempDir dir;
  const auto path = dir / "topology.db";
  fx::GeneratedSizes sizes;
  sizes.maps = 6'000;
  sizes.edges = 30'000;
  sizes.subareas = 120;
  sizes.harvest_rows = 20'000;
  sizes.monsters = 600;
  fx::generated_topology(path, sizes);
  // The routes are written into the same file and told the same number of maps as the world.
  fx::generated_routes(path, {.sequences = 300, .steps = 30, .circuits = 60, .maps = sizes.maps});
  // Opened for writing, since a list may have to add its columns to the file.
  auto db = sql::Database::open(path, {sql::OpenMode::ReadWrite});
  auto listed = list_sequences(db, "A");
  ASSERT_TRUE(listed) << listed.error();
  // A must see every generated sequence, or the comparison would pass over the hidden ones.
  ASSERT_EQ(listed->size(), 300u);

  auto row_of = db.prepare("SELECT id FROM sequences WHERE sequence_id = ?1");
  auto first_map = db.prepare("SELECT map_id FROM sequence_steps WHERE sequence_id = ?1 ORDER BY step_order ASC LIMIT 1");
  auto reference = world::reference_map_expr(db, "ss.map_id");
  ASSERT_TRUE(reference);
  // The joins drop steps whose map or subarea is unknown, so the zone is that of the first step
  // that has one, not always that of the first step. COALESCE uses the step's own map where it has
  // no reference map.
  auto zone = db.prepare("SELECT s.name_id FROM sequence_steps ss JOIN game_maps gm ON gm.map_id = COALESCE(" +
                         *reference +
                         ", ss.map_id) JOIN subareas s ON s.subarea_id = gm.subarea_id WHERE ss.sequence_id = ?1 "
                         "ORDER BY ss.step_order ASC LIMIT 1");
  auto professions = db.prepare("SELECT DISTINCT hr.profession FROM sequence_steps ss JOIN harvest_resources hr ON "
                                "hr.map_id = ss.map_id WHERE ss.sequence_id = ?1 AND hr.profession IS NOT NULL");
  // A missing row and a NULL value both come back as nullopt. The reset lets one prepared
  // statement serve all the sequences.
  const auto one = [](sql::Statement& st, std::int64_t row_id) -> std::optional<std::int64_t> {
    st.reset();
    st.bind(1, row_id);
    return st.step() ? st.get_optional_int64(0) : std::nullopt;
  };
  auto doors = StartDoorLookups::prepare(db);
  ASSERT_TRUE(doors);
  auto level_of = db.prepare("SELECT level FROM game_map_levels WHERE map_id = ?1");
  StartPositionLookup start_of(db);
  // The miner resources and harvestable types as the statements over all sequences give them.
  std::map<std::int64_t, std::pair<json::Value, json::Value>> mined;
  // The inner DISTINCT makes a map count once per sequence however often its steps pass through
  // it; without it the cells would be counted again for each pass.
  auto miner = db.prepare(
      "SELECT dm.sequence_id, v.resource_type, COUNT(*) as count FROM (SELECT DISTINCT ss.sequence_id, ss.map_id FROM "
      "sequence_steps ss) dm JOIN " +
      std::string(kHarvestResourceView) +
      " v ON v.map_id = dm.map_id WHERE v.profession = 'Mineur' GROUP BY dm.sequence_id, v.resource_type ORDER BY "
      "dm.sequence_id, count DESC");
  while (miner.step()) {
    auto& [resources, counts] = mined[miner.get_int64(0)];
    // An entry starts as null and becomes a list and an object at its first row, so a sequence
    // without ore can be recognised later.
    if (resources.is_null()) resources = json::Value::array(), counts = json::Value::object();
    resources.push_back(miner.get_text(1));
    counts[miner.get_text(1)] = miner.get_int64(2);
  }
  std::vector<std::int64_t> all_rows;
  // The generated sequences are taken to have the row ids 1 to 300.
  for (std::int64_t id = 1; id <= 300; ++id) all_rows.push_back(id);
  // For types and monsters the list is measured against these two functions, which the tests above
  // compare with other ways of asking.
  auto types = harvestable_types_by_sequence(db, all_rows);
  ASSERT_TRUE(types) << types.error();
  auto monsters = monster_ids_by_sequence(db, all_rows);
  ASSERT_TRUE(monsters) << monsters.error();
  // These counters show that the generated world really contains the cases compared; with all of
  // them at zero, the equality would say little.
  std::size_t off_level = 0, linked_doors = 0, with_zone = 0, with_categories = 0, with_resources = 0;
  for (const auto& row : *listed) {
    row_of.reset();
    row_of.bind(1, row["id"].get<std::string>());
    ASSERT_TRUE(row_of.step());
    const auto row_id = row_of.get_int64(0);
    const auto start = start_of(row_id);
    const auto first = one(first_map, row_id);
    const SequenceSteps steps{first, first ? one(level_of, *first) : std::nullopt, doors->sequence_step_levels(row_id)};
    // The placing rule itself is shared with the lists. What differs is the search it calls when
    // the steps give no door: here it is the one made of plain statements.
    const auto door = place_start_door(steps, start ? std::optional<Coords>(Coords{start->x, start->y}) : std::nullopt,
                                       [&](std::int64_t m) {
                                         auto door = door_by_statements(db, m);
                                         linked_doors += door.has_value();
                                         return door;
                                       });
    json::Value expected = json::Value::object();
    expected["world_map"] = start ? start->world : 1;
    expected["first_map_id"] = world::json_or_null(first);
    expected["start_coords"] = door.start_coords ? json::Value::array({door.start_coords->first, door.start_coords->second})
                                                 : json::Value(nullptr);
    expected["start_door_traversed"] = door.traversed;
    expected["zone_name_id"] = world::json_or_null(one(zone, row_id));
    std::vector<std::string> categories;
    // The order is part of the comparison: minerais first, then the professions as read, then the
    // sequence's own category, each once. The resources used here are themselves compared further
    // down.
    if (!row["resources"].empty()) categories.emplace_back("minerais");
    professions.reset();
    professions.bind(1, row_id);
    while (professions.step())
      if (auto c = harvest_category_of_profession(professions.get_text(0)))
        if (std::find(categories.begin(), categories.end(), *c) == categories.end()) categories.emplace_back(*c);
    if (row["category"].is_string())
      if (std::find(categories.begin(), categories.end(), row["category"].get<std::string>()) == categories.end())
        categories.push_back(row["category"].get<std::string>());
    expected["categories"] = json::Value(categories);
    const auto& m = mined[row_id];
    // The null of a sequence without ore becomes the empty list and object that the summary
    // answers.
    expected["resources"] = m.first.is_null() ? json::Value::array() : m.first;
    expected["resource_counts"] = m.second.is_null() ? json::Value::object() : m.second;
    expected["resource_types"] = json::Value((*types)[row_id]);
    expected["monster_ids"] = json::Value((*monsters)[row_id]);
    json::Value got = json::Value::object();
    // The keys are copied in the order in which expected was filled, because the compact texts of
    // the two objects are compared.
    for (const char* key : {"world_map", "first_map_id", "start_coords", "start_door_traversed", "zone_name_id",
                            "categories", "resources", "resource_counts", "resource_types", "monster_ids"})
      got[key] = row[key];
    with_resources += !m.first.is_null();
    EXPECT_EQ(json::to_compact(got), json::to_compact(expected)) << row["id"].get<std::string>();
    // Counts the sequences whose start was really moved to a door.
    if (start && first && door.start_coords != std::optional<Coords>(Coords{start->x, start->y})) ++off_level;
    with_zone += !row["zone_name_id"].is_null();
    with_categories += row["categories"].size() > 1;
  }
  EXPECT_GT(off_level, 0u) << "some sequences must start off level 0 for the door rule to be compared";
  EXPECT_GT(linked_doors, 0u) << "some doors must come from the links for the search to be compared";
  EXPECT_GT(with_zone, 0u);
  EXPECT_GT(with_categories, 0u);
  EXPECT_GT(with_resources, 0u);

  auto circuits = list_circuits(db, "A");
  ASSERT_TRUE(circuits) << circuits.error();
  ASSERT_EQ(circuits->size(), 60u);
  // The member with the lowest order gives the circuit its start, as in the signed comparison
  // tested above.
  auto first_member = db.prepare(
      "SELECT s.id FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id WHERE ci.circuit_id = ?1 "
      "ORDER BY ci.item_order LIMIT 1");
  // The circuits' categories and resource types as the statements over their members give them.
  const std::string members = "FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id AND " +
                              visibility_clause("s.is_default", 1, "s.user_id");
  // The account rule sits in the shared join text, so a sequence hidden from A lends nothing to
  // the statements built on it.
  const std::string member_steps = members + " JOIN sequence_steps ss ON ss.sequence_id = s.id";
  // Every statement passed in contains the account rule and therefore needs the account bound as
  // its first parameter.
  const auto rows_of = [&](const std::string& sql, auto&& take) {
    auto st = db.prepare(sql);
    st.bind(1, "A");
    while (st.step()) take(st);
  };
  std::map<std::string, std::vector<std::string>> categories_of, types_of;
  // Keeps the order in which values are first met, which the comparison of the texts depends on.
  const auto add = [](std::vector<std::string>& list, std::string_view v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.emplace_back(v);
  };
  // The three category statements run in this order, ore, professions, descriptions, to give the
  // lists the order that the circuit summaries have.
  rows_of("SELECT DISTINCT ci.circuit_id " + member_steps + " JOIN " + std::string(kHarvestResourceView) +
              " v ON v.map_id = ss.map_id WHERE v.profession = 'Mineur'",
          [&](sql::Statement& st) { add(categories_of[st.get_text(0)], "minerais"); });
  rows_of("SELECT DISTINCT ci.circuit_id, hr.profession " + member_steps +
              " JOIN harvest_resources hr ON hr.map_id = ss.map_id WHERE hr.profession IS NOT NULL",
          [&](sql::Statement& st) {
            if (auto c = harvest_category_of_profession(st.get_text(1))) add(categories_of[st.get_text(0)], *c);
          });
  rows_of("SELECT DISTINCT ci.circuit_id, s.description " + members + " WHERE s.description IS NOT NULL",
          [&](sql::Statement& st) {
            // A description is free text and counts only when it is exactly the name of a
            // category.
            if (is_harvest_category(st.get_text(1))) add(categories_of[st.get_text(0)], st.get_text(1));
          });
  // DISTINCT and the order by type make each circuit's list sorted and free of duplicates, so the
  // values can simply be appended.
  rows_of("SELECT DISTINCT ci.circuit_id, v.resource_type " + member_steps + " JOIN " +
              std::string(kHarvestResourceView) + " v ON v.map_id = ss.map_id ORDER BY ci.circuit_id, v.resource_type",
          [&](sql::Statement& st) { types_of[st.get_text(0)].push_back(st.get_text(1)); });
  std::size_t with_categories_c = 0;
  for (const auto& c : *circuits) {
    const auto id = c["id"].get<std::string>();
    // Looking up a circuit that no statement mentioned creates an empty list, which is what its
    // summary should hold.
    EXPECT_EQ(json::to_compact(c["categories"]), json::to_compact(json::Value(categories_of[id]))) << id;
    EXPECT_EQ(json::to_compact(c["resource_types"]), json::to_compact(json::Value(types_of[id]))) << id;
    with_categories_c += c["categories"].size() > 2;
    first_member.reset();
    first_member.bind(1, c["id"].get<std::string>());
    // Each generated circuit must have a member sequence, or there would be no start to compare.
    ASSERT_TRUE(first_member.step());
    const auto start = start_of(first_member.get_int64(0));
    EXPECT_EQ(c["world_map"].get<std::int64_t>(), start ? start->world : 1) << c["id"].get<std::string>();
  }
  // At least one circuit must have three categories or more, so that their order is put to the
  // test.
  EXPECT_GT(with_categories_c, 0u);
}

}  // namespace
}  // namespace pm::route_store
