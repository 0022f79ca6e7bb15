// The command console end to end: the real executable, the real dispatcher, the real table.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "core/text/unicode.hpp"
#include "system/computer_info.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

struct ConsoleCase {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class Console : public testing::TestWithParam<ConsoleCase> {};

TEST_P(Console, PrintsTheAnswerOrTheErrorText) {
  test::TempDir root;
  std::vector<std::string> args{"--data-root", root.path().string()};
  for (auto& a : GetParam().args) args.push_back(a);
  const auto r = test::run_binary("pellmora-invoke", args);
  EXPECT_EQ(r.status.code(), GetParam().exit_code) << r.err;
  EXPECT_EQ(r.out, GetParam().out + "\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Console,
    testing::Values(
        ConsoleCase{{"components_target"}, 0, R"("linux-x86_64")"},
        ConsoleCase{{"bot_stop "}, 1, "Command bot_stop  not found"},
        ConsoleCase{{"keep_cursor_visible", R"({"shape":5})"}, 1,
                    "invalid args `shape` for command `keep_cursor_visible`: invalid type: integer `5`, expected a string"},
        ConsoleCase{{"keep_cursor_visible"}, 0, "null"},
        ConsoleCase{{"keep_cursor_visible", R"({"shape":null})"}, 0, "null"},
        ConsoleCase{{"keep_cursor_visible", R"({"shape":"arrow"})"}, 0, "null"},
        ConsoleCase{{"set_space_repeat_guard"}, 1,
                    "invalid args `enabled` for command `set_space_repeat_guard`: command set_space_repeat_guard missing "
                    "required key enabled"},
        ConsoleCase{{"set_space_repeat_guard", R"({"enabled":true})"}, 0, "null"},
        ConsoleCase{{"dev_write_demo_capture", R"({"payload":"x"})"}, 1,
                    "invalid args `filename` for command `dev_write_demo_capture`: command dev_write_demo_capture "
                    "missing required key filename"},
        ConsoleCase{{"dev_write_demo_capture", R"({"payload":"x","filename":"a.png"})"}, 1,
                    "❌ Commande de capture disponible uniquement en build dev"},
        ConsoleCase{{"dev_write_demo_capture", R"({"payload":7,"filename":"a.png"})"}, 1,
                    "invalid args `payload` for command `dev_write_demo_capture`: invalid type: integer `7`, expected a string"},
        ConsoleCase{{"check_lid_sleep_permission"}, 0, "true"},
        ConsoleCase{{"check_accessibility_permission"}, 0, "true"},
        ConsoleCase{{"check_network_capture_permission"}, 0, "true"},
        ConsoleCase{{"request_accessibility_permission"}, 0, "true"},
        ConsoleCase{{"lid_sleep_permission_applicable"}, 0, "false"},
        ConsoleCase{{"check_screen_recording_permission"}, 0, "true"},
        ConsoleCase{{"request_screen_recording_permission"}, 0, "true"},
        ConsoleCase{{"request_network_capture_permission"}, 0, "true"},
        ConsoleCase{{"open_permission_settings", R"({"permission":"screenRecording"})"}, 1,
                    "Réglages de macOS absents de ce système : "
                    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
        ConsoleCase{{"open_permission_settings", R"({"permission":"ScreenRecording"})"}, 1,
                    "Autorisation sans page de réglages : ScreenRecording"},
        ConsoleCase{{"open_permission_settings", R"({"permission":"accessibility"})"}, 1,
                    "Autorisation sans page de réglages : accessibility"}));

TEST(Console, RefusesAPayloadThatIsNotJson) {
  const auto r = test::run_binary("pellmora-invoke", {"components_target", "{oops"});
  EXPECT_EQ(r.status.code(), 2);
  EXPECT_NE(r.err.find("invalid JSON payload"), std::string::npos) << r.err;
}

TEST(Console, ComputerInfoNamesThisHostAndItsSystem) {
  test::TempDir root;
  const auto r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "computer_info"});
  ASSERT_EQ(r.status.code(), 0) << r.err;
  const auto v = json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "os", "kind"}));
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(v["name"], std::string(text::trim_white_space(host)));
  auto pretty = system::os_release_pretty_name("/etc/os-release");
  if (!pretty) pretty = system::os_release_pretty_name("/usr/lib/os-release");
  ASSERT_TRUE(pretty);
  EXPECT_EQ(v["os"], *pretty);
  EXPECT_TRUE(v["kind"] == "laptop" || v["kind"] == "desktop" || v["kind"].is_null()) << r.out;
}

}  // namespace
}  // namespace pm::app
