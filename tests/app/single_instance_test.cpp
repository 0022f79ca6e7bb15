// One instance per user session: a later start, as the real executable, hands its command line
// to an instance running in this test process and ends with status 0.
#include "app/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app/identity.hpp"
#include "app/support_binaries.hpp"
#include "shell/plugins/deep_link.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

using namespace std::chrono_literals;

// A running instance: the application's claim on a private runtime folder, a memory window
// "main" and a recorder of every event.
struct RunningApp {
  test::TempDir runtime;
  std::shared_ptr<shell::App> app = std::make_shared<shell::App>();
  std::shared_ptr<shell::QueueHost> host = std::make_shared<shell::QueueHost>();
  std::shared_ptr<shell::MemoryWindow> window = host->add_window({});
  std::mutex mutex;
  std::vector<shell::Event> events;

  RunningApp() {
    ::chmod(runtime.path().c_str(), 0700);
    shell::register_deep_link_plugin(app->plugins(), *app, {"pellmora"});
    app->states().manage<shell::Host>(host);
    app->add_event_sink([this](const shell::Event& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
    });
    auto claim = claim_single_instance(*app, std::string(kAppIdentifier), {"pellmora"}, options());
    EXPECT_TRUE(claim.ok() && claim.value() == PluginInitOutcome::Continue);
  }
  shell::InstanceOptions options() const {
    shell::InstanceOptions o;
    o.folder = runtime.path() / "pellmora";
    return o;
  }

  // Runs the main thread's work until the window has come to the front.
  bool wait_until_focused() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      host->drain();
      if (window->flag("is_focused").value()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::vector<shell::Event> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

// A first instance in a temporary folder that records the start handed over to it.
struct FirstInstance {
  test::TempDir dir;
  shell::InstanceOptions options;
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<shell::SecondStart> received;
  Result<shell::InstanceClaim> claim = Failure{"not claimed"};

  FirstInstance() {
    options.identifier = "com.pellmora.test";
    options.folder = dir / "rt";
    claim = shell::claim_instance(options, {{"pellmora"}, "/"}, [this](shell::SecondStart s) {
      std::lock_guard lock(mutex);
      received = std::move(s);
      cv.notify_all();
    });
  }
  bool wait_received() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 10s, [&] { return received.has_value(); });
  }
};

TEST(SingleInstance, ALaterStartInThisProcessHandsItsCommandLineOver) {
  FirstInstance running;
  auto& dir = running.dir;
  auto& options = running.options;
  auto& first = running.claim;
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().server);

  auto second = shell::claim_instance(options, {{"pellmora", "pellmora://a", "é"}, "/home/u"}, {});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second.value().server);
  ASSERT_TRUE(running.wait_received());
  EXPECT_EQ(running.received->argv, (std::vector<std::string>{"pellmora", "pellmora://a", "é"}));
  EXPECT_EQ(running.received->cwd, "/home/u");

  struct stat st{};
  ASSERT_EQ(::stat((dir / "rt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(::stat(first.value().server->socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Once the first instance stops, the next start becomes the running one.
  first.value().server->stop();
  auto third = shell::claim_instance(options, {{"pellmora"}, "/"}, {});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third.value().server);
}

TEST(SingleInstance, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to create a folder owned by another user";
  test::TempDir dir;
  const auto folder = dir / "theirs";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto r = shell::instance_folder(folder);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), folder.string() + " belongs to another user");
}

