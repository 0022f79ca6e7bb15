// bridge_host DATA_ROOT
// The loopback browser bridge over a headless application, for the browser tests. Adds a few
// test-only commands beside the real table and a plug-in that no permission admits, lays out a
// data root with scoped and unscoped files, prints one JSON line ({"url", "origin", "dataRoot",
// "tile", "secret", "symlink"}) and serves until standard input closes.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iostream>
#include <string>

#include "app/command_table.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "app/entry.hpp"
#include "core/json/write.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/loopback_bridge.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/host.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/window.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;

void write(const stdfs::path& path, const std::string& content) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::shared_ptr<pm::shell::MemoryWindow> g_main_window;

pm::app::CommandTable test_commands() {
  pm::app::CommandTable t;
  t.sync("e2e_window_destroyed", [](pm::app::Call&) { return Value(g_main_window->destroyed()); });
  t.sync("e2e_echo", [](pm::app::Call& call) { return call.arg<Value>("value"); });
  t.sync("e2e_fail", [](pm::app::Call&) { return pm::shell::Answer::error("❌ Échec volontaire"); });
  t.sync("e2e_emit", [](pm::app::Call& call) {
    call.app()->emit(call.arg<std::string>("event"), call.arg<Value>("payload"));
  });
  // Sends the messages "m<i>" in the given order of indices, then the end mark at `count`.
  t.sync("e2e_channel", [](pm::app::Call& call) {
    const auto id = call.channel("onMessage");
    const auto order = call.arg<std::vector<std::int64_t>>("order");
    const auto end_first = call.arg<std::optional<bool>>("endFirst").value_or(false);
    pm::shell::contract::ChannelSender sender(call.app(), id.id);
    if (end_first) sender.end_at(order.size());
    for (const auto i : order) sender.send_at(static_cast<std::uint64_t>(i), Value("m" + std::to_string(i)));
    if (!end_first) sender.end_at(order.size());
  });
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_host DATA_ROOT\n";
    return 2;
  }
  const stdfs::path root = stdfs::absolute(argv[1]);
  const auto tile = root / "components/worldmap-tiles/universal/3/1_2.png";
  const auto secret = root / "settings.json";
  const auto symlink = root / "components/worldmap-tiles/universal/3/escape.json";
  write(tile, "\x89PNG tile");
  // A file in a scope that tries to act with the page's rights when opened as a document.
  const auto svg = root / "components/worldmap-tiles/universal/3/evil.svg";
  write(svg,
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>"
        "fetch('/ipc/e2e_emit',{method:'POST',headers:{'Content-Type':'application/json',"
        "'X-Pellmora-Token':sessionStorage.getItem('pellmora.bridgeToken')||''},"
        "body:JSON.stringify({event:'e2e:svg-ran',payload:1})});"
        "</script></svg>");
  write(secret, "{\"secret\":true}");

  auto app = pm::app::build_headless_app({.data_root = root});
  std::error_code ec;
  stdfs::remove(symlink, ec);
  stdfs::create_symlink(secret, symlink);
  if (!app->states().try_get<pm::shell::AssetScopes>()) {
    auto scopes = std::make_shared<pm::shell::AssetScopes>();
    pm::shell::add_data_root_scopes(*scopes, root);
    app->states().manage(scopes);
  }

  static const pm::app::CommandTable extra = test_commands();
  app->set_command_handler([](pm::shell::Invocation inv) {
    if (extra.find(inv.command)) return pm::app::invoke_handler(std::move(inv), extra);
    return pm::app::invoke_handler(std::move(inv));
  });
  // The shell's own plug-ins the page relies on: its listeners, its window, resources.
  pm::shell::install_permissions(app->plugins());
  pm::shell::register_event_plugin(app->plugins(), *app);
  pm::shell::register_window_plugin(app->plugins());
  pm::shell::register_resources_plugin(app->plugins(), *app);
  app->plugins().add(pm::shell::Plugin{
      "e2e-dummy", {{"ping", [](pm::shell::Invocation inv) { inv.responder.respond(pm::shell::Answer::success("pong")); }}}});

  // A windowless front end with the main window, its tasks run as they come.
  auto host = std::make_shared<pm::shell::QueueHost>();
  g_main_window = host->add_window({});
  app->states().manage<pm::shell::Host>(host);
  std::atomic<bool> running{true};
  std::thread loop([&] {
    while (running) {
      host->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  pm::shell::LoopbackBridge bridge(app);
  bridge.start();
  std::cout << pm::json::to_compact(Value{{"url", bridge.open_url()},
                                          {"origin", bridge.origin()},
                                          {"dataRoot", root.string()},
                                          {"tile", tile.string()},
                                          {"secret", secret.string()},
                                          {"symlink", symlink.string()},
                                          {"svg", svg.string()},
                                          {"token", bridge.token()}})
            << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  bridge.stop();
  running = false;
  loop.join();
  pm::runtime::runtime().shutdown();
  pm::app::end_process(0);  // the application's own ending: the watchers still run
}
