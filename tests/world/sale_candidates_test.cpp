// Sale candidates of a route: drops, souls, pouch contents, bags and the account's collected loot.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/fixtures/sessions_loot.hpp"
#include "world/sale_candidates.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// name_id is SQL text pasted into the statement, which lets the default be a real NULL instead of
// a quoted word.
std::string item(long long id, long long type, const std::string& name_id = "NULL") {
  return "INSERT INTO items (item_id, type_id, level, name_id) VALUES (" + std::to_string(id) + ", " +
         std::to_string(type) + ", 1, " + name_id + ")";
}
// criteria must bring its own SQL quotes. The default is the two-quote empty string, because the
// column is NOT NULL; "'cond'" makes a drop conditional.
std::string drop(long long monster, long long drop_id, long long item_id, const std::string& criteria = "''") {
  return "INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) VALUES (" +
         std::to_string(monster) + ", " + std::to_string(drop_id) + ", " + std::to_string(item_id) + ", 1, 1, " +
         criteria + ")";
}
// Unlike the helpers above, this one adds the quotes itself, so fr must not contain an apostrophe.
std::string text(long long id, const std::string& fr) {
  return "INSERT INTO game_texts (text_id, fr) VALUES (" + std::to_string(id) + ", '" + fr + "')";
}

// Each row sets up one inclusion or exclusion. Item 11 stays out of the drops of monsters 1 and 2,
// since one drop has a criterion and the other has drop_id 0. Item 13 heals without a criterion
// and is left out, while item 10 has a heal row with criterion 'x' and stays. Soul 70 names
// monster 1, an archmonster; soul 71 names monster 2, which is not one.
std::vector<std::string> reference_rows() {
  return {item(10, 15), item(11, 15), item(12, 20), item(13, 15),  // 13 heals
          item(50, 184), item(51, 15), item(52, 30),               // pouch and its contents
          item(60, 100, "600"), item(61, 100),                     // bags
          item(70, 328, "700"), item(71, 328, "701"),              // souls
          item(80, 15),                                            // looted only
          drop(1, 1, 10), drop(2, 1, 10), drop(1, 2, 11, "'cond'"), drop(2, 0, 11), drop(1, 3, 12), drop(2, 2, 13),
          drop(1, 4, 50), drop(31, 1, 11),
          "INSERT INTO consumable_heals (item_id, heal_min, heal_max, weight, criterion) VALUES (13, 1, 2, 1, ''), "
          "(10, 1, 2, 1, 'x')",
          "INSERT INTO item_contents (item_id, content_item_id, quantity) VALUES (50, 51, 1), (50, 52, 1)",
          "INSERT INTO combat_monsters (monster_id, is_archmonster, name_id) VALUES (1, 1, 900), (2, 0, 901)",
          text(900, "Arak"), text(901, "Bouftou"), text(600, "Sac"), text(700, "Âme capturée : Arak"),
          text(701, "Âme capturée : Bouftou")};
}

struct Sale : ::testing::Test {
  RefDb ref{reference_rows()};
  test::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in declaration order.
  std::filesystem::path sessions_path = dir / "sessions.db";
  void SetUp() override {
    // On route.lua, "me" gets session a and the unclaimed b, so item 80 sums to 2 + 3 = 5. For
    // "other" it is b and c, 3 + 100 = 103. Session d belongs to another route and adds nothing.
    fx::sessions_with_loot(sessions_path,
                       {"INSERT INTO sessions VALUES ('a', 'done', 'route.lua', 'me'), ('b', 'done', 'route.lua', NULL), "
                        "('c', 'done', 'route.lua', 'other'), ('d', 'done', 'else.lua', 'me')",
                        "INSERT INTO session_combats (id, session_id) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')",
                        "INSERT INTO session_combat_loot VALUES (1, 80, 2), (2, 80, 3), (3, 80, 100), (4, 80, 7), "
                        "(1, 13, 5), (1, 52, 1), (2, 11, 4)"});
  }
  // Keeps three outcomes apart: a failed open becomes the error text, no sessions database is
  // passed on as nullptr, and an open one as a pointer. The local result owns the connection, so
  // the pointer is valid for the whole call.
  std::string run(SaleQuery q) {
    auto sessions = open_loot_sessions(sessions_path);
    if (!sessions) return "ERROR: " + sessions.error();
    return answer_text(get_sale_candidates(ref.db, *sessions ? &**sessions : nullptr, q));
  }
};

