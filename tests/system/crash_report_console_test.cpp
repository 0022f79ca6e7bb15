// The crash-report commands through the real pellmora-invoke on a fixture data root.
#include <gtest/gtest.h>

#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "support/temp_dir.hpp"

namespace pm::system {
namespace {

TEST(CrashReportConsole, BugReportBlobListAndDiscard) {
  test::TempDir root;
  // A real report is on disk, so the empty list and the refused discard below come from nobody
  // being signed in, not from an empty folder.
  root.write("pending-reports/acc-1/20261216T191200123-0a1b2c3d/envelope.json", R"({"code":"E"})");
  // Home, runtime and application data folders all point into the temporary root for the started
  // program.
  const std::vector<std::pair<std::string, std::string>> env{
      {"HOME", root.path().string()}, {"XDG_RUNTIME_DIR", root.path().string()}, {"APPDATA", root.path().string()}};
  auto invoke = [&](const std::string& command, const std::string& args) {
    return test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), command, args}, env);
  };
  const auto blob = invoke("encrypt_bug_report_blob", R"({"payload":"rapport"})");
  ASSERT_EQ(blob.status.code(), 0) << blob.err;
  std::vector<std::string> keys;
  const auto answer = json::parse(blob.out);
  for (const auto& [k, _] : answer.items()) keys.push_back(k);
  // The answer is read from standard output, and both the names of the fields and their order are
  // checked.
  EXPECT_EQ(keys, (std::vector<std::string>{"ciphertextB64", "nonceB64", "encryptedKeyB64", "encryptedKeyAiopsB64", "scheme"}));
  // Nobody is signed in on a fresh console: nothing listed, nothing discarded.
  const auto list = invoke("list_pending_crash_reports", "{}");
  EXPECT_EQ(list.out, "[]\n") << list.err;
  const auto discard = invoke("discard_pending_crash_report", R"({"localId":"20261216T191200123-0a1b2c3d"})");
  EXPECT_EQ(discard.out, "false\n") << discard.err;
  EXPECT_TRUE(std::filesystem::exists(root / "pending-reports/acc-1/20261216T191200123-0a1b2c3d/envelope.json"));
  const auto purge = invoke("purge_pending_crash_reports", "{}");
  // The report is still there, yet nothing is purged: it has a readable envelope and is fresh, and
  // a missing creation date alone does not condemn it.
  EXPECT_EQ(purge.out, "{\"removed\":0,\"freedBytes\":0}\n") << purge.err;
}

}  // namespace
}  // namespace pm::system
