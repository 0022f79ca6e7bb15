// The HDR state of the game's monitor under Xvfb with two RandR monitors: which monitor is
// examined (the one under the game window's centre, else the primary), a scripted colour source,
// the Linux one, the settings text, and one probe at a time.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <future>
#include <map>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/gate.hpp"
#include "support/game_process_lock.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "system/hdr_state.hpp"

namespace pm::system {
namespace {

// Answers per monitor name: its targets' flags and white levels.
class ScriptedColour final : public ColourSource {
 public:
  struct Output {
    // An empty value means that the target does not answer that question, which differs from
    // answering zero.
    std::optional<std::uint32_t> flags, white;
  };
  std::map<std::string, std::vector<Output>> outputs;
  Result<std::optional<std::string>> setting = std::optional<std::string>("SwapEffectUpgradeEnable=1; AutoHDREnable=1;");
  // Called at the start of targets(), so a test can hold a probe in the middle.
  std::function<void()> on_targets;

  // A monitor missing from the script has no targets. Otherwise the index handed out here is the
  // position in the list, which the two queries below use to find their answer again.
  std::vector<DisplayTarget> targets(const platform::MonitorInfo& m) const override {
    if (on_targets) on_targets();
    std::vector<DisplayTarget> out;
    auto it = outputs.find(m.name);
    if (it != outputs.end())
      for (int i = 0; i < static_cast<int>(it->second.size()); ++i) out.push_back({m.name, i});
    return out;
  }
  std::optional<std::uint32_t> advanced_colour_flags(const DisplayTarget& t) const override {
    return outputs.at(t.monitor)[t.index].flags;
  }
  std::optional<std::uint32_t> sdr_white_level(const DisplayTarget& t) const override {
    return outputs.at(t.monitor)[t.index].white;
  }
  Result<std::optional<std::string>> auto_hdr_setting() const override { return setting; }
};

std::string text(const HdrState& s) { return json::to_compact(to_json(s)); }

TEST(HdrState, TheAlgorithmOnScriptedDisplays) {
  // Rectangles are given as left, top, right, bottom, so the two monitors share the edge at x =
  // 1280; the final flag marks the primary.
  const platform::MonitorInfo left{"LEFT", {0, 0, 1280, 1024}, true}, right{"RIGHT", {1280, 0, 2560, 1024}, false};
  ScriptedColour colour;
  // The right monitor's first target answers nothing, so the second one decides: 0x3 reads as
  // active and 2500 / 1000 gives a gain of 2.5. The third would give 1.0, so it must not be used.
  colour.outputs = {{"LEFT", {{0x1, 1000}}}, {"RIGHT", {{std::nullopt, std::nullopt}, {0x3, 2500}, {0x7, 1000}}}};
  auto window = [](std::uint32_t pid, platform::ScreenRect r, bool viewable = true) {
    return platform::TopWindow{1, pid, viewable, r};
  };
  struct Case {
    const char* label;
    std::vector<platform::TopWindow> windows;
    std::vector<std::uint32_t> pids;
    std::string answer;
  };
  const std::string on_left = R"({"active":false,"sdrWhiteGain":1.0,"autoHdr":true,"edrPotential":null})";
  const std::string on_right = R"({"active":true,"sdrWhiteGain":2.5,"autoHdr":true,"edrPotential":null})";
  // The window's centre decides. From 1000 to 1800 it is at 1400, on the right monitor; from 900
  // to 1500 it is at 1200, on the left. Hidden or empty windows, other processes and centres off
  // both monitors fall through to the next window or to the primary.
  const std::vector<Case> cases = {
      {"centred on the second", {window(7, {1500, 100, 1900, 500})}, {7}, on_right},
      {"straddling, centre on the second", {window(7, {1000, 0, 1800, 400})}, {7}, on_right},
      {"straddling, centre on the first", {window(7, {900, 0, 1500, 400})}, {7}, on_left},
      {"topmost game window first", {window(7, {100, 100, 300, 300}), window(7, {1500, 100, 1900, 500})}, {7}, on_left},
      {"invisible one skipped", {window(7, {100, 100, 300, 300}, false), window(7, {1500, 100, 1900, 500})}, {7}, on_right},
      {"empty rectangle skipped", {window(7, {1500, 100, 1500, 500})}, {7}, on_left},
      {"another process", {window(8, {1500, 100, 1900, 500})}, {7}, on_left},
      {"no game", {window(7, {1500, 100, 1900, 500})}, {}, on_left},
      {"centre off every monitor", {window(7, {-3000, -3000, -2000, -2000})}, {7}, on_left},
  };
  for (const auto& c : cases) EXPECT_EQ(text(read_hdr_state({c.windows, {left, right}}, c.pids, colour)), c.answer) << c.label;
  // No target answers: nulls; no monitor at all: nulls.
  colour.outputs["LEFT"] = {{std::nullopt, std::nullopt}};
  // The Auto HDR setting does not depend on a monitor, so it is still answered when both colour
  // values are null.
  EXPECT_EQ(text(read_hdr_state({{}, {left, right}}, {}, colour)),
            R"({"active":null,"sdrWhiteGain":null,"autoHdr":true,"edrPotential":null})");
  EXPECT_EQ(text(read_hdr_state({}, {}, LinuxColourSource())),
            R"({"active":null,"sdrWhiteGain":null,"autoHdr":false,"edrPotential":null})");
  // A setting that cannot be read gives null, unlike the Linux source above, which gives false.
  colour.setting = fail("type REG_DWORD");
  EXPECT_EQ(to_json(read_hdr_state({}, {}, colour))["autoHdr"], nullptr);

  // Entries are separated by semicolons, trimmed, and compared whole and with case.
  // "AutoHDREnable=10" would pass a plain text search and has to be refused.
  for (const auto& [settings, on] : std::vector<std::pair<std::string, bool>>{
           {"AutoHDREnable=1", true}, {"A=1;AutoHDREnable=1", true}, {"A=1; AutoHDREnable=1 ;B=2", true},
           {"AutoHDREnable=0", false}, {"AutoHDREnable=10", false}, {"", false}, {"autohdrenable=1", false}})
    EXPECT_EQ(auto_hdr_enabled(settings), on) << settings;
}

class HdrUnderXvfb : public testing::Test {
 protected:
  // Declared first, so it is released last, after the child processes, the folder and the screen
  // below.
  test::GameProcessLock no_other_game;
  test::VirtualScreen screen;
  test::TempDir dir;
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<ScriptedColour> colour = std::make_shared<ScriptedColour>();
  std::vector<proc::Child> children;

