// The computer's description from fixture files: os-release quoting and fallback, and the
// battery rule (a laptop's battery, a UPS, a mouse's battery, an unreadable folder).
#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "platform/power.hpp"
#include "support/temp_dir.hpp"
#include "system/computer_info.hpp"

namespace pm::system {
namespace {

TEST(ComputerInfo, PrettyNameAndKindFromTheirFiles) {
  test::TempDir root;
  root.write("etc-os", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  root.write("lib-os", "PRETTY_NAME='Repli 1'\n");
  // A value of blanks only counts as no name at all.
  root.write("blank-os", "PRETTY_NAME=\"  \"\n");
  EXPECT_EQ(os_release_pretty_name(root / "etc-os"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os_release_pretty_name(root / "lib-os"), "Repli 1");
  EXPECT_EQ(os_release_pretty_name(root / "blank-os"), std::nullopt);
  EXPECT_EQ(os_release_pretty_name(root / "absent"), std::nullopt);

  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<bool> laptop;
  };
  // A "Battery" entry counts when its scope is missing or "System"; scope "Device" marks a
  // peripheral's own battery, so the mouse gives false. A UPS has a type of its own and gives
  // false too.
  const std::vector<Case> cases = {
      {"laptop", {{"AC/type", "Mains\n"}, {"BAT0/type", "Battery\n"}}, true},
      {"laptop with scope", {{"BAT1/type", "Battery\n"}, {"BAT1/scope", "System\n"}}, true},
      {"ups", {{"ups/type", "UPS\n"}}, false},
      {"mouse", {{"hid/type", "Battery\n"}, {"hid/scope", "Device\n"}}, false},
      {"desktop", {{"AC/type", "Mains\n"}}, false},
  };
  for (const auto& c : cases) {
    test::TempDir power;
    for (const auto& [path, text] : c.files) power.write(path, text);
    EXPECT_EQ(platform::has_long_term_battery(power.path()), c.laptop) << c.label;
  }
  // An unreadable folder gives no answer instead of false, so "unknown" stays distinct from "no
  // battery".
  EXPECT_EQ(platform::has_long_term_battery(root / "no-such-folder"), std::nullopt);

  test::TempDir power;
  power.write("BAT0/type", "Battery\n");
  // The first os-release path is absent, so the name has to come from the second one: "Repli 1".
  const auto info = read_computer_info({root / "absent", root / "lib-os", power.path()});
  const auto v = to_json(info);
  EXPECT_EQ(v["os"], "Repli 1");
  EXPECT_EQ(v["kind"], "laptop");
  // With no power folder to read, the kind is JSON null, not a guess at a desktop.
  EXPECT_EQ(to_json(read_computer_info({root / "absent", root / "absent", root / "absent"}))["kind"], nullptr);
}

}  // namespace
}  // namespace pm::system
