// The credentials commands through the real command table on an in-memory keyring whose reads,
// writes and deletions can fail: record text, consolidation of the legacy items, failed saves,
// the size limit and the remote-control switch.
#include "cloud/credentials.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "data/user_context.hpp"
#include "support/fixtures/invoke.hpp"

namespace pm::cloud {
namespace {

// Sends commands by name with JSON payloads and compares their answers, then looks past them at
// the raw stored item, the store's write count and the captured log lines. The fixture installs a
// fresh store before each test and another one after it, so neither items nor injected failures
// carry over. A Reply holds the success flag with the answer's JSON, or with the error text when
// the command fails. Within a test the calls build on each other, so their order matters.
struct Reply {
  bool ok;
  std::string text;
  bool operator==(const Reply&) const = default;
};
// GoogleTest finds this through Reply's namespace and uses it to print a mismatch as readable
// text.
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << (r.ok ? "ok " : "error ") << r.text; }

// Compared in full, so the logged line must match it character for character.
const std::string kMigrated = "Keychain migration: anciens items consolidés en un seul blob JSON";

class CredentialsCommands : public testing::Test {
 protected:
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();
  // Lives as long as the fixture, so its lines add up over all the calls of one test.
  log::Capture logs;

  // The app gets the same shared context the test holds, so a later set_current_user_id changes
  // who is signed in for the following commands.
  void SetUp() override {
    use_credentials_store(store);
    app->states().manage(ctx);
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }
  void TearDown() override { use_credentials_store(std::make_shared<platform::MemorySecretStore>()); }

  // On success the text is JSON, so a stored string comes back with its quotes and an absent value
  // as null; an error text comes without quotes.
  Reply call(const std::string& name, const std::string& payload = "{}") {
    const shell::Answer a = test::invoke(app, name, json::parse(payload));
    return {a.ok, a.ok ? a.json : a.error_text()};
  }
  // Asks the store directly, so looking at the item cannot itself trigger a consolidation.
  std::optional<std::string> item() const { return store->peek(kCredentialsAccount); }
};

TEST_F(CredentialsCommands, FirstStartAnswersNullAndWritesNothing) {
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "null"}));
  EXPECT_EQ(call("get_device_id"), (Reply{true, "null"}));
  EXPECT_EQ(call("get_remote_enabled"), (Reply{true, "false"}));
  // Reading an empty keyring must not create a record.
  EXPECT_EQ(store->writes(), 0);
  EXPECT_TRUE(logs.messages(log::Level::Info).empty());
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());
}

// The fields are stored in the order switch, device, token, yet the record lists token, device,
// switch, owner: the text does not depend on the order of the calls. The owner "A" is not in a
// payload; it comes from the signed-in user.
TEST_F(CredentialsCommands, EveryFieldIsWrittenCompactInTableOrderAndDeleteKeepsTheRest) {
  ctx->set_current_user_id("A");
  EXPECT_EQ(call("set_remote_enabled", R"({"enabled":true})"), (Reply{true, "null"}));
  EXPECT_EQ(call("store_device_id", R"({"deviceId":"dev\"1"})"), (Reply{true, "null"}));
  EXPECT_EQ(call("store_auth_token", R"({"token":"tok"})"), (Reply{true, "null"}));
  EXPECT_EQ(item(), R"({"auth_token":"tok","device_id":"dev\"1","remote_enabled":true,"remote_owner_user_id":"A"})");
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"tok\""}));
  // Deleting drops the key altogether instead of leaving it with a null value.
  EXPECT_EQ(call("delete_auth_token"), (Reply{true, "null"}));
  EXPECT_EQ(item(), R"({"device_id":"dev\"1","remote_enabled":true,"remote_owner_user_id":"A"})");
  // An empty string is a value of its own: it reads back as "" and not as null.
  EXPECT_EQ(call("store_device_id", R"({"deviceId":""})"), (Reply{true, "null"}));
  EXPECT_EQ(call("get_device_id"), (Reply{true, "\"\""}));
  EXPECT_EQ(load_device_id(), std::optional<std::string>(""));
}

// Removing the last field saves an empty object; the item itself stays in the keyring.
TEST_F(CredentialsCommands, StoreThenDeleteLeavesTheEmptyRecord) {
  EXPECT_EQ(call("store_auth_token", R"({"token":"t"})"), (Reply{true, "null"}));
  EXPECT_EQ(call("delete_auth_token"), (Reply{true, "null"}));
  EXPECT_EQ(item(), "{}");
}