  void SetUp() override {
    const auto xvfb = test::program("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(screen.start(*xvfb));
    ::setenv("DISPLAY", screen.display().c_str(), 1);
    // Two monitors side by side on the 1920×1080 screen; the left one is the primary. The server
    // drops a client's monitors when it disconnects, so this connection stays open.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    // The left monitor takes the screen's only output, so that the server's automatic monitor
    // for it gives way.
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    ASSERT_TRUE(resources && resources->noutput > 0);
    // The output's id is copied out before the resource list that holds it is freed.
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    // Each monitor is 960 wide, so the border lies at x = 960. The right one is given no output,
    // since the only one belongs to the left.
    for (auto [name, x, primary] : {std::tuple{"LEFT", 0, true}, std::tuple{"RIGHT", 960, false}}) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d, primary ? 1 : 0);
      if (primary) m->outputs[0] = output;
      m->name = XInternAtom(d, name, False);
      m->primary = primary;
      m->automatic = False;
      m->x = x;
      m->y = 0;
      m->width = 960;
      m->height = 1080;
      m->mwidth = 300;
      m->mheight = 300;
      XRRSetMonitor(d, root, m);
      XRRFreeMonitors(m);
    }
    // Waits until the server has handled the requests, so a later connection already sees both
    // monitors.
    XSync(d, False);
    monitors_owner = d;  // kept open while the test runs
    colour->outputs = {{"LEFT", {{0x1, 1000}}}, {"RIGHT", {{0x3, 2500}}}};
    // The command finds its colour source in the app's states. The test keeps a pointer to the
    // same object and can still change its behaviour later.
    app->states().emplace<ColourSourceState>(ColourSourceState{colour});
  }
  void TearDown() override {
    // Also runs when SetUp skipped or failed early, in which case no connection was opened.
    if (monitors_owner) XCloseDisplay(monitors_owner);
    ::unsetenv("DISPLAY");
  }
  Display* monitors_owner = nullptr;

