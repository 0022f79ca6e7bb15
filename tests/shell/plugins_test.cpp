// The shell's plug-ins as the page calls them: registration order, the permission table, and
// each plug-in's commands against real child programs (stand-ins written to temp folders).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app/builder.hpp"
#include "core/log/log.hpp"
#include "shell/plugins/builtin.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/global_shortcut.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/shell.hpp"
#include "shell/plugins/window.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

// The application's plug-ins on a windowless front end with one memory window "main".
struct Shell {
  app::AppContext context = app::build_app_context();
  app::AppBuilder builder{context};
  std::shared_ptr<QueueHost> host = std::make_shared<QueueHost>();
  std::shared_ptr<MemoryWindow> window;

  Shell() {
    app::register_application_plugins(builder, context, {"pellmora"});
    builder.app().states().manage<Host>(host);
    window = host->add_window({});
  }
  App& app() { return builder.app(); }

  // Invokes and waits for the answer, running main-thread work meanwhile.
  Answer call(const std::string& command, json::Value args = json::Value::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app().invoke(Invocation{command, std::move(args), Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                            builder.handle()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      host->drain();
      if (std::chrono::steady_clock::now() > deadline) return Answer::error("no answer");
    }
    return future.get();
  }
};

std::filesystem::path write_script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Waits until `file` has content (a stand-in program ran); its content.
std::string wait_for_file(const std::filesystem::path& file) {
  for (int i = 0; i < 2000 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string text;
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (!text.empty() && text.back() == '\n') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return text;
}

TEST(ApplicationPlugins, AreRegisteredAfterTheCoreInTheirOrder) {
  Shell shell;
  EXPECT_EQ(shell.app().plugins().names(),
            (std::vector<std::string>{"app", "event", "window", "resources", "single-instance", "deep-link", "global-shortcut",
                                      "shell", "oauth", "notification", "updater", "process", "dialog"}));
}

TEST(PermissionTable, GrantsExactlyTheListedCommands) {
  EXPECT_EQ(allowed_plugin_commands().size(), 133u);
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"process", "restart", true},          {"process", "exit", false},
      {"window", "set_size", true},          {"window", "set_always_on_top", false},
      {"window", "maximize", false},         {"window", "inner_size", true},
      {"global-shortcut", "register", true}, {"global-shortcut", "unregister_all", false},
      {"deep-link", "get_current", false},   {"shell", "open", true},
      {"shell", "execute", false},           {"dialog", "message", true},
      {"log", "log", true},                  {"updater", "download_and_install", true},
      {"oauth", "start", true},              {"event", "listen", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_plugin_command_allowed(c.plugin, c.command), c.allowed) << c.plugin << "|" << c.command;
}

TEST(PermissionTable, RefusalsNameTheAclAndUnknownCommandsAreNotFound) {
  Shell shell;
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"plugin:process|exit", "process.exit not allowed by ACL"},
      {"plugin:window|set_always_on_top", "window.set_always_on_top not allowed by ACL"},
      {"plugin:window|maximize", "window.maximize not allowed by ACL"},
      {"plugin:global-shortcut|unregister_all", "global-shortcut.unregister_all not allowed by ACL"},
      {"plugin:deep-link|get_current", "deep-link.get_current not allowed by ACL"},
      {"plugin:global-shortcut|register_all", "global-shortcut.register_all not allowed by ACL"},
      {"plugin:shell|execute", "shell.execute not allowed by ACL"},
      {"plugin:shell|spawn", "shell.spawn not allowed by ACL"},
      {"plugin:shell|kill", "shell.kill not allowed by ACL"},
      {"plugin:shell|stdin_write", "shell.stdin_write not allowed by ACL"},
      {"plugin:resources|close", "invalid args `rid` for command `close`: expected a resource id"},
      {"plugin:window|fly", "Command plugin:window|fly not found"},
      {"plugin:nope|version", "Command plugin:nope|version not found"},
  };
  for (const auto& c : cases) {
    const Answer a = shell.call(c.command);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.error_text(), c.error) << c.command;
  }
  EXPECT_TRUE(shell.call("plugin:process|restart").ok);
  EXPECT_TRUE(shell.host->restart_requested());
}

TEST(AppPlugin, ReportsTheVersion) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:app|version").json, "\"1.70.0\"");
  EXPECT_EQ(shell.call("plugin:app|name").json, "\"Pellmora\"");
}