// One bad field spoils the whole record: with "remote_enabled":"yes" even the well-formed token
// "a" is not returned. Unknown keys and surrounding blanks are accepted.
TEST_F(CredentialsCommands, StoredTextsAreReadStrictly) {
  struct Case {
    std::string stored;
    std::string token;  // what get_auth_token answers
  };
  const Case cases[] = {
      {"{}", "null"},
      {R"(  {"auth_token":"a","extra":[1,{"x":2}]} )", "\"a\""},
      {R"({"auth_token":null,"device_id":"d"})", "null"},
      {R"({"auth_token":"a","auth_token":"b"})", "null"},  // a key twice: unreadable
      {R"({"auth_token":5})", "null"},
      {R"({"remote_enabled":"yes","auth_token":"a"})", "null"},
      {R"({"auth_token":"a"} x)", "null"},
      {R"(["a"])", "null"},
      {"not json", "null"},
  };
  for (const auto& c : cases) {
    store->put(kCredentialsAccount, c.stored);
    EXPECT_EQ(call("get_auth_token"), (Reply{true, c.token})) << c.stored;
    EXPECT_EQ(item(), c.stored) << "an unreadable item is left alone until the next save";
  }
  // Seeding with put does not count as a write, so zero shows that none of the reads saved
  // anything.
  EXPECT_EQ(store->writes(), 0);
}

// The first read does the work and the second finds the new item, hence one write and one log line
// after two reads.
TEST_F(CredentialsCommands, LegacyItemsAreConsolidatedOnceAndDeletedAfterTheSave) {
  store->put(kLegacyTokenAccount, "old-token");
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"old-token\""}));
  EXPECT_EQ(item(), R"({"auth_token":"old-token"})");
  EXPECT_EQ(store->peek(kLegacyTokenAccount), std::nullopt);
  EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{kMigrated}));
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"old-token\""}));
  EXPECT_EQ(store->writes(), 1);
  EXPECT_EQ(logs.messages(log::Level::Info).size(), 1u);
}

// An unreadable item counts as missing here, so the legacy values replace it. The empty legacy
// token is carried over as "" and not dropped.
TEST_F(CredentialsCommands, AnUnreadableItemGivesWayToTheLegacyItems) {
  store->put(kCredentialsAccount, R"({"auth_token":"x","auth_token":"y"})");
  store->put(kLegacyTokenAccount, "");
  store->put(kLegacyDeviceAccount, "dev");
  EXPECT_EQ(call("get_device_id"), (Reply{true, "\"dev\""}));
  EXPECT_EQ(item(), R"({"auth_token":"","device_id":"dev"})");
  EXPECT_EQ(store->peek(kLegacyDeviceAccount), std::nullopt);
}

// Legacy items may go only once the new record is saved; deleting them first would lose the
// credentials when the write fails. The read still answers from them meanwhile.
TEST_F(CredentialsCommands, AFailedConsolidatingSaveKeepsTheLegacyItemsAndTriesAgain) {
  store->put(kLegacyTokenAccount, "old-token");
  store->put(kLegacyDeviceAccount, "old-dev");
  store->fail_writes(true);
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"old-token\""}));
  EXPECT_EQ(store->peek(kLegacyTokenAccount), "old-token");
  EXPECT_EQ(store->peek(kLegacyDeviceAccount), "old-dev");
  EXPECT_EQ(item(), std::nullopt);
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{
                "⚠️ Keychain migration: anciens items conservés, enregistrement impossible : injected write failure"}));
  EXPECT_TRUE(logs.messages(log::Level::Info).empty());
  store->fail_writes(false);
  // Asking for the device alone moves both items, so the token lands in the record too.
  EXPECT_EQ(call("get_device_id"), (Reply{true, "\"old-dev\""}));
  EXPECT_EQ(item(), R"({"auth_token":"old-token","device_id":"old-dev"})");
  EXPECT_EQ(store->peek(kLegacyTokenAccount), std::nullopt);
}

TEST_F(CredentialsCommands, FailedLegacyDeletionsAndReadsAreIgnored) {
  store->put(kLegacyTokenAccount, "t");
  // The save has already succeeded when the deletion fails, so the command still answers the
  // token.
  store->fail_removes(true);
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"t\""}));
  EXPECT_EQ(item(), R"({"auth_token":"t"})");
  store->fail_reads(true);
  // The item still holds "t", but a keyring that cannot be read answers like an empty one, without
  // an error.
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "null"}));
  EXPECT_EQ(load_device_id(), std::nullopt);
}

