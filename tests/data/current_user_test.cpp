// set_current_user through the real command table: the account is stored, and rows without an
// owner are claimed for it (circuits, schedules, user sequences, sessions), nothing else.
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "core/log/log.hpp"
#include "data/user_context.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;
namespace fx = test::fixtures;
using json::Value;

// A headless app over a temporary data root of its own, the setup of every test here. A test
// plants database files under root, runs a command through test::invoke, then reads the account
// from the app's state and the owners straight from the files. root is declared before app, so it
// is destroyed after it and the folder outlives the app that works in it. topology() and
// sessions() only compute paths and create nothing.
struct Start {
  test::TempDir root;
  shell::AppHandle app;
  stdfs::path topology() const { return root / "topology" / "topology.db"; }
  stdfs::path sessions() const { return root / "sessions" / "sessions.db"; }
};

// root is constructed with the Start, before the app is given its path. Handing out a pointer
// keeps both at one address for the whole test.
std::unique_ptr<Start> start() {
  auto s = std::make_unique<Start>();
  s->app = app::build_headless_app({.data_root = s->root.path()});
  return s;
}

// Turns each row into "key:owner", so ('c1', NULL) becomes "c1:NULL". The query must select the
// key first and the owner second, and needs an ORDER BY when it can return several rows, because
// callers compare the whole vector in order. The read-only open keeps the check from changing the
// file it inspects.
std::vector<std::string> owners(const stdfs::path& db, const std::string& sql) {
  auto c = sql::Database::open(db, {sql::OpenMode::ReadOnly});
  auto st = c.prepare(sql);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.get_text(0) + ":" + st.get_optional_text(1).value_or("NULL"));
  return out;
}

// Gives each of the three tables one row without an owner and one owned by 'other'. The sequences
// table has a third, 'ref', which has no owner either but is marked is_default = 1: a claim that
// tested user_id alone would wrongly take it.
void build_topology(const stdfs::path& path) {
  fx::topology_current(path, {"INSERT INTO circuits (circuit_id, name, user_id) VALUES ('c1', 'x', NULL), "
                              "('c2', 'y', 'other')",
                              "INSERT INTO sequences (sequence_id, name, is_default, user_id) VALUES ('s1', 'a', 0, "
                              "NULL), ('ref', 'r', 1, NULL), ('s2', 'b', 0, 'other')",
                              "INSERT INTO circuit_schedules VALUES ('p1', 'c1', 'circuit', NULL), ('p2', 'c2', "
                              "'circuit', 'other')"});
}

// Reads the account from the app's state, not from a database, so UserContext has to be registered
// there before this is called. nullopt means that no account is set.
std::optional<std::string> current(const shell::AppHandle& app) {
  return app->states().try_get<UserContext>()->current_user_id();
}

TEST(SetCurrentUser, ClaimsOnlyUnownedRowsAndNeverCreatesSessionsDb) {
  auto s = start();
  build_topology(s->topology());
  auto a = test::invoke(s->app, "set_current_user", Value{{"userId", "me"}});
  ASSERT_TRUE(a.ok) << a.error_text();
  // A command without a result answers with the JSON text null, not with an empty string.
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(current(s->app), "me");
  EXPECT_EQ(owners(s->topology(), "SELECT circuit_id, user_id FROM circuits ORDER BY circuit_id"),
            (std::vector<std::string>{"c1:me", "c2:other"}));
  // s1 and ref both start without an owner; only s1, with is_default 0, is claimed.
  EXPECT_EQ(owners(s->topology(), "SELECT sequence_id, user_id FROM sequences ORDER BY sequence_id"),
            (std::vector<std::string>{"ref:NULL", "s1:me", "s2:other"}));
  EXPECT_EQ(owners(s->topology(), "SELECT id, user_id FROM circuit_schedules ORDER BY id"),
            (std::vector<std::string>{"p1:me", "p2:other"}));
  // No sessions database was planted, so the claim has to notice that it is absent. Opening it in
  // a mode that creates files would leave an empty one behind.
  EXPECT_FALSE(stdfs::exists(s->sessions()));
  // The machine-wide settings went to the first account.
  EXPECT_TRUE(stdfs::exists(s->root / "settings" / ".cloisonne-par-compte"));
}

