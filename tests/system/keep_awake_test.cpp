// Keep-awake, the lid and the restart against a logind double on a private bus: which
// inhibitors are held, the witness file, refusals and a stalled logind.
#include <gtest/gtest.h>

#include <future>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "support/logind_double.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "system/keep_awake.hpp"

namespace pm::system {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Runs the keep-awake, lid and restart commands through the real dispatcher, then asks a logind
// double what it holds and what it was called with. The fixture hands one KeepAwakeState to the
// app, points its power-supply folder at the temporary directory and shortens its bus timeout.
// Tests that call ensure_keep_awake_at_startup pass that same directory, which is where the
// witness file is then looked for. The fake machine is laid out before that call, as the lid comes
// into play with laptop(). Each hold is switched on and off by command, and inhibitors, witness
// and log lines are compared around it.
class KeepAwake : public testing::Test {
 protected:
  test::TempDir root;
  test::LogindDouble logind;
  // Keeps the code away from the session bus of whoever runs the tests. The screen-saver test sets
  // the variable again, to the double's address, for its own scope.
  test::ScopedEnv no_session_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<KeepAwakeState> state = std::make_shared<KeepAwakeState>();
  stdfs::path witness = root / "lid-sleep-set";

  void SetUp() override {
    state->power_supply_root = root / "power";
    state->bus_timeout = 1500ms;
    app->states().manage(state);
  }
  void laptop() {
    root.write("power/AC/type", "Mains\n");
    root.write("power/BAT0/type", "Battery\n");
    root.write("power/BAT0/scope", "System\n");
  }
  // Neither device makes this a laptop: the UPS is not of type Battery, and the mouse is a Battery
  // but with scope Device, where laptop() has System.
  void desktop_with_ups_and_mouse() {
    root.write("power/ups/type", "UPS\n");
    root.write("power/hid-mouse/type", "Battery\n");
    root.write("power/hid-mouse/scope", "Device\n");
  }
  // Blocks until the command answers, so the promise captured by reference outlives the responder
  // that fills it. The check inside is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value.
  shell::Answer call(const std::string& name, const json::Value& args = json::Value::object()) {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{name, args, shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv))) << name;
    return answered.get_future().get();
  }
  // The double drops a closed inhibitor when it sees the hang-up: wait for it.
  std::string settled_inhibitors(const std::string& expected) {
    std::string now;
    // At most 100 rounds of 20 ms, about 2 s. The last text read is returned even when the
    // expected one never came, so the caller's comparison fails showing what was really held.
    for (int i = 0; i < 100; ++i) {
      now = logind.inhibitors();
      if (now.find(expected) != std::string::npos) break;
      std::this_thread::sleep_for(20ms);
    }
    return now;
  }
};

// An empty array in GVariant text carries its type in front, while a filled one is printed without
// it. The two expectations therefore have different shapes.
const char* const kNone = "@a(ssssuu) []";
// Fields in logind's order: what, who, why, mode, uid, pid.
const char* const kSleep = "('sleep:idle', 'Pellmora', 'Pellmora actif', 'block', uint32 1000, uint32 123456)";

TEST_F(KeepAwake, ADesktopHoldsOneSleepInhibitorAndNeverTheLid) {
  desktop_with_ups_and_mouse();
  ensure_keep_awake_at_startup(*state, root.path());
  // Capturing starts after the start-up call, so the exact list compared at the end holds lines of
  // the four on/off calls alone.
  log::Capture logs;
  auto on = call("set_keep_awake", json::Value{{"enabled", true}});
  ASSERT_TRUE(on.ok) << on.error_text();
  EXPECT_EQ(on.json, "null");
  EXPECT_EQ(logind.inhibitors(), std::string("([") + kSleep + "],)\n");
  EXPECT_NE(logind.log().find("Inhibit"), std::string::npos);  // the log is written
  EXPECT_EQ(logind.log().find("HandleLid"), std::string::npos) << logind.log();
  EXPECT_FALSE(stdfs::exists(witness));
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", true}}).ok);  // a second on keeps the one hold
  EXPECT_EQ(logind.inhibitors(), std::string("([") + kSleep + "],)\n");
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", false}}).ok);
  EXPECT_EQ(settled_inhibitors(kNone), std::string("(") + kNone + ",)\n");
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", false}}).ok);  // off while off: no line
  std::vector<std::string> lines;
  for (const auto& r : logs.records()) lines.push_back(r.message);
  // Comparing the whole list also proves that the repeated on and the repeated off log nothing,
  // and that no lid line appears on a desktop.
  EXPECT_EQ(lines, (std::vector<std::string>{"🔄 Anti-veille activé (session, planification ou contrôle à distance)",
                                             "✅ Anti-veille relâché"}));
}