TEST(SingleInstance, AnUnusableRuntimeFolderFallsBackToAPrivateFolderInTheDataRoot) {
  test::TempDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  const auto fallback = dir / "data" / "instance";
  for (const auto& runtime : {(dir / "missing").string(), dir.path().string()}) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto r = shell::instance_folder(std::nullopt, fallback);
    ASSERT_TRUE(r.ok()) << r.error();
    if (runtime == dir.path().string()) EXPECT_EQ(r.value(), dir / "pellmora");
    else EXPECT_EQ(r.value(), fallback);
  }
  struct stat st{};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
  auto none = shell::instance_folder(std::nullopt, std::nullopt);
  EXPECT_FALSE(none.ok());
  // A runtime folder that someone else got to first is passed over, never trusted.
  if (::geteuid() == 0) {
    const auto runtime = dir / "rt-taken";
    std::filesystem::create_directories(runtime / "pellmora");
    ASSERT_EQ(::chown((runtime / "pellmora").c_str(), 65534, 65534), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto r = shell::instance_folder(std::nullopt, fallback);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), fallback);
  }
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, AHandOverCarriesArgumentListsOverOneMebibyte) {
  FirstInstance running;
  ASSERT_TRUE(running.claim.ok()) << running.claim.error();
  // 24 arguments of 64 KiB, each with characters JSON has to escape: well over 1 MiB on the wire.
  std::vector<std::string> argv{"pellmora"};
  for (int i = 0; i < 24; ++i) argv.push_back(std::string(65536 - 8, 'a' + i % 26) + "\"\x01\\é");
  auto second = shell::claim_instance(running.options, {argv, "/"}, {});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second.value().server);
  ASSERT_TRUE(running.wait_received());
  EXPECT_EQ(running.received->argv, argv);
}

TEST(SingleInstance, TheExecutableHandsOverAndOnlyOneSchemeUrlIsADeepLink) {
  RunningApp running;
  struct Case {
    std::vector<std::string> args;
    bool link;
  };
  const Case cases[] = {
      {{"pellmora://x"}, true},
      {{}, false},
      {{"pellmora://x", "y"}, false},
      {{"https://x"}, false},
      {{"not a url"}, false},
      // The pre-run flags only count first, exactly: these starts run normally and hand over.
      {{"x", "--check-screen-recording"}, false},
      {{"--Check-Screen-Recording"}, false},
      {{"--check-screen-recording=1"}, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    running.window->set_minimized(true);
    (void)running.window->hide();
    const auto r = test::run_binary(
        "pellmora", c.args,
        {{"XDG_RUNTIME_DIR", running.runtime.path().string()}, {"SENTRY_DSN", ""}, {"PM_LOOPBACK_UI", "1"}});
    EXPECT_EQ(r.status.code(), 0) << name << ": " << r.err;
    ASSERT_TRUE(running.wait_until_focused()) << name;
    EXPECT_TRUE(running.window->flag("is_visible").value()) << name;
    EXPECT_FALSE(running.window->flag("is_minimized").value()) << name;
    const auto events = running.take_events();
    if (c.link) {
      ASSERT_EQ(events.size(), 1u) << name;
      EXPECT_EQ(events[0].name, "deep-link://new-url");
      EXPECT_EQ(events[0].payload, json::Value::array({"pellmora://x"}));
      EXPECT_EQ(running.app->states().try_get<shell::DeepLinks>()->current(),
                std::vector<std::string>{"pellmora://x"});
    } else {
      EXPECT_TRUE(events.empty()) << name << ": " << (events.empty() ? "" : events[0].name);
    }
    // Reset the focus so the next start is seen.
    running.window->set_minimized(true);
  }
}

TEST(DeepLinkPlugin, AFirstStartWithALinkRecordsIt) {
  auto app = std::make_shared<shell::App>();
  shell::register_deep_link_plugin(app->plugins(), *app, {"pellmora"});
  auto links = app->states().try_get<shell::DeepLinks>();
  EXPECT_FALSE(links->current().has_value());
  EXPECT_TRUE(links->handle(*app, {"/usr/bin/pellmora", "pellmora://run/7"}));
  EXPECT_EQ(links->current(), std::vector<std::string>{"pellmora://run/7"});
  EXPECT_FALSE(links->handle(*app, {"/usr/bin/pellmora", "other://x"}));
  EXPECT_EQ(links->current(), std::vector<std::string>{"pellmora://run/7"});
}

}  // namespace
}  // namespace pm::app