TEST_F(CredentialsCommands, AFailedSaveAnswersItsReasonAndKeepsTheItem) {
  // Without a user, set_remote_enabled would fail for that reason and never reach the failing
  // save.
  ctx->set_current_user_id("A");
  EXPECT_EQ(call("store_auth_token", R"({"token":"old"})"), (Reply{true, "null"}));
  const std::string before = *item();
  store->fail_writes(true);
  const std::string failed = "❌ Identifiants non enregistrés : injected write failure";
  EXPECT_EQ(call("store_auth_token", R"({"token":"new"})"), (Reply{false, failed}));
  EXPECT_EQ(call("delete_auth_token"), (Reply{false, failed}));
  EXPECT_EQ(call("store_device_id", R"({"deviceId":"d"})"), (Reply{false, failed}));
  EXPECT_EQ(call("set_remote_enabled", R"({"enabled":true})"), (Reply{false, failed}));
  EXPECT_EQ(item(), before);
  // Reads the old token again, so the refused one was not kept in memory either.
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"old\""}));
}

TEST_F(CredentialsCommands, RecordsPastTheUtf16LimitAreRefused) {
  // {"auth_token":"<n>"} is n + 17 units; "😀" is two UTF-16 units in four bytes.
  EXPECT_EQ(call("store_auth_token", R"({"token":"old"})"), (Reply{true, "null"}));
  const std::string fits(1280 - 17, 'a');
  EXPECT_EQ(call("store_auth_token", json::to_compact(json::Value{{"token", fits}})), (Reply{true, "null"}));
  // 1262 letters, 2 units for the emoji and 17 for the frame make 1281. Counted in code points the
  // record would be 1280 and fit; counted in bytes it would be 1283, so the number in the message
  // proves the unit.
  const std::string over = std::string(1280 - 17 - 1, 'a') + "😀";
  EXPECT_EQ(call("store_auth_token", json::to_compact(json::Value{{"token", over}})),
            (Reply{false, "❌ Identifiants non enregistrés : texte de 1281 unités UTF-16, maximum 1280"}));
  EXPECT_EQ(call("get_auth_token"), (Reply{true, "\"" + fits + "\""}));
}

TEST_F(CredentialsCommands, RemoteSwitchFollowsItsOwner) {
  struct Step {
    std::optional<std::string> user;  // signed in
    std::string command;              // "set:true", "set:false" or "get"
    Reply answer;
    // Left empty, it means the item is not checked at this step, not that it is absent.
    std::optional<std::string> stored;  // the item afterwards
  };
  const std::string none = "aucun utilisateur connecté";
  const Step steps[] = {
      {std::nullopt, "set:true", {false, none}, std::nullopt},
      {"", "set:true", {false, none}, std::nullopt},
      {"A", "set:true", {true, "null"}, R"({"remote_enabled":true,"remote_owner_user_id":"A"})"},
      {"A", "get", {true, "true"}, std::nullopt},
      {std::nullopt, "get", {true, "false"}, std::nullopt},
      {"", "get", {true, "false"}, std::nullopt},
      {"B", "get", {true, "false"}, std::nullopt},
      {"a", "get", {true, "false"}, std::nullopt},
      {"B", "set:false", {true, "null"}, R"({"remote_enabled":false,"remote_owner_user_id":"B"})"},
      {"A", "get", {true, "false"}, std::nullopt},
      {"B", "get", {true, "false"}, std::nullopt},
      {"B", "set:true", {true, "null"}, R"({"remote_enabled":true,"remote_owner_user_id":"B"})"},
      {"B", "get", {true, "true"}, std::nullopt},
  };
  int n = 0;
  // The store is kept between steps. A turns the switch on at step 2 and B reads false at step 6;
  // B's "set:false" at step 8 takes over the ownership, so A reads false at step 9. Step 7 shows
  // that "a" is not "A".
  for (const auto& s : steps) {
    ctx->set_current_user_id(s.user);
    const Reply r = s.command == "get" ? call("get_remote_enabled")
                                       : call("set_remote_enabled", s.command == "set:true" ? R"({"enabled":true})"
                                                                                             : R"({"enabled":false})");
    EXPECT_EQ(r, s.answer) << "step " << n;
    if (s.stored) {
      EXPECT_EQ(item(), s.stored) << "step " << n;
    }
    ++n;
  }
  // A switch that is on but names no owner counts as off, even for a signed-in user.
  store->put(kCredentialsAccount, R"({"remote_enabled":true})");
  ctx->set_current_user_id("A");
  EXPECT_EQ(call("get_remote_enabled"), (Reply{true, "false"})) << "no owner";
}

}  // namespace
}  // namespace pm::cloud