TEST(SetCurrentUser, AddsTheOwnerColumnToSessionsAndClaimsThem) {
  auto s = start();
  // Only sessions.db is planted here, so the command must also succeed without a topology.db built
  // by the test.
  fx::sessions_without_app_tables(s->sessions(), {fx::session_row("r1", "completed", "2024-01-01T00:00:00.000")});
  ASSERT_TRUE(test::invoke(s->app, "set_current_user", Value{{"userId", "me"}}).ok);
  // The query names user_id, so it could not even be prepared if the command had left the table
  // without that column.
  EXPECT_EQ(owners(s->sessions(), "SELECT id, user_id FROM sessions"), (std::vector<std::string>{"r1:me"}));
  // Switching accounts: the first account keeps its rows.
  test::build_database(s->sessions(), {fx::session_row("r2", "completed", "2024-01-02T00:00:00.000")});
  // r2 was inserted after the first claim and has no owner yet, so it goes to the second account,
  // while r1 already belongs to "me". The column exists by now, so this pass must not fail by
  // trying to add it again.
  ASSERT_TRUE(test::invoke(s->app, "set_current_user", Value{{"userId", "you"}}).ok);
  EXPECT_EQ(owners(s->sessions(), "SELECT id, user_id FROM sessions ORDER BY id"),
            (std::vector<std::string>{"r1:me", "r2:you"}));
}

TEST(SetCurrentUser, WithoutAnIdOnlyClearsTheAccount) {
  auto s = start();
  build_topology(s->topology());
  ASSERT_TRUE(test::invoke(s->app, "set_current_user", Value{{"userId", "me"}}).ok);
  // c3 arrives after the first claim and is therefore unowned. It is the row that would change if
  // clearing the account also claimed rows.
  test::build_database(s->topology(), {"INSERT INTO circuits (circuit_id, name) VALUES ('c3', 'new')"});
  // An explicit null and a missing userId mean the same. The second payload runs when the account
  // is already cleared, so clearing twice has to succeed too.
  for (const Value& payload : {Value{{"userId", nullptr}}, Value::object()}) {
    ASSERT_TRUE(test::invoke(s->app, "set_current_user", payload).ok);
    EXPECT_EQ(current(s->app), std::nullopt);
  }
  EXPECT_EQ(owners(s->topology(), "SELECT circuit_id, user_id FROM circuits WHERE circuit_id = 'c3'"),
            (std::vector<std::string>{"c3:NULL"}));
}

// The id is a bound value: ids that cannot name a folder still claim their rows; only the
// settings attachment is skipped, with one warning.
TEST(SetCurrentUser, AnIdThatCannotNameAFolderClaimsRowsButAttachesNothing) {
  // One id for each reason a folder name can be refused: a bar, an at sign, a dot, a path that
  // leads upwards, and 300 characters where common file systems allow 255 in a name.
  for (const std::string& id : std::vector<std::string>{"auth0|5f1c2a", "me@example.org", "a.b", "../evil", std::string(300, 'x')}) {
    SCOPED_TRACE(id);
    // Each id needs fresh databases, since rows claimed by one id would no longer be free for the
    // next.
    auto s = start();
    build_topology(s->topology());
    fx::sessions_without_app_tables(s->sessions(), {fx::session_row("r1", "completed", "2024-01-01T00:00:00.000")});
    // The document has to exist beforehand, or finding it in place afterwards would prove nothing.
    s->root.write("settings/user_settings.json", "{}");
    // The capture starts after the app is built, so the count below covers the command and not the
    // start-up.
    log::Capture logs;
    ASSERT_TRUE(test::invoke(s->app, "set_current_user", Value{{"userId", id}}).ok);
    EXPECT_EQ(current(s->app), id);
    EXPECT_EQ(owners(s->topology(), "SELECT circuit_id, user_id FROM circuits ORDER BY circuit_id"),
              (std::vector<std::string>{"c1:" + id, "c2:other"}));
    EXPECT_EQ(owners(s->topology(), "SELECT sequence_id, user_id FROM sequences ORDER BY sequence_id"),
              (std::vector<std::string>{"ref:NULL", "s1:" + id, "s2:other"}));
    EXPECT_EQ(owners(s->topology(), "SELECT id, user_id FROM circuit_schedules ORDER BY id"),
              (std::vector<std::string>{"p1:" + id, "p2:other"}));
    EXPECT_EQ(owners(s->sessions(), "SELECT id, user_id FROM sessions"), (std::vector<std::string>{"r1:" + id}));
    // The machine-wide document stays where it is and no marker is written.
    EXPECT_TRUE(stdfs::exists(s->root / "settings" / "user_settings.json"));
    // The first test finds this same marker after an ordinary id, so its absence here means the
    // attachment was skipped.
    EXPECT_FALSE(stdfs::exists(s->root / "settings" / ".cloisonne-par-compte"));
    // ASSERT, because the next line reads element 0.
    ASSERT_EQ(logs.messages(log::Level::Warn).size(), 1u);
    EXPECT_TRUE(logs.messages(log::Level::Warn)[0].starts_with("⚠️ set_current_user : "));
  }
}

