// The real `pellmora` on an ordinary Linux desktop (no APPDATA): a fake bot installed under the
// data root starts through bot_start with the installed interpreter, and closing the
// application during the run lets the input reset run to its end.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include "app/identity.hpp"
#include "app/support_binaries.hpp"
#include "bot/launch.hpp"
#include "core/json/parse.hpp"
#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<json::Value> facts(const stdfs::path& record) {
  std::vector<json::Value> out;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);)
    if (auto v = json::try_parse(line)) out.push_back(*v);
  return out;
}

template <class F>
bool eventually(F pred, std::chrono::milliseconds bound = 30s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void executable(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  stdfs::permissions(path, stdfs::perms::owner_all);
}

TEST(DesktopBot, StartsWithoutAppdataAndTheExitResetRunsToItsEnd) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  const stdfs::path home = dir / "home";
  const stdfs::path data_root = dir / "xdg" / std::string(kAppIdentifier);
  const auto bot_dir = bot::bot_folder_under(data_root);
  stdfs::create_directories(bot_dir);
  stdfs::create_symlink(stdfs::path(PELLMORA_SOURCE_DIR) / "tests/fakes/fakebot.py", bot_dir / "main.py");
  executable(bot::portable_python_under(data_root), "#!/bin/sh\nFAKE_INTERPRETER=portable exec /usr/bin/python3 \"$@\"\n");
  std::ofstream(bot::portable_python_component(data_root) / ".installed") << "sha";
  executable(dir / "bin" / "python3", "#!/bin/sh\nFAKE_INTERPRETER=path exec /usr/bin/python3 \"$@\"\n");
  const auto record = dir / "record.jsonl";

  proc::Command cmd(test::bin("pellmora"));
  cmd.env_remove("APPDATA")
      .env_remove("PM_DATA_ROOT")
      .env("HOME", home.string())
      .env("XDG_DATA_HOME", (dir / "xdg").string())
      .env("XDG_RUNTIME_DIR", dir.path().string())
      .env("PATH", (dir / "bin").string() + ":/usr/bin:/bin")
      .env("PM_LOOPBACK_UI", "1")
      .env("SENTRY_DSN", "")
      .env("FAKEBOT_RECORD", record.string())
      .env("FAKEBOT_RELEASED", R"(["shift"])")
      .env("FAKEBOT_RESET_DELAY", "0.5")
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Null)
      .std_err(proc::Stdio::Null);
  auto app = proc::spawn(cmd);

  // The bridge's address (with its token) is in the instance folder once the loop is up.
  const auto url_file = dir.path() / "pellmora" / "interface-url";
  std::smatch m;
  std::string url;
  ASSERT_TRUE(eventually([&] {
    url = read_all(url_file);
    return std::regex_search(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([A-Za-z0-9_-]+))"));
  })) << url;
  const int port = std::stoi(m[1]);
  const std::string token = m[2];
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  const std::string payload =
      R"({"mode":"circuit","configPath":"12","options":{"loopMode":false,"debug":false,"pauseEvery":0,)"
      R"("pauseDuration":0,"combatMode":"auto","inventoryMode":"auto","disabledMapIds":[],)"
      R"("disabledResourceTypes":[],"harvestEnabled":true,"sessionDurationEnabled":false,)"
      R"("sessionDurationMinutes":0,"loopCount":0}})";
  auto started = client.Post("/ipc/bot_start", {{"X-Pellmora-Token", token}}, payload, "application/json");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200) << started->body;
  EXPECT_EQ(started->body, "\"Bot started\"");

  ASSERT_TRUE(eventually([&] { return !facts(record).empty(); }));
  const json::Value bot = facts(record).front();
  EXPECT_EQ(bot["env"]["FAKE_INTERPRETER"], "portable");
  EXPECT_EQ(bot["env"]["PM_DATA_ROOT"], data_root.string());
  ASSERT_TRUE(eventually([&] { return stdfs::exists(data_root / "bot-process.json"); }));

  // Closing the application during the run: the exit hook starts the input reset, the process
  // ends right after, and the reset still runs to its end.
  ASSERT_EQ(::kill(app.pid(), SIGINT), 0);
  auto status = app.wait_for(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code(), 0) << status->describe();
  ASSERT_TRUE(eventually([&] {
    for (const auto& f : facts(record))
      if (f.contains("released")) return true;
    return false;
  })) << read_all(record);
  for (const auto& f : facts(record)) {
    if (!f.contains("released")) continue;
    EXPECT_EQ(f["released"], json::parse(R"(["shift"])"));
    EXPECT_EQ(f["reset"], "--release-inputs=" + std::to_string(bot["pid"].get<int>()));
  }
}

}  // namespace
}  // namespace pm::app