// Bags come back whatever types are asked for, and loot needs both a route and a user. With types
// 15 and 184 the pouch 50 is itself a drop; of its contents, 51 has the requested type 15 and is
// left out, so only 52 is listed.
TEST_F(Sale, TableOfCases) {
  const std::string bags = R"("bags":[{"itemId":60,"frName":"Sac"},{"itemId":61,"frName":""}])";
  struct Case {
    const char* name;
    SaleQuery q;
    std::string expected;
  } cases[] = {
      {"drops, souls, pouch, loot",
       {{1, 2}, {15, 100}, "route.lua", "me"},
       R"({"dropItemIds":[10],"soulMonsters":{"70":1},"pouchContentIds":[],)" + bags + R"(,"collected":{"11":4,"80":5}})"},
      {"pouch among the drops holds one item of another type",
       {{1}, {15, 184}, std::nullopt, "me"},
       R"({"dropItemIds":[10,50],"soulMonsters":{"70":1},"pouchContentIds":[52],)" + bags + R"(,"collected":{}})"},
      {"no monsters",
       {{}, {15}, "route.lua", "me"},
       R"({"dropItemIds":[],"soulMonsters":{},"pouchContentIds":[],)" + bags + R"(,"collected":{"11":4,"80":5}})"},
      {"bags only as types",
       {{1, 2}, {100}, "route.lua", "me"},
       R"({"dropItemIds":[],"soulMonsters":{"70":1},"pouchContentIds":[],)" + bags + R"(,"collected":{}})"},
      {"no types",
       {{1}, {}, "route.lua", "me"},
       R"({"dropItemIds":[],"soulMonsters":{"70":1},"pouchContentIds":[],)" + bags + R"(,"collected":{}})"},
      {"nobody signed in",
       {{}, {15}, "route.lua", std::nullopt},
       R"({"dropItemIds":[],"soulMonsters":{},"pouchContentIds":[],)" + bags + R"(,"collected":{}})"},
      {"another account sees unclaimed loot too",
       {{}, {15}, "route.lua", "other"},
       R"({"dropItemIds":[],"soulMonsters":{},"pouchContentIds":[],)" + bags + R"(,"collected":{"11":4,"80":103}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.q), c.expected) << c.name;
  // With the file gone, the collected loot is empty and no error is reported.
  std::filesystem::remove(sessions_path);
  EXPECT_EQ(run({{}, {15}, "route.lua", "me"}),
            R"({"dropItemIds":[],"soulMonsters":{},"pouchContentIds":[],)" + bags + R"(,"collected":{}})");
}

TEST_F(Sale, MissingTablesAndUnopenableSessions) {
  RefDb bare({}, {.without_tables = {"items"}});
  EXPECT_EQ(answer_text(get_sale_candidates(bare.db, nullptr, {{1}, {15}, "r", "me"})),
            R"({"dropItemIds":[],"soulMonsters":{},"pouchContentIds":[],"bags":[],"collected":{}})");
  // Without texts the bags keep their ids with an empty name, and no soul is found because souls
  // are matched to monsters by name.
  ref.exec("DROP TABLE game_texts");
  EXPECT_EQ(answer_text(get_sale_candidates(ref.db, nullptr, {{1}, {15}, std::nullopt, "me"})),
            R"({"dropItemIds":[10],"soulMonsters":{},"pouchContentIds":[],"bags":[{"itemId":60,"frName":""},{"itemId":61,"frName":""}],"collected":{}})");
  // A sessions.db that exists but cannot be opened is an error, not "nothing collected".
  std::filesystem::remove(sessions_path);
  // A folder at that path exists but is not a database, which forces the open to fail.
  std::filesystem::create_directory(sessions_path);
  const std::string answer = run({{}, {15}, "route.lua", "me"});
  EXPECT_EQ(answer.rfind("ERROR: ", 0), 0u) << answer;
  // A probe that fails is the answer.
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(get_sale_candidates(ref.db, nullptr, {{1}, {15}, std::nullopt, "me"})).rfind(
                "ERROR: lecture de sqlite_master: ", 0),
            0u);
}

TEST_F(Sale, MonsterBatchesNumberTheirTypePlaceholders) {
  // The 1001 ids split into batches of 500, 500 and 1. Monster 1 sits alone in the last batch, so
  // finding item 10 shows that the short batch is queried too.
  std::vector<std::int64_t> monsters(1001, 7);
  monsters[1000] = 1;
  test::StatementTrace trace(ref.db, "FROM combat_monster_drops d");
  const std::string answer = answer_text(get_sale_candidates(ref.db, nullptr, {monsters, {15}, std::nullopt, "me"}));
  std::vector<std::string> types;
  for (const auto& t : trace.texts()) {
    // 14 is the length of the searched text, so the slice starts just after the parenthesis. Type
    // placeholders follow the monster ones: ?501 after 500 monsters, ?2 after one.
    const auto at = t.find("i.type_id IN (");
    types.push_back(t.substr(at + 14, t.find(')', at) - at - 14));
  }
  EXPECT_EQ(types, (std::vector<std::string>{"?501", "?501", "?2"}));
  EXPECT_EQ(answer.rfind(R"({"dropItemIds":[10],)", 0), 0u) << answer;
  EXPECT_EQ(numbered_placeholders(3, 4), "?4,?5,?6");
  EXPECT_EQ(numbered_placeholders(0, 1), "");
  // The NOT NULL test keeps a signed-out user from matching unclaimed rows through the last
  // condition.
  EXPECT_EQ(account_filter_sql("s.user_id", 2), "(?2 IS NOT NULL AND (s.user_id = ?2 OR s.user_id IS NULL))");
}

}  // namespace
}  // namespace pm::world
