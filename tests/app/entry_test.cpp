// The application's assembly: its configuration thread, identifier and managed states, the
// run-event hook's shut-down, the deep-link listener and the window-focus command, and the end
// of the real executable on an interrupt.
#include "app/entry.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/builder.hpp"
#include "app/call.hpp"
#include "app/context.hpp"
#include "app/deep_link.hpp"
#include "app/dispatcher.hpp"
#include "app/identity.hpp"
#include "app/managed_states.hpp"
#include "app/run_event_hook.hpp"
#include "app/support_binaries.hpp"
#include "core/log/log.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

using namespace std::chrono_literals;

TEST(AppContext, IsBuiltOnAnEightMebibyteThread) {
  std::size_t stack = 0;
  auto context = build_context_on_large_stack([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_app_context();
  });
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_GE(stack, kContextStackSize);
  ASSERT_EQ(context.value().windows.size(), 1u);
  const auto& main = context.value().windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.width, 1920);
  EXPECT_EQ(main.height, 1080);
  EXPECT_EQ(main.min_width, 1024);
  EXPECT_EQ(main.min_height, 700);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(context.value().deep_link_schemes, std::vector<std::string>{"pellmora"});

  auto failed = build_context_on_large_stack([]() -> AppContext { throw std::runtime_error("bad version text"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "the generated context failed during its creation: bad version text");
}

TEST(AppIdentifier, IsWrittenOnce) {
  set_app_identifier(kAppIdentifier);
  set_app_identifier("com.other.app");
  EXPECT_EQ(app_identifier(), kAppIdentifier);
}

TEST(ManagedStates, TheNineAreThereForTheFirstCommand) {
  test::TempDir dir;
  auto app = build_headless_app({.data_root = dir.path()});
  CommandTable table;
  table.sync("probe", [](Call& c) -> json::Value {
    const bool all = c.state<BotProcess>("bot") && c.state<PositionWatcherManager>("w") &&
                     c.state<TransportWorkerManager>("t") && c.state<UserContext>("u") &&
                     c.state<RemoteFarewellState>("r") && c.state<DofusWriterState>("d") &&
                     c.state<KeepAwakeState>("k") && c.state<ProxyRouteState>("p") &&
                     c.state<DiscordPresenceState>("dp");
    return json::Value{{"all", all}, {"user", c.state<UserContext>("u")->current_user_id().has_value()}};
  });
  std::promise<shell::Answer> answered;
  ASSERT_TRUE(invoke_handler(shell::Invocation{"probe", json::Value::object(),
                                               shell::Responder([&](shell::Answer a) { answered.set_value(a); }), app},
                             table));
  EXPECT_EQ(answered.get_future().get().json,
            R"({"all":true,"user":false})");
}

// The shut-down operations, recorded.
struct Recorder {
  std::vector<std::string> calls;
  ShutdownSteps steps() {
    return ShutdownSteps{
        .close_live_session = [this](BotProcess&, SessionsDb&) { calls.push_back("close_live_session"); },
        .release_game_window_on_exit = [this](BotProcess&) { calls.push_back("release_game_window"); },
        .release_inputs_on_exit =
            [this](BotProcess&, const std::filesystem::path& root) { calls.push_back("release_inputs " + root.string()); },
        .shutdown_transport_worker = [this](TransportWorkerManager&) { calls.push_back("transport_worker"); },
        .set_lid_override = [this](KeepAwakeState&, bool on) { calls.push_back(on ? "lid on" : "lid off"); },
        .send_remote_farewell = [this](RemoteFarewellState&) { calls.push_back("farewell"); },
    };
  }
};

TEST(RunEventHook, ShutsDownInOrderAtTheExitEventOnly) {
  auto app = std::make_shared<shell::App>();
  register_builder_states(app->states());
  Recorder rec;
  for (auto kind : {shell::RunEventKind::Ready, shell::RunEventKind::ExitRequested, shell::RunEventKind::WindowDestroyed})
    on_run_event(*app, {kind, 0, "main"}, rec.steps());
  EXPECT_TRUE(rec.calls.empty());

  // Without the setup-time states, the session close and the input reset are skipped.
  on_run_event(*app, {shell::RunEventKind::Exit, 0, {}}, rec.steps());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_game_window", "transport_worker", "lid off", "farewell"}));

  rec.calls.clear();
  app->states().manage(std::make_shared<SessionsDb>(SessionsDb{"/d/sessions/sessions.db"}));
  app->states().manage(std::make_shared<data::DataPaths>(data::DataPaths{"/d"}));
  on_run_event(*app, {shell::RunEventKind::Exit, 0, {}}, rec.steps());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"close_live_session", "release_game_window", "release_inputs /d",
                                                 "transport_worker", "lid off", "farewell"}));
}

TEST(RunEventHook, AnInterruptAsksTheLoopToEndWithZero) {
  auto app = std::make_shared<shell::App>();
  auto host = std::make_shared<shell::QueueHost>();
  app->states().manage<shell::Host>(host);
  Recorder rec;
  register_builder_states(app->states());
  std::thread interrupt([&] { on_ctrl_c(*app); });
  auto code = host->run(*app, {shell::WindowConfig{}},
                        {.setup = {}, .on_event = [&](shell::App& a, const shell::RunEvent& e) { on_run_event(a, e, rec.steps()); }});
  interrupt.join();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_EQ(rec.calls.size(), 4u);
}

