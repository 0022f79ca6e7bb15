// The game-client commands through the command console: their arguments, refusals and answers.
#include <gtest/gtest.h>

#include "app/support_binaries.hpp"
#include "support/game_process_lock.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

// Runs the pellmora-invoke executable once per table row and compares the exit code and the
// printed text. Refused arguments exit with 1 and name the argument at fault; accepted ones exit
// with 0 and print JSON. The rows share one data root and one settings folder, and the
// GameProcessLock is held until the last row is done.
TEST(DofusClientCommands, ThroughTheConsole) {
  test::TempDir data, game;
  test::GameProcessLock no_game;
  struct Case {
    std::string command, args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {"read_keyboard_layout", R"({"keys":[{"code":"KeyQ","windowsScan":16,"macosKey":12}]})", 0,
       R"({"family":null,"names":{}})"},
      {"read_keyboard_layout", R"({"keys":[["KeyQ",16]]})", 1,
       "invalid args `keys` for command `read_keyboard_layout`: invalid length 2, expected struct KeyPosition with 3 elements"},
      {"read_keyboard_layout", "{}", 1,
       "invalid args `keys` for command `read_keyboard_layout`: command read_keyboard_layout missing required key keys"},
      {"get_dofus_config_photos", "{}", 0, "[]"},
      {"get_dofus_config_photos", R"({"expectedBindings":null})", 0, "[]"},
      {"get_dofus_config_photos", R"({"expectedBindings":{"Common/mapUp":{"code":"KeyW"}}})", 1,
       "invalid args `expectedBindings` for command `get_dofus_config_photos`: missing field `modifiers`"},
      {"close_dofus", "{}", 0, "true"},
      {"restore_player_dofus_settings", "{}", 0, R"({"outcome":"nothing","error":null})"},
  };
  for (const auto& c : cases) {
    // The checks below print no command of their own, so the trace tells which row failed.
    SCOPED_TRACE(c.command + " " + c.args);
    const auto r = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), c.command, c.args},
                                    {{"PM_DOFUS_SETTINGS_ROOT", game.path().string()}, {"DISPLAY", ":9999"}});
    EXPECT_EQ(r.status.code(), c.code) << r.err;
    // Both outcomes are read from standard output; the error stream is shown just to explain a
    // wrong exit code. Trailing newlines are dropped so that the table can hold the bare text.
    std::string out = r.out;  // the answer, or the error text
    while (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace pm::commands
