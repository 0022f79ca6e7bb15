// The machine identifier from machine-id files in a temporary folder and through the command.
#include "cloud/machine_id.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "app/dispatcher.hpp"
#include "core/log/log.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/temp_dir.hpp"

namespace pm::cloud {
namespace {

// Hands get_machine_id lists of files to try in order and checks that the first usable one decides
// the identifier, a hash in 64 lower-case hex digits. When no file yields an id, the result is
// empty and a warning gives the reason. The last test asks through the command instead, so its
// answer depends on the machine it runs on.
TEST(MachineId, IsTheHashOfThePrefixAndTheIdAsRead) {
  test::TempDir dir;
  const auto lower = dir.write("lower", "0123456789abcdef0123456789abcdef\n");
  const auto upper = dir.write("upper", "0123456789ABCDEF0123456789ABCDEF\n");
  const auto bare = dir.write("bare", "0123456789abcdef0123456789abcdef");
  const auto id = get_machine_id({lower});
  ASSERT_TRUE(id);
  // SHA-256 of "pell-mora-device:0123456789abcdef0123456789abcdef".
  EXPECT_EQ(*id, "938bbe24d7496f5fe5512666487ee2f80f8a264154b75e0dccb1f0c71c8cef6f");
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(get_machine_id({lower}), id);
  EXPECT_EQ(get_machine_id({bare}), id) << "only the trailing newline goes";
  EXPECT_NE(get_machine_id({upper}), id) << "hashed unchanged, case included";
  EXPECT_EQ(kMachineIdPrefix.size(), 17u);
}

TEST(MachineId, FallsBackToTheSecondSourceThenAnswersNullWithAWarning) {
  test::TempDir dir;
  const auto second = dir.write("dbus-id", "abc\n");
  // Nothing remains once the newline is removed, so this file counts as having no id.
  const auto empty = dir.write("empty", "\n");
  EXPECT_EQ(get_machine_id({dir / "missing", second}), machine_id_of("abc"));
  log::Capture logs;
  EXPECT_EQ(get_machine_id({dir / "missing", empty}), std::nullopt);
  const auto warnings = logs.messages(log::Level::Warn);
  // One warning for the whole call, although two files were tried.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Hardware ID unavailable: machine-id not found: ", 0), 0u) << warnings[0];
  EXPECT_EQ(get_machine_id({dir / "missing"}), std::nullopt);
  // The capture still holds the earlier warning, so back() picks the one for the missing file.
  EXPECT_NE(logs.messages(log::Level::Warn).back().find("No such file or directory"), std::string::npos);
}

TEST(MachineId, TheCommandAnswersTheSameIdentifierTwice) {
  auto app = std::make_shared<shell::App>();
  app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  const shell::Answer first = test::invoke(app, "get_machine_id");
  const shell::Answer second = test::invoke(app, "get_machine_id");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.json, second.json);
  // A machine without an id answers null, which is accepted as long as both calls agree.
  if (first.json != "null") {
    EXPECT_TRUE(std::regex_match(first.json, std::regex("\"[0-9a-f]{64}\"")));
  }
}

}  // namespace
}  // namespace pm::cloud