TEST_F(KeepAwake, ALaptopHoldsItsLidWhileAwakeAndWritesTheWitness) {
  laptop();
  ensure_keep_awake_at_startup(*state, root.path());
  struct Case {
    const char* ac;
    const char* dc;
    const char* witness;  // null: none
  };
  // The witness holds the index of the external-power action, then that of the battery action:
  // hibernate is 2 and poweroff 3, giving "2 3". With ignore on both sides closing the lid does
  // nothing already, so there is neither a lid hold nor a file. One side that acts is enough, as
  // in "0 3".
  const Case cases[] = {{"suspend", "suspend", "1 1"}, {"hibernate", "poweroff", "2 3"}, {"ignore", "ignore", nullptr},
                        {"ignore", "halt", "0 3"}, {"lock", "suspend-then-hibernate", "1 1"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(logind.set_manager_string("HandleLidSwitchExternalPower", c.ac));
    ASSERT_TRUE(logind.set_manager_string("HandleLidSwitch", c.dc));
    // A new capture for each case, otherwise the "remis" line of an earlier case would satisfy the
    // check at the end of this one.
    log::Capture logs;
    ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", true}}).ok);
    EXPECT_NE(logind.log().find("Get /org/freedesktop/login1 org.freedesktop.login1.Manager.HandleLidSwitch"), std::string::npos);
    const std::string held = logind.inhibitors();
    EXPECT_NE(held.find(kSleep), std::string::npos) << c.ac;
    if (c.witness) {
      EXPECT_EQ(root.read(witness), c.witness) << c.ac;
      EXPECT_NE(held.find("('handle-lid-switch', 'Pellmora', 'Pellmora actif', 'block'"), std::string::npos) << held;
      EXPECT_TRUE(logs.contains("🔄 Capot fermé : veille coupée tant que l'anti-veille est active")) << c.ac;
    } else {
      EXPECT_FALSE(stdfs::exists(witness)) << c.ac;
      EXPECT_EQ(held.find("handle-lid-switch"), std::string::npos) << held;
    }
    ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", false}}).ok);
    EXPECT_FALSE(stdfs::exists(witness)) << c.ac;
    EXPECT_EQ(settled_inhibitors(kNone), std::string("(") + kNone + ",)\n") << c.ac;
    EXPECT_EQ(logs.contains("✅ Capot fermé : réglage d'origine remis"), c.witness != nullptr) << c.ac;
  }
}

TEST_F(KeepAwake, AWitnessLeftByAKilledRunIsOnlyDeletedAtStartUp) {
  laptop();
  // Stands for a run that died while holding the lid. Logind drops an inhibitor when its holder's
  // descriptor closes, so the file is all that can remain.
  root.write(witness, "1 1");
  log::Capture logs;
  ensure_keep_awake_at_startup(*state, root.path());
  EXPECT_FALSE(stdfs::exists(witness));
  EXPECT_TRUE(logs.contains("✅ Capot fermé : réglage d'origine remis"));
  // The revoke answers true and leaves no witness either.
  ASSERT_TRUE(logind.set_manager_string("HandleLidSwitchExternalPower", "suspend"));
  ASSERT_TRUE(logind.set_manager_string("HandleLidSwitch", "suspend"));
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", true}}).ok);
  ASSERT_TRUE(stdfs::exists(witness));
  // Keep-awake is still on here, so it is the revoke itself that removes the witness, not a
  // switch-off.
  const auto revoked = call("revoke_lid_sleep_permission");
  ASSERT_TRUE(revoked.ok);
  EXPECT_EQ(revoked.json, "true");
  EXPECT_FALSE(stdfs::exists(witness));
  EXPECT_EQ(call("request_lid_sleep_permission").json, "true");
}

TEST_F(KeepAwake, TheScreenSaverKeepsTheScreenOnWhileHeld) {
  logind.start_screensaver();
  // Must be set before the first call. As a local it is undone before the fixture's own override
  // of the same variable, so the two restore in the right order.
  test::ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", logind.address()};
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", true}}).ok);
  ASSERT_TRUE(call("set_keep_awake", json::Value{{"enabled", false}}).ok);
  const auto calls = logind.screensaver_calls();
  EXPECT_NE(calls.find("'Inhibit', [<'Pellmora'>, <'Pellmora actif'>]"), std::string::npos) << calls;
  // UnInhibit has to hand back the cookie that the Inhibit call was answered with, here 7; with
  // another value the screen saver would stay held.
  EXPECT_NE(calls.find("'UnInhibit', [<uint32 7>]"), std::string::npos) << calls;
}

TEST_F(KeepAwake, RefusalsAndAStalledLogindAreErrorsThatTouchNothing) {
  laptop();
  ensure_keep_awake_at_startup(*state, root.path());
  ASSERT_TRUE(logind.set_manager_string("HandleLidSwitchExternalPower", "suspend"));
  ASSERT_TRUE(logind.set_manager_string("HandleLidSwitch", "suspend"));
  ASSERT_TRUE(logind.override_method("Inhibit", "ssss", "h", test::LogindDouble::refusal("Accès refusé")));
  auto refused = call("set_keep_awake", json::Value{{"enabled", true}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error_text(), "Échec activation anti-veille : system: Accès refusé");
  // With both lid settings at suspend a successful start would have written "1 1", so the missing
  // file shows that a refused hold leaves no trace.
  EXPECT_FALSE(stdfs::exists(witness));

  // Restart: recorded, then refused, then stalled past the (scaled) limit.
  auto restarted = call("restart_computer");
  ASSERT_TRUE(restarted.ok) << restarted.error_text();
  // The argument is logind's interactive flag: false means that polkit does not ask the user for a
  // password.
  EXPECT_NE(logind.calls().find("'Reboot', [<false>]"), std::string::npos);
  ASSERT_TRUE(logind.override_method("Reboot", "b", "", test::LogindDouble::refusal("Redémarrage interdit")));
  auto no_restart = call("restart_computer");
  ASSERT_FALSE(no_restart.ok);
  EXPECT_EQ(no_restart.error_text(), "Échec du redémarrage : Redémarrage interdit");

  // Has to stay well under the 2 s sleep of the override below, so that the caller gives up before
  // the double replies.
  state->bus_timeout = 300ms;
  ASSERT_TRUE(logind.override_method("Inhibit", "ssss", "h", "time.sleep(2)"));
  auto stalled = call("set_keep_awake", json::Value{{"enabled", true}});
  ASSERT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.error_text(), "Échec activation anti-veille : system: Timeout was reached");
  EXPECT_FALSE(stdfs::exists(witness));
}

TEST(LidActions, LogindSettingsMapToTheirIndices) {
  // Four names have an index of their own choice, halt sharing 3 with poweroff. Whatever else is
  // tried, the empty text and "Ignore" with a capital included, falls back to 1, the index of
  // suspend.
  for (const auto& [setting, index] : std::vector<std::pair<std::string, unsigned>>{
           {"ignore", 0}, {"suspend", 1}, {"hibernate", 2}, {"poweroff", 3}, {"halt", 3}, {"lock", 1}, {"", 1}, {"Ignore", 1}})
    EXPECT_EQ(lid_action_index(setting), index) << setting;
}

}  // namespace
}  // namespace pm::system