  // A sleeper named `name` standing for a game process.
  std::uint32_t process(const std::string& name) {
    const auto sleep_program = test::program("sleep");
    std::filesystem::create_directories(dir / name);
    // Starting sleep through a link with the wanted name gives the process that name. The link
    // must not exist yet, so a name can be used once per test.
    std::filesystem::create_symlink(*sleep_program, dir / name / name);
    proc::Command sleeper((dir / name / name).string());
    sleeper.arg("600").std_in(proc::Stdio::Null);
    children.push_back(proc::spawn(sleeper));
    return static_cast<std::uint32_t>(children.back().pid());
  }
  void window(std::uint32_t pid, int x, int y, int w, int h, bool hidden = false) {
    proc::Command client(std::string(PELLMORA_TEST_BIN_DIR) + "/game_window_host");
    client.args({std::to_string(pid), std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    if (hidden) client.arg("hidden");
    client.env("DISPLAY", screen.display()).std_in(proc::Stdio::Null).std_out(proc::Stdio::Pipe);
    children.push_back(proc::spawn(client));
    char buffer[16] = {};
    // Blocks until the helper writes something. A result of zero means that it ended without
    // reporting, which fails the check.
    ASSERT_GT(::read(children.back().stdout_pipe().get(), buffer, sizeof buffer), 0);
  }
  std::string check() {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{"check_hdr_state", json::Value::object(),
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    // No table is passed, so the program's own command table is used, unlike in tests that bring
    // their own.
    EXPECT_TRUE(app::invoke_handler(std::move(inv)));
    auto a = answered.get_future().get();
    EXPECT_TRUE(a.ok);
    return a.json;
  }
};

const char* const kLeft = R"({"active":false,"sdrWhiteGain":1.0,"autoHdr":true,"edrPotential":null})";
const char* const kRight = R"({"active":true,"sdrWhiteGain":2.5,"autoHdr":true,"edrPotential":null})";

TEST_F(HdrUnderXvfb, TheMonitorUnderTheGameWindowOrThePrimary) {
  const auto snapshot = platform::x11_display_snapshot();
  // Exactly two monitors also proves that the server's automatic one has gone; a third could
  // change which monitor is picked.
  ASSERT_EQ(snapshot.monitors.size(), 2u);
  EXPECT_EQ(check(), kLeft);  // no game
  const auto lower = process("dofus.exe");
  // The centre is at x = 1300, on the right monitor, so counting this process as the game would
  // change the answer. The match on the name is therefore case-sensitive.
  window(lower, 1100, 100, 400, 300);
  EXPECT_EQ(check(), kLeft);  // not the game's name
  const auto game = process("Dofus.exe");
  window(game, 1100, 100, 400, 300, /*hidden=*/true);  // minimised: not viewable
  EXPECT_EQ(check(), kLeft);
  window(game, 100, 100, 300, 300, /*hidden=*/true);
  // It spans 800 to 1200, so its centre at 1000 is just past the border at 960. The hidden game
  // window on the left must not win over it.
  window(game, 800, 100, 400, 300);  // straddling, centre at 1000: the right one
  EXPECT_EQ(check(), kRight);
}

TEST_F(HdrUnderXvfb, ASecondCallDuringAProbeAnswersNullsAndTheLinuxSourceAnswersNoTarget) {
  test::Gate gate;
  // The first probe stops inside targets() until the gate opens, which keeps it running while the
  // second call is made.
  colour->on_targets = [&] { gate.wait(); };
  auto first = std::async(std::launch::async, [&] { return check(); });
  // Gives the first call time to reach the gate; otherwise the second could become the probe and
  // wait there itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The second call must answer at once, with the Auto HDR setting null too. If it queued behind
  // the first it would never return, because the gate is opened only afterwards.
  EXPECT_EQ(check(), R"({"active":null,"sdrWhiteGain":null,"autoHdr":null,"edrPotential":null})");
  gate.open();
  EXPECT_EQ(first.get(), kLeft);
  auto plain = std::make_shared<shell::App>();
  // The new app has no colour source registered, so the Linux one answers. The swap comes after
  // first.get() because check() reads `app` on the other thread.
  std::swap(app, plain);
  EXPECT_EQ(check(), R"({"active":null,"sdrWhiteGain":null,"autoHdr":false,"edrPotential":null})");
}

}  // namespace
}  // namespace pm::system