TEST(SetCurrentUser, ARefusedArgumentRunsNothing) {
  auto s = start();
  // A number is not converted to the text "5": decoding the arguments fails before the command
  // does any work.
  auto a = test::invoke(s->app, "set_current_user", Value{{"userId", 5}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error_text(),
            "invalid args `userId` for command `set_current_user`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(current(s->app), std::nullopt);
}

TEST(CharacterCommands, AnswerForTheSignedInAccount) {
  auto s = start();
  // Without an account the list is empty; it is not an error.
  EXPECT_EQ(test::invoke(s->app, "list_account_rosters").json, "[]");
  // A serverId without a name is refused as "invalid" although nobody is signed in, so the
  // arguments are checked against each other before the account is. The next call gives neither of
  // the two, passes that check and stops at "no_account".
  EXPECT_EQ(test::invoke(s->app, "set_wanted_character", Value{{"account", "acc"}, {"serverId", 3}}).error_text(),
            "invalid");
  EXPECT_EQ(test::invoke(s->app, "set_wanted_character", Value{{"account", "acc"}}).error_text(), "no_account");
  ASSERT_TRUE(test::invoke(s->app, "set_current_user", Value{{"userId", "me"}}).ok);
  // Both maps are keyed by user id first. Under it, rosters are keyed by account and accounts by
  // character id. The file is written after sign-in, so the commands below have to pick it up from
  // disk.
  s->root.write("characters.json", R"({"rosters": {"me": {"acc": {"account": "acc", "readAt": 1, "servers": [
      {"id": 3, "characters": [{"name": "Eni"}]}]}}}, "accounts": {"me": {"1": {"characterId": 1, "syncedAt": 2}}}})");
  // Server 3 exists in the roster but lists only Eni, so the pair (3, Iop) is refused and nothing
  // is stored.
  EXPECT_EQ(test::invoke(s->app, "set_wanted_character", Value{{"account", "acc"}, {"serverId", 3}, {"name", "Iop"}})
                .error_text(),
            "not_listed");
  auto set = test::invoke(s->app, "set_wanted_character", Value{{"account", "acc"}, {"serverId", 3}, {"name", "Eni"}});
  ASSERT_TRUE(set.ok) << set.error_text();
  EXPECT_EQ(set.json, "null");
  // The stored choice comes back as "wanted" beside the roster it belongs to. The comparison is on
  // exact text, so the order of the members counts as well.
  EXPECT_EQ(test::invoke(s->app, "list_account_rosters").json,
            R"([{"account":"acc","readAt":1,"servers":[{"id":3,"characters":[{"name":"Eni"}]}],"wanted":{"serverId":3,"name":"Eni"}}])");
  // The map becomes an array of its values: the key "1" is dropped and the entry carries its own
  // characterId.
  EXPECT_EQ(test::invoke(s->app, "list_synced_characters").json, R"([{"characterId":1,"syncedAt":2}])");
  // A negative id fails while the arguments are decoded as u32, so the answer names the argument
  // instead of being the command's own "invalid" or "not_listed".
  EXPECT_EQ(test::invoke(s->app, "set_wanted_character", Value{{"account", "acc"}, {"serverId", -1}, {"name", "Eni"}})
                .error_text(),
            "invalid args `serverId` for command `set_wanted_character`: invalid value: integer `-1`, expected u32");
}

}  // namespace
}  // namespace pm::data
