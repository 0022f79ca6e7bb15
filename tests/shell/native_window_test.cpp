// The native window under a virtual X server: `pellmora` opens one visible window of at least
// 1024×700 with the embedded UI, which a screenshot of the screen shows, and ends with status 0
// on SIGTERM. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "app/support_binaries.hpp"
#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace pm::shell {
namespace {

using namespace std::chrono_literals;
using test::program;
using test::VirtualScreen;

// Runs a tool of the X server's display and answers its output.
proc::Output x_tool(const std::string& display, const std::string& tool, std::vector<std::string> args) {
  proc::Command cmd(tool);
  cmd.args(std::move(args)).env("DISPLAY", display).env("NO_AT_BRIDGE", "1");
  return proc::run_capture(std::move(cmd), 20s);
}

// The first visible window whose name matches `pattern`, waited for (bounded); empty if none.
std::string first_window(const VirtualScreen& screen, const std::filesystem::path& xdotool, const std::string& pattern) {
  for (int i = 0; i < 300; ++i) {
    auto found = x_tool(screen.display(), xdotool.string(), {"search", "--onlyvisible", "--name", pattern});
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (!window.empty()) return window;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

std::string window_title(const VirtualScreen& screen, const std::filesystem::path& xdotool, const std::string& window) {
  auto name = x_tool(screen.display(), xdotool.string(), {"getwindowname", window});
  return name.out.substr(0, name.out.find('\n'));
}


// `pellmora` on the virtual screen with its runtime and data folders under `dir`.
proc::Command window_app(const VirtualScreen& screen, const test::TempDir& dir) {
  std::filesystem::create_directories(dir / "rt");
  ::chmod((dir / "rt").c_str(), 0700);
  proc::Command cmd(test::bin("pellmora"));
  cmd.env("DISPLAY", screen.display())
      // No accessibility bridge, and a session bus address that leads nowhere: without one, GIO
      // would autolaunch a session dbus-daemon on the X display and the web view would have an
      // at-spi bus started on it, both outliving the test.
      .env("NO_AT_BRIDGE", "1")
      .env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-session-bus").string())
      .env("AT_SPI_BUS_ADDRESS", "unix:path=" + (dir / "no-accessibility-bus").string())
      .env_remove("WAYLAND_DISPLAY")
      .env_remove("PM_LOOPBACK_UI")
      .env("XDG_RUNTIME_DIR", (dir / "rt").string())
      .env("APPDATA", (dir / "data").string())
      .env("SENTRY_DSN", "")
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Null);
  return cmd;
}

TEST(NativeWindow, OpensOneVisibleWindowOfAtLeastTheMinimumSize) {
  const auto xvfb = program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  const auto xdotool = program("xdotool"), xwininfo = program("xwininfo"), xwd = program("xwd");
  ASSERT_TRUE(xdotool && xwininfo && xwd) << "install-deps.sh provides xdotool, x11-utils and x11-apps";

  VirtualScreen screen;
  ASSERT_TRUE(screen.start(*xvfb));
  test::TempDir dir;
  proc::Command cmd = window_app(screen, dir);
  cmd.env("PM_WEBVIEW_CONSOLE", "1")  // the page's console on standard error
      .std_err(proc::Stdio::Pipe);
  auto app = proc::spawn(cmd);

  std::vector<std::string> windows;
  for (int i = 0; i < 300 && windows.empty(); ++i) {
    auto found = x_tool(screen.display(), xdotool->string(), {"search", "--onlyvisible", "--name", "^Pellmora"});
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) windows.push_back(id);
    if (windows.empty()) {
      ASSERT_FALSE(app.try_wait().has_value()) << "pellmora ended before showing its window";
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_EQ(windows.size(), 1u);

  const auto info = x_tool(screen.display(), xwininfo->string(), {"-id", windows[0]});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info.out, m, std::regex(R"(Width: (\d+)[\s\S]*Height: (\d+))"))) << info.out;
  EXPECT_GE(std::stoi(m[1]), 1024);
  EXPECT_GE(std::stoi(m[2]), 700);
  EXPECT_NE(info.out.find("IsViewable"), std::string::npos);

  // The page's own scripts ran: the UI names the window with the version through the window
  // plug-in (a script refused by the page, for a missing content type say, never gets there).
  std::string title;
  for (int i = 0; i < 300 && title != "Pellmora — 1.70.0"; ++i) {
    auto name = x_tool(screen.display(), xdotool->string(), {"getwindowname", windows[0]});
    title = name.out.substr(0, name.out.find('\n'));
    if (title != "Pellmora — 1.70.0") std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(title, "Pellmora — 1.70.0");

  // A screenshot of the whole screen: an XWD image of 1920×1080.
  const auto shot = dir / "screen.xwd";
  ASSERT_TRUE(x_tool(screen.display(), xwd->string(), {"-root", "-silent", "-out", shot.string()}).status.success());
  std::ifstream in(shot, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto be32 = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
  EXPECT_EQ(be32(16), 1920);
  EXPECT_EQ(be32(20), 1080);
  EXPECT_GT(std::filesystem::file_size(shot), 1920u * 1080u);

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  auto status = app.wait_for(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code(), 0) << status->describe();

  // Every script of the page was accepted and ran without an error (a script served without
  // its content type is refused under "nosniff", and the loader then never leaves the screen).
  const std::string console = proc::read_to_end(app.stderr_pipe());
  EXPECT_EQ(console.find("CONSOLE SECURITY ERROR"), std::string::npos) << console;
  EXPECT_EQ(console.find("CONSOLE JS ERROR"), std::string::npos) << console;
}

// A long synchronous command from the page runs off the GTK main thread: while it holds its
// thread for six seconds, the window still handles the page's next call (a title change) at
// once. When commands ran on the main thread, that title came only after the long command.
TEST(NativeWindow, ASlowSynchronousCommandDoesNotHoldTheWindow) {
  const auto xvfb = program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  const auto xdotool = program("xdotool");
  ASSERT_TRUE(xdotool);
  VirtualScreen screen;
  ASSERT_TRUE(screen.start(*xvfb));
  test::TempDir dir;
  // Once the UI has named its window, the test's script holds a command, then renames the
  // window while it is held, and again when it is answered.
  const std::string script = R"JS((() => {
    const s = window.__pellmoraShell;
    const title = (value) => s.invoke("plugin:window|set_title", { label: "main", value });
    setTimeout(() => {
      s.invoke("dev_hold_sync", { millis: 6000 }).then(() => title("hold-done"));
      setTimeout(() => title("during-hold"), 500);
    }, 3000);
  })();)JS";
  proc::Command cmd = window_app(screen, dir);
  cmd.env("PM_TEST_PAGE_SCRIPT", script).std_err(proc::Stdio::Null);
  auto app = proc::spawn(cmd);