TEST(EventPlugin, EachListenIsStoppedOnItsOwn) {
  Shell shell;
  const json::Value listen{{"event", "bot:state-changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}};
  const Answer a = shell.call("plugin:event|listen", listen), b = shell.call("plugin:event|listen", listen);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.json, b.json);
  auto listeners = shell.app().states().try_get<PageListeners>();
  ASSERT_TRUE(shell.call("plugin:event|unlisten", {{"event", "bot:state-changed"}, {"eventId", std::stoi(a.json)}}).ok);
  EXPECT_TRUE(listeners->has_listener("bot:state-changed", "main"));
  ASSERT_TRUE(shell.call("plugin:event|unlisten", {{"event", "bot:state-changed"}, {"eventId", std::stoi(b.json)}}).ok);
  EXPECT_FALSE(listeners->has_listener("bot:state-changed", "main"));
  EXPECT_EQ(shell.call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}).error_text(),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST(WindowPlugin, SizesPositionsAndTitle) {
  Shell shell;
  ASSERT_TRUE(shell.call("plugin:window|set_size", {{"label", "main"}, {"value", {{"Logical", {{"width", 1300}, {"height", 800}}}}}}).ok);
  EXPECT_EQ(shell.call("plugin:window|inner_size", {{"label", "main"}}).json, R"({"width":1300,"height":800})");
  // The configured minimum holds.
  ASSERT_TRUE(shell.call("plugin:window|set_size", {{"label", "main"}, {"value", {{"Logical", {{"width", 10}, {"height", 10}}}}}}).ok);
  EXPECT_EQ(shell.call("plugin:window|inner_size", {{"label", "main"}}).json, R"({"width":1024,"height":700})");
  ASSERT_TRUE(shell.call("plugin:window|set_position", {{"label", "main"}, {"value", {{"Physical", {{"x", -5}, {"y", 40}}}}}}).ok);
  EXPECT_EQ(shell.call("plugin:window|outer_position", {{"label", "main"}}).json, R"({"x":-5,"y":40})");
  ASSERT_TRUE(shell.call("plugin:window|set_title", {{"label", "main"}, {"value", "Pellmora — 1.70.0"}}).ok);
  EXPECT_EQ(shell.window->title().value(), "Pellmora — 1.70.0");
  EXPECT_EQ(shell.call("plugin:window|scale_factor", {{"label", "main"}}).json, "1.0");
  EXPECT_TRUE(shell.call("plugin:window|start_dragging", {{"label", "main"}}).ok);
  EXPECT_EQ(shell.call("plugin:window|set_size", {{"label", "main"}, {"value", 3}}).ok, false);
  EXPECT_EQ(shell.call("plugin:window|inner_size", {{"label", "other"}}).error_text(), "window not found");
}

TEST(WindowPlugin, CloseIsHandedToAPageThatListensOtherwiseTheWindowGoes) {
  {
    Shell shell;
    std::vector<std::string> events;
    shell.app().add_event_sink([&](const Event& e) { events.push_back(e.name); });
    ASSERT_TRUE(shell.call("plugin:event|listen", {{"event", kCloseRequestedEvent}, {"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"handler", 3}}).ok);
    ASSERT_TRUE(shell.call("plugin:window|close", {{"label", "main"}}).ok);
    EXPECT_FALSE(shell.window->destroyed());
    EXPECT_EQ(events, std::vector<std::string>{std::string(kCloseRequestedEvent)});
    ASSERT_TRUE(shell.call("plugin:window|destroy", {{"label", "main"}}).ok);
    EXPECT_TRUE(shell.window->destroyed());
  }
  {
    Shell shell;
    ASSERT_TRUE(shell.call("plugin:window|close", {{"label", "main"}}).ok);
    EXPECT_TRUE(shell.window->destroyed());
  }
}

TEST(ShellOpenRule, AdmitsOnlyMailTelephoneAndWebAddresses) {
  struct Case {
    const char* target;
    bool open;
  };
  const Case cases[] = {
      {"https://pellmora.app/help", true}, {"http://a.b", true},        {"mailto:support@pellmora.app", true},
      {"tel:0123", true},                  {"https://été.fr", true},    {"file:///etc/passwd", false},
      {"pellmora://x", false},             {"javascript:alert(1)", false}, {"https://", false},
      {"https://a", false},                {"https://-a", false},       {"HTTPS://a.b", false},
      {"/etc/passwd", false},              {"https://a\nb", false},     {"https://ab\nc", true},
      {"https://x\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_open_rule(c.target), c.open) << c.target;
}

TEST(ShellPlugin, RefusesAFilePathAndOpensAnAddressWithTheOpener) {
  test::TempDir dir;
  const auto record = dir / "opened.txt";
  const auto opener = write_script(dir, "opener", "printf '%s\\n' \"$@\" > '" + record.string() + ".tmp'; mv '" +
                                                      record.string() + ".tmp' '" + record.string() + "'\n");
  App app;
  PluginRegistry& registry = app.plugins();
  install_permissions(registry);
  register_shell_plugin(registry, {opener.string()});
  auto call = [&](json::Value args) {
    std::promise<Answer> p;
    registry.invoke(Invocation{"plugin:shell|open", std::move(args), Responder([&](Answer a) { p.set_value(a); }), nullptr});
    return p.get_future().get();
  };
  const Answer refused = call({{"path", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error_text(), "the address `file:///etc/passwd` is not allowed by the open rule");
  EXPECT_FALSE(std::filesystem::exists(record));

  ASSERT_TRUE(call({{"path", "https://pellmora.app/a b;$(x)"}}).ok);
  EXPECT_EQ(wait_for_file(record), "https://pellmora.app/a b;$(x)\n");  // one argument, no shell
}

TEST(NotificationPlugin, SendsThroughTheProgramOrOnlyRemembers) {
  test::TempDir dir;
  const auto record = dir / "notified.txt";
  const auto sender = write_script(dir, "notify", "printf '%s\\n' \"$@\" > '" + record.string() + ".tmp'; mv '" +
                                                      record.string() + ".tmp' '" + record.string() + "'\n");
  for (bool available : {true, false}) {
    App app;
    install_permissions(app.plugins());
    register_notification_plugin(app.plugins(), app, {available ? sender.string() : (dir / "missing").string()});
    std::promise<Answer> p;
    app.plugins().invoke(Invocation{"plugin:notification|notify", json::Value{{"options", {{"title", "Fin"}, {"body", "Run -x"}}}},
                                    Responder([&](Answer a) { p.set_value(a); }), nullptr});
    EXPECT_TRUE(p.get_future().get().ok);
    const auto sent = app.states().try_get<NotificationLog>()->entries();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title, "Fin");
    EXPECT_EQ(sent[0].delivered, available);
    if (available) {
      EXPECT_EQ(wait_for_file(record), "--app-name=Pellmora\n--\nFin\nRun -x\n");
    }
  }
}

TEST(DialogPlugin, BuildsZenityArgumentsAndReadsItsAnswers) {
  struct Case {
    const char* command;
    json::Value args;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"message", {{"message", "<b>x</b>"}, {"kind", "warning"}},
       {"--warning", "--no-markup", "--title=Pellmora", "--text=<b>x</b>"}},
      {"message", {{"message", "Sûr ?"}, {"title", "T"}, {"okButtonLabel", "Oui"}, {"cancelButtonLabel", "Non"}},
       {"--question", "--no-markup", "--title=T", "--text=Sûr ?", "--ok-label=Oui", "--cancel-label=Non"}},
      {"open", {{"options", {{"directory", true}, {"multiple", true}}}},
       {"--file-selection", "--directory", "--multiple", "--separator=\n"}},
      {"save", {{"options", {{"defaultPath", "/tmp/a.json"}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}}},
       {"--file-selection", "--save", "--confirm-overwrite", "--filename=/tmp/a.json", "--file-filter=JSON | *.json"}},
  };
  for (const auto& c : cases) {
    auto argv = dialog_arguments(c.command, c.args);
    ASSERT_TRUE(argv.ok()) << c.command;
    EXPECT_EQ(argv.value(), c.argv) << c.command;
  }
  EXPECT_FALSE(dialog_arguments("message", json::Value::object()).ok());

  const json::Value multiple{{"options", {{"multiple", true}}}};
  EXPECT_EQ(dialog_answer("message", {}, 0, "", "").value(), true);
  EXPECT_EQ(dialog_answer("message", {}, 1, "", "").value(), false);
  EXPECT_EQ(dialog_answer("open", {}, 1, "", "").value(), nullptr);
  EXPECT_EQ(dialog_answer("open", {}, 0, "/a/b\n", "").value(), "/a/b");
  EXPECT_EQ(dialog_answer("open", multiple, 0, "/a\n/b\n", "").value(), json::Value({"/a", "/b"}));
  EXPECT_EQ(dialog_answer("save", {}, 255, "", "no display").error(), "the dialog failed: no display");
}

TEST(DialogPlugin, WithoutZenityAnswersAClearErrorAndWithItItsChoice) {
  test::TempDir dir;
  const auto zenity = write_script(dir, "zenity", "echo /home/u/choice.json\n");
  for (bool available : {false, true}) {
    App app;
    install_permissions(app.plugins());
    register_dialog_plugin(app.plugins(), {available ? zenity.string() : (dir / "missing").string()});
    std::promise<Answer> p;
    app.plugins().invoke(Invocation{"plugin:dialog|open", json::Value::object(), Responder([&](Answer a) { p.set_value(a); }), nullptr});
    const Answer a = p.get_future().get();
    if (available) {
      EXPECT_EQ(a.json, "\"/home/u/choice.json\"");
    } else {
      EXPECT_EQ(a.error_text(), kNoDialogProgram);
    }
  }
}

TEST(LogPlugin, PageLinesJoinTheApplicationLog) {
  test::TempDir dir;
  App app;
  install_permissions(app.plugins());
  register_log_plugin(app.plugins(), dir / "logs" / "Pellmora.log");
  log::Capture capture;
  std::promise<Answer> p;
  app.plugins().invoke(Invocation{"plugin:log|log", json::Value{{"level", 3}, {"message", "[startup] prêt"}},
                                  Responder([&](Answer a) { p.set_value(a); }), nullptr});
  EXPECT_TRUE(p.get_future().get().ok);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].target, "webview");
  EXPECT_EQ(capture.records()[0].level, log::Level::Info);
  EXPECT_NE(dir.read("logs/Pellmora.log").find("[startup] prêt"), std::string::npos);
}

TEST(GlobalShortcuts, AcceleratorsParseToOneCanonicalForm) {
  struct Case {
    const char* text;
    const char* canonical;  // null: refused
    const char* keysym;
  };
  const Case cases[] = {
      {"CommandOrControl+Shift+F5", "Ctrl+Shift+F5", "F5"},
      {"alt+p", "Alt+P", "p"},
      {"Super+Space", "Super+Space", "space"},
      {"Ctrl++", "Ctrl+Plus", "plus"},
      {"F24", "F24", "F24"},
      {"Shift+Ctrl+Escape", "Ctrl+Shift+Escape", "Escape"},
      {"F25", nullptr, nullptr},
      {"Hyper+A", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto a = Accelerator::parse(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(a.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.error();
    EXPECT_EQ(a.value().canonical(), c.canonical);
    EXPECT_EQ(a.value().x11_keysym(), c.keysym);
  }
}

TEST(GlobalShortcuts, WithoutAKeyGrabbingDisplayRegistrationFailsClearly) {
  Shell shell;
  const Answer a = shell.call("plugin:global-shortcut|register", {{"shortcuts", {"F8"}}, {"handler", "__CHANNEL__:4"}});
  EXPECT_EQ(a.error_text(), kNoShortcutBackend);
  EXPECT_EQ(shell.call("plugin:global-shortcut|is_registered", {{"shortcut", "F8"}}).json, "false");
}

TEST(DeepLinkRule, OnlyTheProgramAndOneUrlOfTheSchemeIsALink) {
  const DeepLinks links({"pellmora"});
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"pellmora", "pellmora://x"}, "pellmora://x"},
      {{"pellmora", "PELLMORA://Run?id=3"}, "pellmora://Run?id=3"},
      {{"pellmora", "pellmora:opaque"}, "pellmora:opaque"},
      {{"pellmora"}, std::nullopt},
      {{"pellmora", "pellmora://x", "y"}, std::nullopt},
      {{"pellmora", "https://x"}, std::nullopt},
      {{"pellmora", "not a url"}, std::nullopt},
      {{"pellmora", "pellmora://a b"}, std::nullopt},
      {{"pellmora", "1pellmora://x"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(links.link_of(c.argv), c.link) << c.argv.back();
}

}  // namespace
}  // namespace pm::shell
