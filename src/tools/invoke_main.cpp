// pellmora-invoke [--data-root DIR] [--user ID] COMMAND [JSON]
// Runs one command through the real dispatcher in a headless application context and prints the
// answer as compact JSON (exit 0) or the error text (exit 1). With --user, that account is the
// signed-in one (set in UserContext only: nothing is claimed for it).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/entry.hpp"
#include "data/user_context.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "app/run_event_hook.hpp"
#include "core/net/service_origin.hpp"
#include "core/runtime/runtime.hpp"
#include "core/net/http_client.hpp"

namespace {

int usage() {
  std::fputs("usage: pellmora-invoke [--data-root DIR] [--user ID] COMMAND [JSON]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pm::app::AppOptions options;
  int i = 1;
  std::optional<std::string> user;
  while (i < argc && (std::string(argv[i]) == "--data-root" || std::string(argv[i]) == "--user")) {
    if (i + 1 >= argc) return usage();
    if (std::string(argv[i]) == "--data-root") options.data_root = argv[i + 1];
    else user = argv[i + 1];
    i += 2;
  }
  if (i >= argc || argc - i > 2) return usage();
  const std::string command = argv[i];
  pm::json::Value payload = pm::json::Value::object();
  if (i + 1 < argc) {
    try {
      payload = pm::json::parse(argv[i + 1], {.duplicates = pm::json::Duplicates::Keep});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "invalid JSON payload: %s\n", e.what());
      return 2;
    }
  }

  // What the console creates is this user's alone, and it never works in a folder another user
  // owns (a data root that falls back to /tmp, say, where anyone could have made it first).
  ::umask(077);
  const std::filesystem::path data_root = options.data_root.value_or(pm::app::default_data_root());
  if (auto problem = pm::app::foreign_data_root_problem(data_root, ::geteuid())) {
    std::cout << *problem << '\n';
    return 1;
  }

  // Beside a running instance that owns this data root, the console never acts on that
  // instance's state: no migrations, sweeps or leftover-bot clean-up, and no second bot.
  options.beside_running_instance =
      pm::app::data_root_owned_by_running_instance(data_root);
  if (options.beside_running_instance) {
    std::fputs("pellmora-invoke : une instance de Pellmora utilise ce dossier de données ; migrations, nettoyages "
               "et arrêt du bot résiduel laissés à cette instance\n",
               stderr);
    if (pm::app::starts_a_bot(command)) {
      std::cout << pm::app::kSecondBotRefused << '\n';
      return 1;
    }
  }

  // Log records go to standard error so that standard output carries only the answer.
  pm::log::add_sink([](const pm::log::Record& r) { std::cerr << pm::log::format_line(r) << '\n'; });

  pm::http::apply_test_override_from_environment();  // non-release builds only
  pm::net::apply_service_origin_from_environment();  // likewise
  auto app = pm::app::build_headless_app(options);
  if (user) {
    if (auto ctx = app->states().try_get<pm::data::UserContext>()) ctx->set_current_user_id(user);
  }
  std::promise<pm::shell::Answer> answered;
  auto future = answered.get_future();
  pm::shell::Invocation invocation{
      command, payload,
      pm::shell::Responder([&answered](pm::shell::Answer a) { answered.set_value(std::move(a)); }), app};
  app->invoke(std::move(invocation));
  const pm::shell::Answer answer = future.get();

  if (answer.ok) {
    std::cout << answer.json << '\n';
  } else {
    std::cout << answer.error_text() << '\n';
  }
  std::cout.flush();
  // What the console itself started (a bot run, a helper process) gets the application's exit
  // steps before the console ends.
  pm::app::on_run_event(*app, pm::shell::RunEvent{pm::shell::RunEventKind::Exit, 0, {}});
  pm::runtime::runtime().shutdown();
  // As the application does: the detached watchers must not see the statics torn down.
  pm::app::end_process(answer.ok ? 0 : 1);
}
