// The credentials in a real Secret Service (a private gnome-keyring-daemon): what one
// pellmora-invoke process stores another reads back, the item's exact text as secret-tool sees
// it, the consolidation of the legacy items, no token in clear in any file, and the console's
// farewell at exit with the stored credentials.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <mutex>
#include <regex>

#include "app/support_binaries.hpp"
#include "support/https_server.hpp"
#include "support/keyring_session.hpp"

namespace pm::cloud {
namespace {

namespace stdfs = std::filesystem;

// Runs every command in a process of its own inside a private keyring session, so a value read
// back must have outlived the process that stored it. The secret-tool program acts as a second
// client: it plants legacy items and shows the record's raw text. Answers are checked on standard
// output and log lines on standard error. The keyring and the data root belong to the fixture, so
// the processes of one test share them and separate tests do not.
class Keyring : public testing::Test {
 protected:
  test::KeyringSession keyring;
  test::TempDir root;

  proc::Output invoke(const std::string& command, const std::string& payload = "{}",
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // The std::nullopt stands where legacy() passes its input text: this program is given nothing
    // on standard input.
    return keyring.run(test::bin("pellmora-invoke"), {"--data-root", root.path().string(), command, payload},
                       std::nullopt, env);
  }
  proc::Output invoke_as(const std::string& user, const std::string& command, const std::string& payload = "{}") {
    return keyring.run(test::bin("pellmora-invoke"),
                       {"--data-root", root.path().string(), "--user", user, command, payload});
  }
  // A missing item gives empty output, so this cannot tell it from an item holding an empty
  // string.
  std::string lookup(const std::string& account) {
    auto r = keyring.run("secret-tool", {"lookup", "service", "pell-mora", "account", account});
    return r.out;
  }
  // secret-tool reads the secret from standard input, which is why the value is not among the
  // arguments.
  void legacy(const std::string& account, const std::string& value) {
    auto r = keyring.run("secret-tool", {"store", "--label=old", "service", "pell-mora", "account", account}, value);
    ASSERT_TRUE(r.status.success()) << r.err;
  }
  // Whether any file under `dir` holds `needle` as plain bytes.
  static bool some_file_holds(const stdfs::path& dir, const std::string& needle) {
    // A folder that was never created holds nothing; iterating over it would throw.
    if (!stdfs::exists(dir)) return false;
    for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(Keyring, OneProcessStoresAndAnotherReadsBack) {
  // Long and distinctive, so that a byte search through the files cannot hit it by chance.
  const std::string token = "tok-5f1e2d3c4b5a69788796a5b4c3d2e1f0";
  auto stored = invoke("store_auth_token", R"({"token":")" + token + R"("})");
  ASSERT_EQ(stored.status.code(), 0) << stored.out << stored.err;
  EXPECT_EQ(stored.out, "null\n");
  ASSERT_EQ(invoke("store_device_id", R"({"deviceId":"dev-1"})").out, "null\n");
  EXPECT_EQ(invoke("get_auth_token").out, "\"" + token + "\"\n");
  EXPECT_EQ(invoke("get_device_id").out, "\"dev-1\"\n");
  EXPECT_EQ(lookup("credentials"), R"({"auth_token":")" + token + R"(","device_id":"dev-1"})");
  // Both the application's data root and the keyring session's home are searched, as either could
  // receive a copy.
  EXPECT_FALSE(some_file_holds(root.path(), token));
  EXPECT_FALSE(some_file_holds(keyring.home(), token));
  ASSERT_EQ(invoke("delete_auth_token").out, "null\n");
  EXPECT_EQ(lookup("credentials"), R"({"device_id":"dev-1"})");
  // Another save after the deletion must not bring the token back.
  ASSERT_EQ(invoke("store_device_id", R"({"deviceId":"x"})").out, "null\n");
  EXPECT_EQ(invoke("get_auth_token").out, "null\n");
}

TEST_F(Keyring, StoreThenDeleteLeavesTheEmptyRecord) {
  ASSERT_EQ(invoke("store_auth_token", R"({"token":"t"})").out, "null\n");
  ASSERT_EQ(invoke("delete_auth_token").out, "null\n");
  // The two braces also prove that the item still exists, since a deleted one would print nothing.
  EXPECT_EQ(lookup("credentials"), "{}");
}

TEST_F(Keyring, TheLegacyTokenIsConsolidatedOnce) {
  legacy("session-token", "legacy-token");
  const auto first = invoke("get_auth_token");
  EXPECT_EQ(first.out, "\"legacy-token\"\n") << first.err;
  EXPECT_EQ(lookup("credentials"), R"({"auth_token":"legacy-token"})");
  // Empty output here means the legacy item is gone.
  EXPECT_EQ(lookup("session-token"), "");
  const auto second = invoke("get_auth_token");
  EXPECT_EQ(second.out, "\"legacy-token\"\n");
  const std::string line = "Keychain migration: anciens items consolidés en un seul blob JSON";
  EXPECT_NE(first.err.find(line), std::string::npos) << first.err;
  // The second process starts with no memory of the first, so its silence comes from what the
  // keyring now holds.
  EXPECT_EQ(second.err.find(line), std::string::npos) << second.err;
}

TEST_F(Keyring, TheRemoteSwitchAndTheMachineIdAnswerThroughTheConsole) {
  ASSERT_EQ(invoke_as("A", "set_remote_enabled", R"({"enabled":true})").out, "null\n");
  EXPECT_EQ(invoke_as("A", "get_remote_enabled").out, "true\n");
  // The owner is saved in the record, so the comparison with the signed-in user works across
  // processes.
  EXPECT_EQ(invoke_as("B", "get_remote_enabled").out, "false\n") << "the switch remembers its owner";
  EXPECT_EQ(lookup("credentials"), R"({"remote_enabled":true,"remote_owner_user_id":"A"})");
  const auto first = invoke("get_machine_id");
  ASSERT_EQ(first.status.code(), 0) << first.err;
  // Needs a machine with a readable identifier: an answer of null would fail the match.
  EXPECT_TRUE(std::regex_match(first.out, std::regex("\"[0-9a-f]{64}\"\n"))) << first.out;
  EXPECT_EQ(invoke("get_machine_id").out, first.out);
}

TEST_F(Keyring, TheConsoleSaysGoodbyeAtExitWithTheStoredCredentials) {
  const std::string token = "tok-farewell-91ab";
  ASSERT_EQ(invoke("store_auth_token", R"({"token":")" + token + R"("})").out, "null\n");
  ASSERT_EQ(invoke("store_device_id", R"({"deviceId":"dev-farewell"})").out, "null\n");

  test::HttpsServer relay{{"relay.pellmora.test"}};
  std::mutex mutex;
  std::vector<std::string> seen;
  relay.raw().Post("/api/user/remote-leaving", [&](const httplib::Request& req, httplib::Response& res) {
    // The handler runs on a server thread while the test body owns the list, so both take the
    // lock.
    std::lock_guard lock(mutex);
    seen.push_back(req.get_header_value("Authorization") + " " + req.get_header_value("x-device-id"));
    res.status = 204;
  });
  const std::string origin = relay.url("relay.pellmora.test", "");
  std::string pins;
  // Joins the pins with commas, with none before the first.
  for (const auto& p : relay.resolve_pins()) pins += (pins.empty() ? "" : ",") + p;
  const std::vector<std::pair<std::string, std::string>> env{{"PELLMORA_TEST_RESOLVE", pins},
                                                              {"PELLMORA_TEST_CA_FILE", relay.ca_file().string()},
                                                              {"PELLMORA_TEST_SERVICE_ORIGIN", origin}};
  // The address differs from the origin given in the environment. The command still answers null,
  // because the refusal comes only when the process says its farewell.
  const auto refused = invoke("set_remote_farewell_api", R"({"apiBaseUrl":"https://elsewhere.pellmora.test"})", env);
  EXPECT_EQ(refused.out, "null\n");
  EXPECT_NE(refused.err.find("[RemoteFarewell] Adieu au relais non envoyé : adresse refusée"), std::string::npos) << refused.err;

  // The added slash must be tolerated: the request still has to reach the exact path registered
  // above.
  const auto sent = invoke("set_remote_farewell_api", R"({"apiBaseUrl":")" + origin + R"(/"})", env);
  EXPECT_EQ(sent.status.code(), 0) << sent.err;
  EXPECT_NE(sent.err.find("[RemoteFarewell] Adieu au relais envoyé (statut 204)"), std::string::npos) << sent.err;
  EXPECT_EQ(sent.err.find(token), std::string::npos);
  EXPECT_EQ(sent.err.find("dev-farewell"), std::string::npos);
  std::lock_guard lock(mutex);
  // A single entry for two runs shows that the refused one sent nothing to this relay.
  EXPECT_EQ(seen, (std::vector<std::string>{"Bearer " + token + " dev-farewell"}));
}

}  // namespace
}  // namespace pm::cloud
