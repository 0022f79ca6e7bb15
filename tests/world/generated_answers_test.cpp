// The world queries written straight from the rows, on a generated world through the real
// dispatcher: every answer is byte for byte what the value writer writes for the same value,
// and the item and text records are the tables' rows for the asked ids, ascending, once each.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/context.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/temp_dir.hpp"

namespace pm::world {
namespace {

namespace fx = test::fixtures;

// Items of 40 types and texts in five languages, with what a writer must escape, NULLs, and text
// beyond ASCII.
void add_items_and_texts(const std::filesystem::path& file) {
  // The generator has already created the file and its tables, so it is opened for writing and not
  // created here.
  auto db = sql::Database::open(file, {sql::OpenMode::ReadWrite});
  // One transaction around the 6,040 inserts avoids a commit per row, and the commit at the end
  // makes them visible to the connections opened later.
  sql::Transaction tx(db);
  // Types 5, 10, 15 and so on have no name, which gives null type names in the item records.
  for (int t = 1; t <= 40; ++t)
    db.prepare("INSERT INTO item_types (type_id, category_id, name_id) VALUES (?1, ?2, ?3)")
        .bind_all(t, t % 7, t % 5 ? std::optional<int>(900 + t) : std::nullopt)
        .run();
  // Type ids run from 1 to 45 but item_types stops at 40. Item 40 gets type 41 and has no type
  // row, so a record for it must not appear. Every fourth icon holds a quote, a backslash, a tab
  // and an accented letter.
  for (int i = 1; i <= 3'000; ++i)
    db.prepare("INSERT INTO items (item_id, type_id, level, job_id, icon, name_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(i, 1 + i % 45, 1 + i % 200, i % 3 ? std::nullopt : std::optional<int>(i % 20),
                  i % 4 ? std::optional<std::string>("icône \"" + std::to_string(i) + "\"\\\t.png") : std::nullopt,
                  i % 6 ? std::optional<int>(5000 + i) : std::nullopt)
        .run();
  // The control characters 0x01 and 0x1f must be escaped in JSON, while the emoji takes four bytes
  // in UTF-8. Every seventh English text is NULL.
  for (int i = 1; i <= 3'000; ++i)
    db.prepare("INSERT INTO game_texts (text_id, fr, en, es, de, pt) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(i, "Texte n°" + std::to_string(i) + " « é » \"q\" \\ \x01",
                  i % 7 ? std::optional<std::string>("text\n" + std::to_string(i)) : std::nullopt, "es", "de 😀",
                  std::string(1, static_cast<char>(0x1f)))
        .run();
  tx.commit();
}

// The rows of `sql` (one id per ?1) for the asked ids, ascending and once each, as values.
json::Value expected_records(sql::Database& db, const std::string& sql, const std::vector<std::int64_t>& asked,
                             const std::vector<std::string>& keys) {
  json::Value out = json::Value::array();
  auto st = db.prepare(sql);
  // The set sorts the ids and removes repeats, which gives the order and uniqueness expected of
  // the answer.
  for (auto id : std::set<std::int64_t>(asked.begin(), asked.end())) {
    // The statement is prepared once and run for each id, so it has to be reset before the next
    // bind.
    st.reset();
    st.bind(1, id);
    // An id without a row adds nothing to the list, not even a null.
    if (!st.step()) continue;
    json::Value row = json::Value::object();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const int i = static_cast<int>(k);
      // The JSON type follows the type stored in the column, so the helper needs no list of column
      // types. Anything that is neither NULL nor an integer is taken as text, which suffices for
      // the two queries below.
      row[keys[k]] = st.is_null(i)       ? json::Value(nullptr)
                     : st.column_type(i) == sql::ColumnType::Integer ? json::Value(st.get_int64(i))
                                                                      : json::Value(st.get_text(i));
    }
    out.push_back(std::move(row));
  }
  return out;
}

TEST(GeneratedWorldAnswers, AreWrittenAsTheValueWriterWritesThemWithTheTablesRows) {
  test::TempDir dir;
  const auto file = dir / "topology" / "topology.db";
  std::filesystem::create_directories(file.parent_path());
  // The world is complete before the app is built on this directory, so that the app finds the
  // finished file at topology/topology.db.
  fx::generated_topology(file, {.maps = 3'000, .edges = 12'000, .subareas = 100, .harvest_rows = 8'000,
                                .monsters = 400, .pois = 600, .hints = 600, .landings = 1'500});
  add_items_and_texts(file);
  auto app = app::build_headless_app({dir.path()});

  std::vector<std::int64_t> ids;  // in no order, repeated, some without a row
  // 7919 shares no factor with 3,300, so the 1,400 ids are all different: 1, 1320, 2639 and so on.
  // An id above 3,000, such as 3296 for i = 5, has no row. The repeats come from the line below.
  for (std::int64_t i = 0; i < 1'400; ++i) ids.push_back((i * 7919) % 3'300 + 1);
  ids.insert(ids.end(), {5, 5, 2'999});
  json::Value cases = json::Value::array();
  cases.push_back({{"command", "list_items_refdata"}, {"args", {{"itemIds", ids}}}});
  cases.push_back({{"command", "list_game_texts"}, {"args", {{"textIds", ids}}}});
  cases.push_back({{"command", "list_worlds_refdata"}, {"args", json::Value::object()}});
  cases.push_back({{"command", "list_dungeons"}, {"args", json::Value::object()}});
  // These commands answer for one world at a time. A world may answer little, as long as each
  // command has one world with a larger answer.
  for (int world = 1; world <= 8; ++world) {
    cases.push_back({{"command", "get_transport_network"}, {"args", {{"worldMap", world}}}});
    cases.push_back({{"command", "get_transport_pictos"}, {"args", {{"worldMap", world}}}});
    cases.push_back({{"command", "list_level_doors"}, {"args", {{"worldMap", world}}}});
  }
  std::set<std::string> answered_with_rows;
  for (const auto& c : cases) {
    const auto command = c["command"].get<std::string>();
    const auto answer = test::invoke(app, command, c["args"]);
    ASSERT_TRUE(answer.ok) << command << " " << c["args"].dump() << ": " << answer.error_text();
    // Parsing the answer and writing it again must return the same bytes, so a difference in
    // spacing, escaping or number form shows up here. This checks the form; the rows are compared
    // further down.
    EXPECT_EQ(json::to_compact(json::parse(answer.json, {.max_depth = 1000})), answer.json)
        << command << " " << c["args"].dump() << " is not written as the value writer writes it";
    // A short answer such as "[]" survives the round trip whatever the writer does, so a command
    // counts once one of its answers exceeds 200 bytes.
    if (answer.json.size() > 200) answered_with_rows.insert(command);
  }
  // Four commands are asked once and three once per world, which makes seven names in the set.
  EXPECT_EQ(answered_with_rows.size(), 7u) << "every command must answer rows for the comparison to mean something";

  // The expected rows are read through a separate read-only connection, past the query code under
  // test.
  auto db = sql::Database::open(file, {sql::OpenMode::ReadOnly});
  // Keys and selected columns are paired by position, so both lists must change together. The
  // inner join leaves out the items of types 41 to 45.
  EXPECT_EQ(test::invoke(app, "list_items_refdata", {{"itemIds", ids}}).json,
            json::to_compact(expected_records(
                db,
                "SELECT i.item_id, i.type_id, t.category_id, i.level, i.name_id, t.name_id, i.job_id, i.icon FROM items "
                "i JOIN item_types t ON t.type_id = i.type_id WHERE i.item_id = ?1",
                ids, {"itemId", "typeId", "categoryId", "level", "nameId", "typeNameId", "jobId", "icon"})));
  // COALESCE turns a NULL text into an empty string, so the answer must hold "" and not null for a
  // language without a text.
  EXPECT_EQ(test::invoke(app, "list_game_texts", {{"textIds", ids}}).json,
            json::to_compact(expected_records(db,
                                              "SELECT text_id, COALESCE(fr, ''), COALESCE(en, ''), COALESCE(es, ''), "
                                              "COALESCE(de, ''), COALESCE(pt, '') FROM game_texts WHERE text_id = ?1",
                                              ids, {"textId", "fr", "en", "es", "de", "pt"})));
}

}  // namespace
}  // namespace pm::world
