// pellmora-invoke [--data-root DIR] [--user ID] COMMAND [JSON]
// Runs one command through the real dispatcher in a headless application context and prints the
// answer as compact JSON (exit 0) or the error text (exit 1). With --user, that account is the
// signed-in one (set in UserContext only: nothing is claimed for it).
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "data/user_context.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/runtime/runtime.hpp"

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

  // Log records go to standard error so that standard output carries only the answer.
  pm::log::add_sink([](const pm::log::Record& r) { std::cerr << pm::log::format_line(r) << '\n'; });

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
  pm::runtime::runtime().shutdown();
  return answer.ok ? 0 : 1;
}