  const std::string window = first_window(screen, *xdotool, "^Pellmora");
  ASSERT_FALSE(window.empty());
  std::optional<std::chrono::steady_clock::time_point> during, done;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done && std::chrono::steady_clock::now() < until) {
    const std::string title = window_title(screen, *xdotool, window);
    if (title == "during-hold" && !during) during = std::chrono::steady_clock::now();
    if (title == "hold-done") done = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(during) << "the title set during the long command never showed";
  ASSERT_TRUE(done);
  // Set about 5.5 s before the end of the hold; a blocked main thread would show both at once.
  EXPECT_GE(*done - *during, 3s);
  ::kill(app.pid(), SIGTERM);
  EXPECT_TRUE(app.wait_for(30s).has_value());
}

// A call whose arguments the strict reader refuses (a string cut in half, which JSON.stringify
// writes as a lone surrogate escape) is answered with the reader's error: the page's call ends.
TEST(NativeWindow, ARefusedMessageIsAnsweredWithItsError) {
  const auto xvfb = program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  const auto xdotool = program("xdotool");
  ASSERT_TRUE(xdotool);
  VirtualScreen screen;
  ASSERT_TRUE(screen.start(*xvfb));
  test::TempDir dir;
  const std::string script = R"JS((() => {
    const s = window.__pellmoraShell;
    const title = (value) => s.invoke("plugin:window|set_title", { label: "main", value });
    setTimeout(() => {
      s.invoke("plugin:window|set_title", { label: "main", value: "cut \ud800" }).then(
        () => title("accepted"),
        (e) => title(String(e).includes("surrogate") ? "refused-with-its-error" : "refused-otherwise"));
    }, 3000);
  })();)JS";
  proc::Command cmd = window_app(screen, dir);
  cmd.env("PM_TEST_PAGE_SCRIPT", script).std_err(proc::Stdio::Null);
  auto app = proc::spawn(cmd);
  const std::string window = first_window(screen, *xdotool, "^Pellmora");
  ASSERT_FALSE(window.empty());
  std::string title;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!title.starts_with("refused") && title != "accepted" && std::chrono::steady_clock::now() < until) {
    title = window_title(screen, *xdotool, window);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(title, "refused-with-its-error");
  ::kill(app.pid(), SIGTERM);
  EXPECT_TRUE(app.wait_for(30s).has_value());
}

}  // namespace
}  // namespace pm::shell