struct FocusDesk {
  std::shared_ptr<shell::App> app = std::make_shared<shell::App>();
  std::shared_ptr<shell::QueueHost> host = std::make_shared<shell::QueueHost>();
  std::shared_ptr<shell::MemoryWindow> window = host->add_window({});
  std::vector<std::string> events;
  FocusDesk() {
    app->states().manage<shell::Host>(host);
    window->set_minimized(true);
    app->add_event_sink([this](const shell::Event& e) { events.push_back(e.name + " " + e.payload.dump()); });
  }
};

TEST(DeepLinkListener, AValidLinkBringsTheWindowForwardThenTellsThePage) {
  struct Case {
    json::Value payload;
    bool acts;
  };
  const Case cases[] = {
      {json::Value::array({"pellmora://x"}), true},
      {json::Value::array(), true},
      {json::Value("pellmora://x"), false},
      {json::Value::array({"pellmora://x", 3}), false},
      {json::Value::array({"not a url"}), false},
  };
  for (const auto& c : cases) {
    FocusDesk desk;
    listen_deep_links(*desk.app);
    listen_deep_links(*desk.app);  // once per application
    desk.app->emit("deep-link://new-url", c.payload);
    desk.host->drain();
    if (c.acts) {
      EXPECT_EQ(desk.events.back(), "retour-application null") << c.payload.dump();
      EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "retour-application null"), 1);
      EXPECT_FALSE(desk.window->flag("is_minimized").value());
    } else {
      EXPECT_EQ(desk.events.size(), 1u) << c.payload.dump();
      EXPECT_TRUE(desk.window->flag("is_minimized").value());
    }
  }
}

TEST(DeepLinkListener, APageListeningAfterTheListenerHearsTheLinkBeforeTheReturn) {
  // The page's sink joins after the setup hook's listener, as in the running application.
  FocusDesk desk;
  listen_deep_links(*desk.app);
  std::vector<std::string> page;
  desk.app->add_event_sink([&](const shell::Event& e) { page.push_back(e.name); });
  desk.app->emit("deep-link://new-url", json::Value::array({"pellmora://x"}));
  desk.host->drain();
  EXPECT_EQ(page, (std::vector<std::string>{"deep-link://new-url", "retour-application"}));
}

TEST(WindowFocusCommand, BringsTheWindowForwardAfterItsDelay) {
  for (const json::Value& args : {json::Value::object(), json::Value{{"millis", 0}}, json::Value{{"millis", 20}}}) {
    FocusDesk desk;
    std::promise<shell::Answer> answered;
    dispatch(shell::Invocation{"revenir_au_premier_plan", args,
                               shell::Responder([&](shell::Answer a) { answered.set_value(a); }), desk.app});
    auto answer = answered.get_future().get();
    EXPECT_EQ(answer.json, "null") << args.dump();
    desk.host->drain();  // the window steps were handed over before the answer
    EXPECT_FALSE(desk.window->flag("is_minimized").value()) << args.dump();
    EXPECT_TRUE(desk.window->flag("is_focused").value());
  }
  FocusDesk desk;
  std::promise<shell::Answer> answered;
  dispatch(shell::Invocation{"revenir_au_premier_plan", json::Value{{"millis", -1}},
                             shell::Responder([&](shell::Answer a) { answered.set_value(a); }), desk.app});
  EXPECT_FALSE(answered.get_future().get().ok);
}

TEST(Executable, AnInterruptEndsTheApplicationWithZeroThroughItsShutDown) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  proc::Command cmd(test::bin("pellmora"));
  cmd.env("XDG_RUNTIME_DIR", (dir / "rt").string())
      .env("APPDATA", (dir / "data").string())
      .env("PM_LOOPBACK_UI", "1")
      .env("SENTRY_DSN", "")
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Null)
      .std_err(proc::Stdio::Null);
  std::filesystem::create_directories(dir / "rt");
  auto child = proc::spawn(cmd);
  const auto socket = dir / "rt" / "pellmora" / (std::string(kAppIdentifier) + ".sock");
  // The running instance listens once the application is built; the log shows the loop is up.
  const auto log_file = dir / "data" / std::string(kAppIdentifier) / "logs" / "Pellmora.log";
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(socket) && std::filesystem::exists(log_file)) {
      std::ifstream in(log_file);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find("🌐 Interface") != std::string::npos) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(socket));
  // The address with its token is in a file only this user reads, never in the log; the data
  // root and its logs are private.
  const auto url_file = dir / "rt" / "pellmora" / "interface-url";
  std::string url;
  for (int i = 0; i < 500 && url.empty(); ++i) {
    std::ifstream(url_file) >> url;
    if (url.empty()) std::this_thread::sleep_for(10ms);
  }
  const auto at = url.find("#token=");
  ASSERT_NE(at, std::string::npos) << url;
  const std::string token = url.substr(at + 7);
  EXPECT_EQ(token.size(), 32u);
  {
    std::ifstream in(log_file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find(token), std::string::npos) << "the token reached the log";
  }
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode_of(url_file), 0600u);
  EXPECT_EQ(mode_of(log_file), 0600u);
  EXPECT_EQ(mode_of(log_file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(log_file.parent_path().parent_path()), 0700u);
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  auto status = child.wait_for(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code(), 0) << status->describe();
  EXPECT_FALSE(std::filesystem::exists(socket));  // the clean-up released the instance
}

}  // namespace
}  // namespace pm::app
